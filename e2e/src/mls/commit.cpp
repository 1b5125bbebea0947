/*
 * Makes and checks the commits that move a group from one epoch to the next. Proposals are
 * resolved to pointers and applied to a copy of the ratchet tree; then the update path, transcript
 * hash, key schedule and confirmation tag follow, each built on the step before. The caller's
 * GroupState is never changed: a new state is returned for the caller to adopt, so a failure half
 * way costs nothing. A joiner without a state starts from a GroupInfo, which is verified first,
 * and makes an external commit from it.
 */
#include "mls/commit.h"

#include <algorithm>

#include "mls/message_protection.h"
#include "mls/transcript_hash.h"
#include "result/try.h"

namespace murmelo::e2e::mls {
namespace {

// Borrows its proposal from the commit or from the cache behind CommitInputs, so both must outlive
// it.
struct Resolved {
  const Proposal* proposal;
  std::optional<LeafIndex> sender;  // none: the external committer
  bool by_reference;
};

// What the proposals did to the tree, and what later steps still need. The key_packages and
// external_init pointers lead into the resolved proposals; removed_leaves holds copies, because
// the tree has dropped those leaves by then.
struct Applied {
  std::vector<LeafIndex> added;
  std::vector<LeafIndex> removed;
  std::vector<LeafNode> removed_leaves;
  std::vector<LeafIndex> updated;
  std::vector<const KeyPackage*> key_packages;  // in the order of `added`
  std::vector<PreSharedKeyID> psks;
  const ExternalInit* external_init = nullptr;
  bool path_required = false;
};

bool same_leaf(LeafIndex a, LeafIndex b) { return a.value == b.value; }

bool contains_leaf(const std::vector<LeafIndex>& v, LeafIndex l) {
  return std::any_of(v.begin(), v.end(), [&](LeafIndex x) { return same_leaf(x, l); });
}

MlsResult<std::vector<Resolved>> resolve(const std::vector<ProposalOrRef>& list, std::optional<LeafIndex> committer,
                                         const CommitInputs& in) {
  std::vector<Resolved> out;
  for (const auto& p : list) {
    if (const auto* inl = std::get_if<InlineProposal>(&p)) {
      // An inline proposal counts as sent by the committer; for an external committer the sender
      // stays empty.
      out.push_back({&inl->proposal, committer, false});
      continue;
    }
    const auto& ref = std::get<ProposalReference>(p).reference;
    // An external committer has no leaf and may use no references, whatever the rules say. A
    // missing lookup callback is treated below like an unknown reference.
    if (!in.rules.by_reference || !committer) return mls_fail(MlsErrc::InvalidProposal, "proposal by reference");
    const CachedProposal* cached = in.proposal ? in.proposal(ref) : nullptr;
    if (!cached) return mls_fail(MlsErrc::InvalidProposal, "unknown proposal reference");
    // The sender is the member who made the proposal, not the committer. An Update depends on
    // this, since it replaces the leaf of its sender.
    out.push_back({&cached->proposal, cached->sender, true});
  }
  return out;
}

// Which proposals a commit may carry, by its committer.
MlsResult<void> check_kinds(const std::vector<Resolved>& list, bool external, const ProposalRules& rules) {
  // Without every_kind, a member may commit adds and removes, and an external committer removes
  // beside its external init. With it, members may also commit updates, context extensions and
  // PSKs, and an external committer PSKs. Must run before apply_proposals, which relies on these
  // limits.
  int external_inits = 0;
  for (const auto& r : list) {
    const auto kind = tls::tag_of(*r.proposal);
    switch (kind) {
      case ProposalType::add:
        if (external) return mls_fail(MlsErrc::InvalidProposal, "add in an external commit");
        break;
      case ProposalType::remove:
        break;
      case ProposalType::external_init:
        if (!external) return mls_fail(MlsErrc::InvalidProposal, "external init from a member");
        ++external_inits;
        break;
      case ProposalType::update:
        if (external || !rules.every_kind) return mls_fail(MlsErrc::InvalidProposal, "proposal kind not accepted");
        // An inline update would name the committer's own leaf, which the commit's path already
        // replaces.
        if (!r.by_reference) return mls_fail(MlsErrc::InvalidProposal, "update by the committer");
        break;
      case ProposalType::psk:
      case ProposalType::group_context_extensions:
        if (!rules.every_kind) return mls_fail(MlsErrc::InvalidProposal, "proposal kind not accepted");
        if (external && kind == ProposalType::group_context_extensions) {
          return mls_fail(MlsErrc::InvalidProposal, "proposal kind not accepted");
        }
        break;
      default:
        return mls_fail(MlsErrc::InvalidProposal, "proposal kind not accepted");
    }
  }
  // Exactly one is required because stage_authenticated_commit later reads applied.external_init
  // without a null check.
  if (external && external_inits != 1) return mls_fail(MlsErrc::InvalidProposal, "external init count");
  return {};
}

// A new leaf's signature and encryption keys are no other member's (section 7.3).
bool keys_unique(const RatchetTree& tree, const LeafNode& leaf, std::optional<LeafIndex> except = std::nullopt) {
  // Blank leaves are skipped. The tree is compared as changed so far, so two adds with one key in
  // the same commit clash at the second, while a key freed by a remove of that commit may come
  // back.
  for (std::uint32_t l = 0; l < tree.leaf_count().value; ++l) {
    if (except && except->value == l) continue;
    const LeafNode* other = tree.leaf(LeafIndex{l});
    if (other && (other->signature_key == leaf.signature_key || other->encryption_key == leaf.encryption_key)) {
      return false;
    }
  }
  return true;
}

// Applies the proposals in the order section 12.4.2 gives: context
// extensions, updates, removes, adds; PSKs and the external init are noted.
MlsResult<Applied> apply_proposals(const CipherSuite& cs, RatchetTree& tree, GroupContext& context,
                                   std::optional<LeafIndex> committer, const std::vector<Resolved>& list) {
  Applied out;
  // An empty commit needs a path, as do updates, removes, context extensions and external inits.
  // Adds and PSKs alone leave the flag false.
  out.path_required = list.empty();
  for (const auto& r : list) {
    if (const auto* g = std::get_if<GroupContextExtensions>(r.proposal)) {
      context.extensions = g->extensions;
      out.path_required = true;
    }
  }
  for (const auto& r : list) {
    const auto* u = std::get_if<Update>(r.proposal);
    if (!u) continue;
    // check_kinds admits updates only by reference, so the sender here is the one kept with the
    // cached proposal.
    const LeafIndex who = *r.sender;
    // Refuses the committer's own leaf, a second update of the same leaf and a blank leaf.
    if ((committer && same_leaf(who, *committer)) || contains_leaf(out.updated, who) || !tree.leaf(who)) {
      return mls_fail(MlsErrc::InvalidProposal, "update of this leaf not allowed");
    }
    // The leaf is verified with the key it carries itself. The signed bytes include group id and
    // leaf index, so a leaf signed for one group or position does not verify at another.
    if (u->leaf_node.source() != LeafNodeSource::update ||
        u->leaf_node.signature_key.empty() ||
        !verify_with_label(cs, u->leaf_node.signature_key, "LeafNodeTBS",
                           leaf_node_tbs(u->leaf_node, context.group_id, who), u->leaf_node.signature)) {
      return mls_fail(MlsErrc::InvalidProposal, "update leaf");
    }
    // The sender's old leaf is left out of the comparison, so a member may keep its signature key
    // when it updates.
    if (!keys_unique(tree, u->leaf_node, who)) return mls_fail(MlsErrc::InvalidProposal, "key already in the group");
    VY_TRY_VOID(tree.update_leaf(who, u->leaf_node));
    out.updated.push_back(who);
    out.path_required = true;
  }
  for (const auto& r : list) {
    const auto* rm = std::get_if<Remove>(r.proposal);
    if (!rm) continue;
    const LeafNode* leaf = tree.leaf(rm->removed);
    // For an external commit there is no committer to compare with; whose leaf it may remove is
    // checked by stage_authenticated_commit.
    if (!leaf || (committer && same_leaf(rm->removed, *committer)) || contains_leaf(out.removed, rm->removed)) {
      return mls_fail(MlsErrc::InvalidProposal, "remove of a leaf that is not another member");
    }
    out.removed.push_back(rm->removed);
    // Copied before remove_leaf, while the pointer into the tree still refers to the old leaf.
    out.removed_leaves.push_back(*leaf);
    VY_TRY_VOID(tree.remove_leaf(rm->removed));
    out.path_required = true;
  }
  for (const auto& r : list) {
    const auto* a = std::get_if<Add>(r.proposal);
    if (!a) continue;
    if (auto v = verify_key_package(cs, a->key_package); !v) {
      return mls_fail(MlsErrc::InvalidProposal, "key package");
    }
    if (!keys_unique(tree, a->key_package.leaf_node)) {
      return mls_fail(MlsErrc::InvalidProposal, "key already in the group");
    }
    // Since removes went first, a leaf freed in this commit can be filled again: one index may
    // then stand in both `removed` and `added`.
    VY_TRY(auto l, tree.add_leaf(a->key_package.leaf_node));
    out.added.push_back(l);
    out.key_packages.push_back(&a->key_package);
  }
  for (const auto& r : list) {
    if (const auto* p = std::get_if<PreSharedKey>(r.proposal)) out.psks.push_back(p->psk);
    if (const auto* e = std::get_if<ExternalInit>(r.proposal)) {
      out.external_init = e;
      out.path_required = true;
    }
  }
  return out;
}

GroupContext provisional_context(const GroupContext& c) {
  GroupContext next = c;
  // Only the epoch moves. The path step works with this context while confirmed_transcript_hash is
  // still the old one; setting the new hash earlier would give sender and receivers different
  // contexts for the path secrets.
  next.epoch += 1;
  return next;
}

// The transcript, key schedule and confirmation of a new epoch we made.
void finish_own_epoch(const CipherSuite& cs, BytesView interim_before, BytesView init_secret, GroupState& next,
                      AuthenticatedContent& ac, BytesView commit_secret) {
  // The commit must already be signed, because the confirmed hash covers the signature, and
  // next.context must hold the new tree hash. Each line feeds the next: the hash enters the key
  // schedule, whose confirmation key makes the tag, which closes the interim hash for the
  // following epoch.
  next.context.confirmed_transcript_hash = transcript::confirmed_hash(cs, interim_before, ac);
  next.secrets = key_schedule::derive(cs, init_secret, commit_secret, {}, next.context);
  next.confirmation_tag = transcript::confirmation_tag(cs, next.secrets.confirmation_key.view(),
                                                       next.context.confirmed_transcript_hash);
  next.interim_transcript_hash =
      transcript::interim_hash(cs, next.context.confirmed_transcript_hash, next.confirmation_tag);
  // Put into the commit last; create_commit needs it there for the membership tag.
  ac.auth.confirmation_tag = next.confirmation_tag;
}

MlsResult<Welcome> make_welcome(const CipherSuite& cs, const GroupState& st, const GroupState& next,
                                const GroupInfo& gi, const CreatedUpdatePath& path, const Applied& applied) {
  Welcome w;
  w.cipher_suite = cs.id();
  // create_commit makes only adds and removes, so the PSK secret is the one for an empty list.
  const auto psk_zero = key_schedule::psk_secret(cs, {});
  const auto ws = key_schedule::welcome_secret(cs, next.secrets.joiner_secret.view(), psk_zero.view());
  // Key and nonce both come from this epoch's welcome secret and are used for this single seal.
  // Each new member can derive them from the joiner secret in its own entry.
  auto enc = cs.seal(key_schedule::welcome_key(cs, ws.view()).view(), key_schedule::welcome_nonce(cs, ws.view()).view(),
                     {}, tls::encode(gi));
  if (!enc) return std::unexpected(enc.error());
  w.encrypted_group_info = std::move(*enc);
  const NodeIndex me = tree_math::to_node(st.own_leaf);
  // Entry k must be the same node as path.path_secrets[k]; the loop below pairs them by index.
  const auto fdp = filtered_direct_path(next.tree, st.own_leaf);
  // The info holds the whole encrypted group info: hashed once for every new member.
  VY_TRY(const auto welcome, LabelledEncryptor::make(cs, "Welcome", w.encrypted_group_info));
  for (std::size_t i = 0; i < applied.added.size(); ++i) {
    const KeyPackage& kp = *applied.key_packages[i];
    GroupSecrets gs;
    gs.joiner_secret = next.secrets.joiner_secret.clone();
    // The path secret of the lowest node of our path above the new member.
    const NodeIndex lca = tree_math::common_ancestor(me, tree_math::to_node(applied.added[i]));
    // In a tree of four leaves with us at leaf 0 (node 0), a new member at leaf 1 (node 2) meets
    // our path at node 1 and one at leaf 2 (node 4) at the root, node 3. Each gets the secret of
    // that node, from which those above follow.
    for (std::size_t k = 0; k < fdp.size(); ++k) {
      if (fdp[k].value == lca.value) gs.path_secret = PathSecret{path.path_secrets[k].clone()};
    }
    const SecretBytes plain = tls::encode_secret(gs);
    VY_TRY(auto ct, welcome.seal(kp.init_key, plain.view()));
    // The key package reference lets a new member find its own entry in the Welcome.
    w.secrets.push_back({key_package_ref(cs, kp), std::move(ct)});
  }
  return w;
}

}  // namespace

MlsResult<CreatedCommit> create_commit(const CipherSuite& cs, const GroupState& st, const std::vector<KeyPackage>& adds,
                                       const std::vector<LeafIndex>& removes) {
  // The key signs the leaf, the commit and the group info: loaded once.
  VY_TRY(const auto signer, cs.signer(st.signature_key.view()));
  return create_commit(cs, st, adds, removes, signer);
}

MlsResult<CreatedCommit> create_commit(const CipherSuite& cs, const GroupState& st, const std::vector<KeyPackage>& adds,
                                       const std::vector<LeafIndex>& removes, const SignatureSigner& signer) {
  // A commit without proposals would only renew our own keys; this function does not make one.
  if (adds.empty() && removes.empty()) return mls_fail(MlsErrc::InvalidProposal, "nothing to commit");
  Commit commit;
  for (auto l : removes) commit.proposals.push_back(InlineProposal{Remove{l}});
  for (const auto& kp : adds) commit.proposals.push_back(InlineProposal{Add{kp}});

  GroupState next;
  next.tree = st.tree;
  GroupContext ctx = provisional_context(st.context);
  // Empty CommitInputs are enough and check_kinds is not called, since the list holds only inline
  // adds and removes from a member.
  VY_TRY(auto resolved, resolve(commit.proposals, st.own_leaf, {}));
  VY_TRY(auto applied, apply_proposals(cs, next.tree, ctx, st.own_leaf, resolved));

  LeafNode leaf = *st.tree.leaf(st.own_leaf);
  // A path is made even when only adds are present. The added leaves are named because, in MLS,
  // new members take their path secret from the Welcome and not from the path's ciphertexts.
  auto path = create_update_path(cs, next.tree, st.own_leaf, std::move(leaf), signer, ctx, applied.added);
  if (!path) return std::unexpected(path.error());
  commit.path = std::move(path->path);

  // applied.key_packages points at elements of commit.proposals and is still read by make_welcome.
  // Moving the vector here and again into `out` keeps its elements in place; a copy that outlived
  // the original would leave those pointers dangling.
  FramedContent content{st.context.group_id, st.context.epoch, Sender::member(st.own_leaf), {}, std::move(commit)};
  AuthenticatedContent ac{WireFormat::mls_public_message, std::move(content), {}};
  // Signed over the old context, the one receivers hold when the commit reaches them.
  ac.auth.signature =
      sign_with_label(signer, "FramedContentTBS", framed_content_tbs(ac.wire_format, ac.content, &st.context));

  next.context = ctx;
  finish_own_epoch(cs, st.interim_transcript_hash, st.secrets.init_secret.view(), next, ac,
                   path->commit_secret.view());
  next.own_leaf = st.own_leaf;
  next.keys = std::move(path->keys);
  next.signature_key = st.signature_key.clone();

  CreatedCommit out;
  // Keyed with the old epoch's membership key. It covers the confirmation tag, so it comes after
  // finish_own_epoch, and it reads ac, so it comes before ac is moved out.
  out.commit.membership_tag = cs.mac(st.secrets.membership_key.view(),
                                     authenticated_content_tbm(ac.content, ac.auth, st.context));
  out.commit.content = std::move(ac.content);
  out.commit.auth = std::move(ac.auth);
  VY_TRY(auto gi, export_group_info(cs, next, signer, true));
  if (!applied.added.empty()) {
    VY_TRY(auto w, make_welcome(cs, st, next, gi, *path, applied));
    out.welcome = std::move(w);
  }
  out.group_info = std::move(gi);
  // Moved last, since the group info and the Welcome are both made from it.
  out.next = std::move(next);
  return out;
}

// Finds the key a message must be signed with, before anything in it is verified. A member's key
// comes from our tree; a joiner's comes from the message itself, so its signature shows only that
// the sender holds the key it presents.
MlsResult<SignaturePublicKey> public_sender_key(const GroupState& st, const PublicMessage& message) {
  const auto& s = message.content.sender.sender;
  if (const auto* m = std::get_if<SenderMember>(&s)) {
    const LeafNode* leaf = st.tree.leaf(m->leaf_index);
    if (!leaf) return mls_fail(MlsErrc::InvalidSender, "unknown member");
    return leaf->signature_key;
  }
  if (std::holds_alternative<SenderNewMemberCommit>(s)) {
    const auto* c = std::get_if<Commit>(&message.content.content);
    if (!c || !c->path) return mls_fail(MlsErrc::InvalidContent, "external commit without a path");
    return c->path->leaf_node.signature_key;
  }
  if (std::holds_alternative<SenderNewMemberProposal>(s)) {
    const auto* p = std::get_if<ProposalContent>(&message.content.content);
    const auto* add = p ? std::get_if<Add>(&p->proposal) : nullptr;
    if (!add) return mls_fail(MlsErrc::InvalidContent, "new member proposal that is not an Add");
    return add->key_package.leaf_node.signature_key;
  }
  return mls_fail(MlsErrc::InvalidSender, "external senders are not accepted");
}

MlsResult<StagedCommit> stage_commit(const CipherSuite& cs, const GroupState& st, const PublicMessage& message,
                                     const CommitInputs& inputs) {
  // Our own commit is not processed here: create_commit has already returned the state that
  // belongs to it.
  if (const auto* m = std::get_if<SenderMember>(&message.content.sender.sender);
      m && same_leaf(m->leaf_index, st.own_leaf)) {
    return mls_fail(MlsErrc::InvalidSender, "own commit");
  }
  VY_TRY(auto key, public_sender_key(st, message));
  VY_TRY(auto ac, unprotect_public(cs, st.context, st.secrets.membership_key.view(), key, message));
  return stage_authenticated_commit(cs, st, ac, inputs);
}

MlsResult<StagedCommit> stage_authenticated_commit(const CipherSuite& cs, const GroupState& st,
                                                   const AuthenticatedContent& ac, const CommitInputs& inputs) {
  // Takes the content as already authenticated. Epoch, sender, proposals and confirmation tag are
  // checked here, but not the signature over the framed content.
  const auto* commit = std::get_if<Commit>(&ac.content.content);
  if (!commit) return mls_fail(MlsErrc::InvalidContent, "not a commit");
  if (ac.content.epoch != st.context.epoch) return mls_fail(MlsErrc::WrongEpoch);

  StagedCommit out;
  out.group_id = st.context.group_id;
  out.epoch = st.context.epoch;
  out.sender_type = ac.content.sender.sender_type();
  // Empty for a joiner until its new leaf is added below, so `external` is fixed before that and
  // used from then on.
  std::optional<LeafIndex> committer;
  if (const auto* m = std::get_if<SenderMember>(&ac.content.sender.sender)) {
    if (!st.tree.leaf(m->leaf_index)) return mls_fail(MlsErrc::InvalidSender, "unknown member");
    if (same_leaf(m->leaf_index, st.own_leaf)) return mls_fail(MlsErrc::InvalidSender, "own commit");
    committer = m->leaf_index;
  } else if (out.sender_type != SenderType::new_member_commit) {
    return mls_fail(MlsErrc::InvalidSender, "sender cannot commit");
  }
  const bool external = !committer;
  // Checked early because the joiner's leaf is read from the path below.
  if (external && !commit->path) return mls_fail(MlsErrc::InvalidContent, "path missing");

  VY_TRY(auto resolved, resolve(commit->proposals, committer, inputs));
  VY_TRY_VOID(check_kinds(resolved, external, inputs.rules));

  GroupState next;
  next.tree = st.tree;
  GroupContext ctx = provisional_context(st.context);
  VY_TRY(auto applied, apply_proposals(cs, next.tree, ctx, committer, resolved));
  if (external) {
    // A joiner may only take out its own old leaf.
    const Bytes joiner = tls::encode(commit->path->leaf_node.credential);
    // Credentials are compared as encoded bytes, so each removed leaf must carry exactly the
    // joiner's credential. The joiner's leaf is added only after the removes, and before
    // process_update_path, which needs its index.
    for (const auto& old : applied.removed_leaves) {
      if (tls::encode(old.credential) != joiner) {
        return mls_fail(MlsErrc::InvalidProposal, "external commit removes another member");
      }
    }
    VY_TRY(auto l, next.tree.add_leaf(commit->path->leaf_node));
    committer = l;
  }
  out.sender = *committer;
  out.added = applied.added;
  out.removed = applied.removed;
  out.removed_leaves = applied.removed_leaves;
  out.updated = applied.updated;
  if (commit->path) out.path_leaf = commit->path->leaf_node;
  out.removes_us = contains_leaf(out.removed, st.own_leaf);
  if (applied.path_required && !commit->path) return mls_fail(MlsErrc::InvalidContent, "path missing");
  // Nothing read here supplies a private key for a leaf of ours that came in an Update, so later
  // paths could not be opened with it.
  if (contains_leaf(out.updated, st.own_leaf)) return mls_fail(MlsErrc::InvalidProposal, "update of our leaf");
  // A removed member cannot derive the next epoch, so the function stops before the path and the
  // confirmation tag. Callers must look at removes_us before they use `next`.
  if (out.removes_us) return out;

  next.keys.clear();
  // Cloned rather than moved, so that st stays usable if a later check fails.
  for (const auto& [x, k] : st.keys) next.keys.emplace(x, k.clone());
  // Keys of nodes an Update or Remove blanked (or cut off the tree) are of no use any more.
  const auto spent = [&](const auto& e) {
    // The range test must come first: after a cut from eight leaves to four, nodes 7 to 14 of the
    // old 15 no longer exist and cannot be asked about.
    return e.first >= next.tree.node_count() || next.tree.is_blank(NodeIndex{e.first});
  };
  std::erase_if(next.keys, spent);
  SecretBytes commit_secret;
  if (commit->path) {
    auto r = process_update_path(cs, next.tree, out.sender, *commit->path, ctx, st.own_leaf, next.keys,
                                 applied.added);
    if (!r) return std::unexpected(r.error());
    commit_secret = std::move(r->commit_secret);
  } else {
    // Without a path no other step sets the new tree hash, and commit_secret stays empty for the
    // key schedule.
    ctx.tree_hash = next.tree.tree_hash(cs);
  }
  // Swept again because the path changes the tree too: nodes on the committer's direct path that
  // the filtered path leaves out become blank.
  std::erase_if(next.keys, spent);

  SecretBytes psk_secret;
  if (!applied.psks.empty()) {
    std::vector<key_schedule::PskInput> psks;
    // Kept in the order of the proposals, since the PSK secret is chained over the list. One PSK
    // without a secret fails the whole commit.
    for (const auto& id : applied.psks) {
      auto secret = inputs.psk ? inputs.psk(id) : std::nullopt;
      if (!secret) return mls_fail(MlsErrc::InvalidProposal, "unknown PSK");
      psks.push_back({id, std::move(*secret)});
    }
    psk_secret = key_schedule::psk_secret(cs, psks);
  }
  SecretBytes init_secret;
  if (external) {
    // The joiner does not know our init secret, so a new one comes from the KEM output in its
    // external init. The private key belongs to the external public key of the current epoch and
    // is derived from its external_secret.
    VY_TRY(auto kp, cs.derive_hpke_key_pair(st.secrets.external_secret.view()));
    VY_TRY(auto s, cs.external_init_open(kp.private_key.view(), applied.external_init->kem_output));
    init_secret = std::move(s);
  } else {
    init_secret = st.secrets.init_secret.clone();
  }

  next.context = ctx;
  next.context.confirmed_transcript_hash = transcript::confirmed_hash(cs, st.interim_transcript_hash, ac);
  next.secrets = key_schedule::derive(cs, init_secret.view(), commit_secret.view(), psk_secret.view(), next.context);
  // The tag proves that committer and receiver reached the same epoch: a difference in tree,
  // context, PSKs or init secret gives another confirmation key and ends here. A missing tag is
  // refused with the same error.
  if (!ac.auth.confirmation_tag ||
      !transcript::verify_confirmation_tag(cs, next.secrets.confirmation_key.view(),
                                           next.context.confirmed_transcript_hash, *ac.auth.confirmation_tag)) {
    return mls_fail(MlsErrc::InvalidConfirmationTag);
  }
  next.confirmation_tag = *ac.auth.confirmation_tag;
  next.interim_transcript_hash =
      transcript::interim_hash(cs, next.context.confirmed_transcript_hash, next.confirmation_tag);
  next.own_leaf = st.own_leaf;
  next.signature_key = st.signature_key.clone();
  out.next = std::move(next);
  return out;
}

MlsResult<RatchetTree> verify_group_info(const CipherSuite& cs, const GroupInfo& gi,
                                         std::optional<RatchetTreeNodes> nodes) {
  if (gi.group_context.version != ProtocolVersion::mls10) return mls_fail(MlsErrc::UnsupportedVersion);
  if (gi.group_context.cipher_suite != cs.id()) return mls_fail(MlsErrc::UnsupportedCipherSuite);
  // A tree passed by the caller takes precedence; the extension is read only when there is none.
  if (!nodes) {
    const Extension* ext = find_extension(gi.extensions, ExtensionType::ratchet_tree);
    if (!ext) return mls_fail(MlsErrc::InvalidContent, "no ratchet tree");
    auto decoded = tls::decode<RatchetTreeNodes>(ext->extension_data);
    if (!decoded) return std::unexpected(MlsError::decode(decoded.error()));
    nodes = std::move(*decoded);
  }
  auto tree = RatchetTree::from_nodes(std::move(*nodes));
  if (!tree) return std::unexpected(tree.error());
  // The tree may have arrived apart from the group info, so its hash must equal the one in the
  // context. Only then is the signer's key taken from that tree to check the signature, which
  // shows that a member in it signed, not which group the caller meant to join.
  if (tree->tree_hash(cs) != gi.group_context.tree_hash) return mls_fail(MlsErrc::InvalidTree, "tree hash");
  VY_TRY_VOID(tree->validate(cs, gi.group_context.group_id));
  const LeafNode* signer = tree->leaf(gi.signer);
  if (!signer) return mls_fail(MlsErrc::InvalidSender, "group info signer");
  if (!verify_with_label(cs, signer->signature_key, "GroupInfoTBS", group_info_tbs(gi), gi.signature)) {
    return mls_fail(MlsErrc::InvalidSignature, "group info");
  }
  return tree;
}

MlsResult<ExternalCommit> create_external_commit(const CipherSuite& cs, const GroupInfo& gi, LeafNode leaf,
                                                 SecretBytes signature_key, Bytes authenticated_data,
                                                 std::optional<RatchetTreeNodes> nodes) {
  VY_TRY(auto tree, verify_group_info(cs, gi, std::move(nodes)));
  const Extension* ext = find_extension(gi.extensions, ExtensionType::external_pub);
  if (!ext) return mls_fail(MlsErrc::InvalidContent, "no external_pub");
  // struct { HPKEPublicKey external_pub; } ExternalPub;
  auto external_pub = tls::decode<HPKEPublicKey>(ext->extension_data);
  if (!external_pub) return std::unexpected(MlsError::decode(external_pub.error()));
  // The key signs the leaf, the commit and the group info: loaded once.
  VY_TRY(const auto signer, cs.signer(signature_key.view()));
  // Overwrites whatever key the caller's leaf had, so the leaf in the path always matches the key
  // that signs.
  leaf.signature_key = signer.public_key();
  VY_TRY(auto ei, cs.external_init_seal(*external_pub));

  const GroupContext& old = gi.group_context;
  GroupState next;
  next.tree = std::move(tree);
  // A copy is added to learn our index, which create_update_path needs; the leaf itself moves into
  // that call.
  VY_TRY(auto me, next.tree.add_leaf(leaf));
  GroupContext ctx = provisional_context(old);
  VY_TRY(auto path, create_update_path(cs, next.tree, me, std::move(leaf), signer, ctx));

  Commit commit;
  commit.proposals.push_back(InlineProposal{ExternalInit{std::move(ei.kem_output)}});
  commit.path = path.path;
  FramedContent content{old.group_id, old.epoch, Sender{SenderNewMemberCommit{}}, std::move(authenticated_data),
                        std::move(commit)};
  AuthenticatedContent ac{WireFormat::mls_public_message, std::move(content), {}};
  ac.auth.signature = sign_with_label(signer, "FramedContentTBS", framed_content_tbs(ac.wire_format, ac.content, &old));

  next.context = ctx;
  // A group info carries the confirmed hash and the confirmation tag but not the interim hash, so
  // it is rebuilt here. Members hold the same value in their state.
  const Bytes interim_before = transcript::interim_hash(cs, old.confirmed_transcript_hash, gi.confirmation_tag);
  // The secret from external_init_seal takes the place of the group's init secret, matching the
  // external branch of stage_authenticated_commit.
  finish_own_epoch(cs, interim_before, ei.init_secret.view(), next, ac, path.commit_secret.view());
  next.own_leaf = me;
  next.keys = std::move(path.keys);
  next.signature_key = std::move(signature_key);

  VY_TRY(auto new_gi, export_group_info(cs, next, signer, true));
  ExternalCommit out;
  // No membership tag is set: in MLS only commits from members carry one, and a joiner does not
  // hold the old epoch's membership key.
  out.commit.content = std::move(ac.content);
  out.commit.auth = std::move(ac.auth);
  out.group_info = std::move(new_gi);
  out.state = std::move(next);
  return out;
}

}  // namespace murmelo::e2e::mls
