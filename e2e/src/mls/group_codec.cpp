/*
 * Turns a Group into byte images for storage and builds it again from them. One image holds the
 * state with the current message secrets, each past epoch has its own, and a pending commit has
 * another; each starts with the version byte and must be read to its end. The fields carry no
 * names, so each read function must follow its write function step by step, and a changed layout
 * needs a new kGroupImageVersion. The signature key is not part of any image: decode_group gets it
 * from the caller and puts it into both the current and the pending state.
 */
#include "mls/group_codec.h"

#include "crypto/secret.h"
#include "mls/transcript_hash.h"
#include "result/try.h"

namespace murmelo::e2e::mls {

namespace {

// One private key of the ratchet tree with the index of the node it belongs to.
struct KeyEntry {
  std::uint32_t node = 0;
  SecretBytes key;
  MLS_FIELDS(node, key)
};

// The epoch secrets still held (the spent ones are empty).
struct SecretsImage {
  SecretBytes joiner_secret, welcome_secret, epoch_secret, sender_data_secret, encryption_secret, exporter_secret,
      epoch_authenticator, external_secret, confirmation_key, membership_key, resumption_psk, init_secret;
  // The order here is the stored order.
  MLS_FIELDS(joiner_secret, welcome_secret, epoch_secret, sender_data_secret, encryption_secret, exporter_secret,
             epoch_authenticator, external_secret, confirmation_key, membership_key, resumption_psk, init_secret)
};

// Filled by position, and all members have one type, so two swapped entries would still compile
// and store secrets under the wrong names. Keep the order of the declaration in SecretsImage.
SecretsImage image_of(const EpochSecrets& s) {
  return {s.joiner_secret.clone(),      s.welcome_secret.clone(),    s.epoch_secret.clone(),
          s.sender_data_secret.clone(), s.encryption_secret.clone(), s.exporter_secret.clone(),
          s.epoch_authenticator.clone(), s.external_secret.clone(),  s.confirmation_key.clone(),
          s.membership_key.clone(),     s.resumption_psk.clone(),    s.init_secret.clone()};
}

EpochSecrets secrets_of(SecretsImage i) {
  EpochSecrets s;
  s.joiner_secret = std::move(i.joiner_secret);
  s.welcome_secret = std::move(i.welcome_secret);
  s.epoch_secret = std::move(i.epoch_secret);
  s.sender_data_secret = std::move(i.sender_data_secret);
  s.encryption_secret = std::move(i.encryption_secret);
  s.exporter_secret = std::move(i.exporter_secret);
  s.epoch_authenticator = std::move(i.epoch_authenticator);
  s.external_secret = std::move(i.external_secret);
  s.confirmation_key = std::move(i.confirmation_key);
  s.membership_key = std::move(i.membership_key);
  s.resumption_psk = std::move(i.resumption_psk);
  s.init_secret = std::move(i.init_secret);
  return s;
}

void write_state(tls::Writer& w, const GroupState& st) {
  tls::write(w, st.context);
  // Written raw because encode_nodes already returns encoded bytes; read_state reads them back as
  // RatchetTreeNodes.
  w.raw(st.tree.encode_nodes());
  tls::write(w, st.own_leaf);
  std::vector<KeyEntry> keys;
  for (const auto& [x, k] : st.keys) keys.push_back({x, k.clone()});
  tls::write(w, keys);
  tls::write(w, st.interim_transcript_hash);
  tls::write(w, st.confirmation_tag);
  tls::write(w, image_of(st.secrets));
}

// Reads what write_state wrote and checks that it fits together, so that a
// damaged image fails here rather than later inside the tree code.
MlsResult<GroupState> read_state(tls::Reader& r, BytesView signature_key) {
  GroupState st;
  RatchetTreeNodes nodes;
  std::vector<KeyEntry> keys;
  SecretsImage secrets;
  tls::read(r, st.context);
  tls::read(r, nodes);
  tls::read(r, st.own_leaf);
  tls::read(r, keys);
  tls::read(r, st.interim_transcript_hash);
  tls::read(r, st.confirmation_tag);
  tls::read(r, secrets);
  // Tested once after all the reads, and before the tree is built, so that no tree is made from
  // half-read nodes.
  if (!r.ok()) return std::unexpected(MlsError::decode(*r.error()));
  VY_TRY(auto tree, RatchetTree::from_nodes(std::move(nodes)));
  st.tree = std::move(tree);
  if (!st.tree.leaf(st.own_leaf)) return mls_fail(MlsErrc::InvalidTree, "stored own leaf is blank");
  for (auto& k : keys) {
    // The range is tested first, because is_blank may only be asked about a node of this tree.
    // With 4 leaves the nodes are 0 to 6, so a key for node 7 is refused.
    if (k.node >= st.tree.node_count() || st.tree.is_blank(NodeIndex{k.node})) {
      return mls_fail(MlsErrc::InvalidTree, "stored key of a blank node");
    }
    st.keys.emplace(k.node, std::move(k.key));
  }
  auto cs = CipherSuite::get(st.context.cipher_suite);
  if (!cs) return mls_fail(MlsErrc::UnsupportedCipherSuite);
  // A group kept at its first epoch by an older build has no interim transcript hash;
  // without it an external commit's confirmation never matches.
  if (st.context.epoch == 0 && st.context.confirmed_transcript_hash.empty() && st.interim_transcript_hash.empty())
    st.interim_transcript_hash = transcript::interim_hash(*cs, {}, st.confirmation_tag);
  st.secrets = secrets_of(std::move(secrets));
  st.signature_key = SecretBytes::copy_of(signature_key);
  return st;
}

void write_epoch(tls::Writer& w, const EpochMessageSecrets& e) {
  tls::write(w, e.context);
  tls::write(w, e.sender_data_secret);
  e.secret_tree.write(w);
  tls::write(w, e.signature_keys);
  tls::write(w, e.credentials);
}

MlsResult<EpochMessageSecrets> read_epoch(const CipherSuite& cs, tls::Reader& r) {
  GroupContext ctx;
  SecretBytes sds;
  tls::read(r, ctx);
  tls::read(r, sds);
  // Read into locals first, in the order write_epoch used, because EpochMessageSecrets is built
  // with its tree in one step. A failure in any of these reads shows up in the single test below.
  SecretTree tree = SecretTree::read(cs, r);
  EpochMessageSecrets e{std::move(ctx), std::move(sds), std::move(tree), {}, {}};
  tls::read(r, e.signature_keys);
  tls::read(r, e.credentials);
  if (!r.ok()) return std::unexpected(MlsError::decode(*r.error()));
  // Both lists are indexed by leaf, so an entry beyond the last leaf belongs to nobody. Shorter
  // lists pass, and process_private checks the length before it looks up a credential.
  if (e.signature_keys.size() > e.secret_tree.leaf_count().value ||
      e.credentials.size() > e.secret_tree.leaf_count().value) {
    return std::unexpected(MlsError::decode(tls::DecodeError::InvalidValue));
  }
  return e;
}

// Returns the value only if neither the reader's finish nor any read before it failed. Callers
// that want just the check pass 0.
template <class T>
MlsResult<T> finish(tls::Reader& r, T value) {
  r.finish();
  if (!r.ok()) return std::unexpected(MlsError::decode(*r.error()));
  return value;
}

}  // namespace

void wipe(Bytes& b) {
  // Zeroed before the clear: clear alone leaves the bytes in the buffer, and afterwards the size
  // is 0 and nothing would be overwritten.
  crypto::secure_zero(b);
  b.clear();
}

GroupImage encode_group(const Group& g) {
  GroupImage img;
  tls::Writer w;
  w.u8(kGroupImageVersion);
  write_state(w, g.state());
  w.u8(g.removed() ? 1 : 0);
  const auto& cfg = g.config();
  // Stored as 32 bits. decode_group accepts a padding block up to 65536 and up to 64 past epochs,
  // so the config of a stored group has to stay within these.
  w.u32(static_cast<std::uint32_t>(cfg.padding_block));
  w.u32(static_cast<std::uint32_t>(cfg.max_past_epochs));
  w.u32(cfg.limits.out_of_order_tolerance);
  w.u32(cfg.limits.maximum_forward_distance);
  write_epoch(w, g.message_secrets().current());
  img.state = w.take();

  // Each past epoch is an image of its own, paired with its number, so that decode_group can check
  // one against the other.
  for (const auto& e : g.message_secrets().past()) {
    tls::Writer pw;
    pw.u8(kGroupImageVersion);
    write_epoch(pw, e);
    img.past_epochs.emplace_back(e.epoch(), pw.take());
  }
  if (const auto& p = g.pending_commit()) {
    tls::Writer cw;
    cw.u8(kGroupImageVersion);
    tls::write(cw, p->commit);
    tls::write(cw, p->welcome);
    tls::write(cw, p->group_info);
    // Only the state is stored, without message secrets: the pending state still holds its
    // encryption secret, and the merge derives them from it.
    write_state(cw, p->next);
    img.pending_commit = cw.take();
  }
  return img;
}

MlsResult<Group> decode_group(const GroupImage& img, BytesView signature_key) {
  tls::Reader r(img.state);
  if (r.u8() != kGroupImageVersion) return mls_fail(MlsErrc::UnsupportedVersion, "stored group");
  VY_TRY(auto st, read_state(r, signature_key));
  const auto removed = r.u8();
  GroupConfig cfg;
  cfg.padding_block = r.u32();
  cfg.max_past_epochs = r.u32();
  cfg.limits.out_of_order_tolerance = r.u32();
  cfg.limits.maximum_forward_distance = r.u32();
  // Marks the reader as failed instead of returning; read_epoch then reports it through its own
  // test. A removed byte of 2, for example, ends there with InvalidValue.
  if (removed > 1 || cfg.max_past_epochs > 64 || cfg.padding_block > 65536) r.fail(tls::DecodeError::InvalidValue);
  // Can be dereferenced directly, since read_state has already refused a suite that
  // CipherSuite::get does not know.
  const auto cs = *CipherSuite::get(st.suite());
  VY_TRY(auto current, read_epoch(cs, r));
  VY_TRY_VOID(finish(r, 0));
  // State and message secrets are stored side by side and must describe the same epoch and tree
  // size, or leaf indexes would point at the wrong ratchets.
  if (current.epoch() != st.epoch() || current.secret_tree.leaf_count() != st.tree.leaf_count()) {
    return mls_fail(MlsErrc::InvalidTree, "stored message secrets of another epoch");
  }

  std::deque<EpochMessageSecrets> past;
  for (const auto& [epoch, bytes] : img.past_epochs) {
    tls::Reader pr(bytes);
    if (pr.u8() != kGroupImageVersion) return mls_fail(MlsErrc::UnsupportedVersion, "stored epoch");
    VY_TRY(auto e, read_epoch(cs, pr));
    VY_TRY_VOID(finish(pr, 0));
    // The number beside the image must match the one inside, and the epoch must be older than the
    // current one: for a group at epoch 5, epoch 4 passes and epoch 5 fails.
    if (e.epoch() != epoch || e.epoch() >= st.epoch()) return mls_fail(MlsErrc::WrongEpoch, "stored epoch");
    past.push_back(std::move(e));
  }

  std::optional<PendingCommit> pending;
  if (img.pending_commit) {
    tls::Reader cr(*img.pending_commit);
    if (cr.u8() != kGroupImageVersion) return mls_fail(MlsErrc::UnsupportedVersion, "stored pending commit");
    PendingCommit p;
    tls::read(cr, p.commit);
    tls::read(cr, p.welcome);
    tls::read(cr, p.group_info);
    if (!cr.ok()) return std::unexpected(MlsError::decode(*cr.error()));
    VY_TRY(auto next, read_state(cr, signature_key));
    VY_TRY_VOID(finish(cr, 0));
    // A commit leads exactly one epoch on, so a group at epoch 5 accepts only a pending state of
    // epoch 6.
    if (next.epoch() != st.epoch() + 1) return mls_fail(MlsErrc::WrongEpoch, "stored pending commit");
    p.next = std::move(next);
    pending = std::move(p);
  }
  return Group::restore(std::move(st), std::move(current), std::move(past), std::move(pending), removed == 1, cfg);
}

// Taken from our leaf in the tree, not derived from the private key; empty if that leaf is blank.
std::optional<SignaturePublicKey> own_signature_key(const Group& g) {
  const LeafNode* leaf = g.state().tree.leaf(g.own_leaf());
  if (!leaf) return std::nullopt;
  return leaf->signature_key;
}

}  // namespace murmelo::e2e::mls
