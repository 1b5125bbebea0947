#include "mls/commit.h"

#include <algorithm>

#include "mls/message_protection.h"
#include "mls/transcript_hash.h"

namespace murmelo::e2e::mls {
namespace {

struct Applied {
  std::vector<LeafIndex> added;
  std::vector<LeafIndex> removed;
  std::vector<const KeyPackage*> key_packages;  // in the order of `added`
};

// Removes first, then adds, as the proposals' order of application asks.
MlsResult<Applied> apply_proposals(const CipherSuite& cs, RatchetTree& tree, LeafIndex committer,
                                   const std::vector<ProposalOrRef>& proposals) {
  Applied out;
  std::vector<const Add*> adds;
  for (const auto& p : proposals) {
    const auto* inl = std::get_if<InlineProposal>(&p);
    if (!inl) return mls_fail(MlsErrc::InvalidProposal, "proposal by reference");
    if (const auto* r = std::get_if<Remove>(&inl->proposal)) {
      if (r->removed.value == committer.value || !tree.leaf(r->removed)) {
        return mls_fail(MlsErrc::InvalidProposal, "remove of a leaf that is not another member");
      }
      if (std::any_of(out.removed.begin(), out.removed.end(), [&](LeafIndex l) { return l.value == r->removed.value; })) {
        return mls_fail(MlsErrc::InvalidProposal, "leaf removed twice");
      }
      out.removed.push_back(r->removed);
    } else if (const auto* a = std::get_if<Add>(&inl->proposal)) {
      adds.push_back(a);
    } else {
      return mls_fail(MlsErrc::InvalidProposal, "proposal kind not accepted");
    }
  }
  for (auto l : out.removed) {
    if (auto r = tree.remove_leaf(l); !r) return std::unexpected(r.error());
  }
  for (const Add* a : adds) {
    if (auto v = verify_key_package(cs, a->key_package); !v) {
      return mls_fail(MlsErrc::InvalidProposal, "key package");
    }
    auto l = tree.add_leaf(a->key_package.leaf_node);
    if (!l) return std::unexpected(l.error());
    out.added.push_back(*l);
    out.key_packages.push_back(&a->key_package);
  }
  return out;
}

GroupContext provisional_context(const GroupState& st) {
  GroupContext c = st.context;
  c.epoch += 1;
  return c;
}

// The transcript, key schedule and confirmation of the new epoch.
void finish_epoch(const CipherSuite& cs, const GroupState& old, GroupState& next, const AuthenticatedContent& ac,
                  BytesView commit_secret) {
  next.context.confirmed_transcript_hash = transcript::confirmed_hash(cs, old.interim_transcript_hash, ac);
  next.secrets = key_schedule::derive(cs, old.secrets.init_secret.view(), commit_secret, {}, next.context);
}

}  // namespace

MlsResult<CreatedCommit> create_commit(const CipherSuite& cs, const GroupState& st, const std::vector<KeyPackage>& adds,
                                       const std::vector<LeafIndex>& removes) {
  Commit commit;
  for (auto l : removes) commit.proposals.push_back(InlineProposal{Remove{l}});
  for (const auto& kp : adds) commit.proposals.push_back(InlineProposal{Add{kp}});

  GroupState next;
  next.tree = st.tree;
  auto applied = apply_proposals(cs, next.tree, st.own_leaf, commit.proposals);
  if (!applied) return std::unexpected(applied.error());

  GroupContext ctx = provisional_context(st);
  LeafNode leaf = *st.tree.leaf(st.own_leaf);
  auto path = create_update_path(cs, next.tree, st.own_leaf, std::move(leaf), st.signature_key.view(), ctx,
                                 applied->added);
  if (!path) return std::unexpected(path.error());
  commit.path = path->path;

  FramedContent content{st.context.group_id, st.context.epoch, Sender::member(st.own_leaf), {}, std::move(commit)};
  AuthenticatedContent ac{WireFormat::mls_public_message, std::move(content), {}};
  auto sig = sign_with_label(cs, st.signature_key.view(), "FramedContentTBS",
                             framed_content_tbs(ac.wire_format, ac.content, &st.context));
  if (!sig) return std::unexpected(sig.error());
  ac.auth.signature = std::move(*sig);

  next.context = ctx;
  finish_epoch(cs, st, next, ac, path->commit_secret.view());
  next.confirmation_tag = transcript::confirmation_tag(cs, next.secrets.confirmation_key.view(),
                                                       next.context.confirmed_transcript_hash);
  next.interim_transcript_hash =
      transcript::interim_hash(cs, next.context.confirmed_transcript_hash, next.confirmation_tag);
  ac.auth.confirmation_tag = next.confirmation_tag;
  next.own_leaf = st.own_leaf;
  next.keys = std::move(path->keys);
  next.signature_key = st.signature_key.clone();

  CreatedCommit out;
  out.commit.content = ac.content;
  out.commit.auth = ac.auth;
  out.commit.membership_tag = cs.mac(st.secrets.membership_key.view(),
                                     authenticated_content_tbm(ac.content, ac.auth, st.context));

  if (!applied->added.empty()) {
    auto gi = export_group_info(cs, next, true);
    if (!gi) return std::unexpected(gi.error());
    Welcome w;
    w.cipher_suite = cs.id();
    const auto psk_zero = key_schedule::psk_secret(cs, {});
    const auto ws = key_schedule::welcome_secret(cs, next.secrets.joiner_secret.view(), psk_zero.view());
    auto enc = cs.seal(key_schedule::welcome_key(cs, ws.view()).view(), key_schedule::welcome_nonce(cs, ws.view()).view(),
                       {}, tls::encode(*gi));
    if (!enc) return std::unexpected(enc.error());
    w.encrypted_group_info = std::move(*enc);
    const NodeIndex me = tree_math::to_node(st.own_leaf);
    const auto fdp = filtered_direct_path(next.tree, st.own_leaf);
    for (std::size_t i = 0; i < applied->added.size(); ++i) {
      const KeyPackage& kp = *applied->key_packages[i];
      GroupSecrets gs;
      gs.joiner_secret = next.secrets.joiner_secret.clone();
      // The path secret of the lowest node of our path above the new member.
      const NodeIndex lca = tree_math::common_ancestor(me, tree_math::to_node(applied->added[i]));
      for (std::size_t k = 0; k < fdp.size(); ++k) {
        if (fdp[k].value == lca.value) gs.path_secret = PathSecret{path->path_secrets[k].clone()};
      }
      auto ct = encrypt_with_label(cs, kp.init_key, "Welcome", w.encrypted_group_info, tls::encode(gs));
      if (!ct) return std::unexpected(ct.error());
      w.secrets.push_back({key_package_ref(cs, kp), std::move(*ct)});
    }
    out.welcome = std::move(w);
  }
  out.next = std::move(next);
  return out;
}

MlsResult<StagedCommit> stage_commit(const CipherSuite& cs, const GroupState& st, const PublicMessage& message) {
  const auto* member = std::get_if<SenderMember>(&message.content.sender.sender);
  if (!member) return mls_fail(MlsErrc::InvalidSender, "not a member");
  const LeafIndex sender = member->leaf_index;
  const LeafNode* sender_leaf = st.tree.leaf(sender);
  if (!sender_leaf) return mls_fail(MlsErrc::InvalidSender, "unknown member");
  if (sender.value == st.own_leaf.value) return mls_fail(MlsErrc::InvalidSender, "own commit");
  auto ac = unprotect_public(cs, st.context, st.secrets.membership_key.view(), sender_leaf->signature_key, message);
  if (!ac) return std::unexpected(ac.error());
  const auto* commit = std::get_if<Commit>(&ac->content.content);
  if (!commit) return mls_fail(MlsErrc::InvalidContent, "not a commit");

  StagedCommit out;
  out.sender = sender;
  GroupState next;
  next.tree = st.tree;
  auto applied = apply_proposals(cs, next.tree, sender, commit->proposals);
  if (!applied) return std::unexpected(applied.error());
  out.added = applied->added;
  out.removed = applied->removed;
  out.removes_us = std::any_of(out.removed.begin(), out.removed.end(),
                               [&](LeafIndex l) { return l.value == st.own_leaf.value; });
  const bool path_required = commit->proposals.empty() || !out.removed.empty();
  if (path_required && !commit->path) return mls_fail(MlsErrc::InvalidContent, "path missing");
  if (out.removes_us) return out;

  GroupContext ctx = provisional_context(st);
  next.keys.clear();
  for (const auto& [x, k] : st.keys) next.keys.emplace(x, k.clone());
  SecretBytes commit_secret;
  if (commit->path) {
    auto r = process_update_path(cs, next.tree, sender, *commit->path, ctx, st.own_leaf, next.keys, applied->added);
    if (!r) return std::unexpected(r.error());
    commit_secret = std::move(r->commit_secret);
  } else {
    ctx.tree_hash = next.tree.tree_hash(cs);
  }
  // Keys of nodes a Remove blanked are of no use any more.
  std::erase_if(next.keys, [&](const auto& e) { return next.tree.is_blank(NodeIndex{e.first}); });

  next.context = ctx;
  finish_epoch(cs, st, next, *ac, commit_secret.view());
  if (!ac->auth.confirmation_tag ||
      !transcript::verify_confirmation_tag(cs, next.secrets.confirmation_key.view(),
                                           next.context.confirmed_transcript_hash, *ac->auth.confirmation_tag)) {
    return mls_fail(MlsErrc::InvalidConfirmationTag);
  }
  next.confirmation_tag = *ac->auth.confirmation_tag;
  next.interim_transcript_hash =
      transcript::interim_hash(cs, next.context.confirmed_transcript_hash, next.confirmation_tag);
  next.own_leaf = st.own_leaf;
  next.signature_key = st.signature_key.clone();
  out.next = std::move(next);
  return out;
}

}  // namespace murmelo::e2e::mls
