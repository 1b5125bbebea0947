// A chat's group, its member devices, the commits that change them, and key packages.

#include <algorithm>
#include <set>

#include "crypto/random.h"
#include "groups/group_store.h"
#include "groups/sql.h"
#include "mls/mls_message.h"
#include "mls_storage/storage.h"
#include "result/try.h"
#include "trust/identity.h"

namespace murmelo::e2e::groups {

using namespace detail;

namespace {

// Ten bytes long: create_chat_group places the chat id at offset 10 and counts on that length, so
// a longer or shorter prefix means changing its total size and its later offsets too.
constexpr std::string_view kGroupIdPrefix = "vy-chat/1:";

// Accepts exactly 36 characters, with hyphens at 8, 13, 18 and 23 and lowercase hex elsewhere.
// Uppercase is refused, so one UUID has a single spelling inside a group id. The version and
// variant digits are not examined.
bool is_lowercase_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::uint64_t now_seconds() { return mls::unix_seconds(std::chrono::system_clock::now()); }

// Opens no transaction of its own: callers write the journal row next to it and commit both
// together.
E2eResult<void> store(E2eStore& s, const mls::Group& g) {
  if (auto r = mls_storage::store_group(s.conn, g); !r) return fail(storage_error(r.error()));
  return {};
}

// The identity text "chat:<user>:<device>" of a credential's identity bytes.
E2eResult<std::string> identity_text(BytesView identity) {
  VY_TRY(auto ids, trust::parse_identity(std::span<const std::uint8_t>(identity.data(), identity.size())));
  return identity::identity_string(ids.user_id, ids.device_id);
}

// One claimed key package through every check of adding it; its identity text.
struct CheckedKeyPackage {
  mls::KeyPackage key_package;
  std::string identity;
};
// Success does not yet mean the device is trusted. For a device with no trusted entry, check_leaf
// only notes its user in `trust`, so the caller must also call trust.finish() before using the
// result.
E2eResult<CheckedKeyPackage> check_key_package(E2eStore& s, DeviceTrustCheck& trust, BytesView bytes,
                                               const std::set<std::string>& taken) {
  auto message = mls::decode_mls_message(bytes);
  if (!message) return fail(E2eError::malformed("key package", message.error().message()));
  auto* kp = std::get_if<mls::KeyPackage>(&message->message);
  if (!kp) return fail(E2eError::malformed("key package", "not a KeyPackage"));
  // Compared before validate_key_package, which works with this store's crypto, so a package of
  // another suite is refused by policy instead of being reported as malformed.
  if (kp->cipher_suite != s.crypto.id())
    return fail(E2eError::refused_by_policy("key package uses a different cipher suite"));
  if (auto v = mls::validate_key_package(s.crypto, *kp, now_seconds()); !v)
    return fail(E2eError::malformed("key package", v.error().message()));
  const Bytes* id = basic_identity(kp->leaf_node.credential);
  if (!id) return fail(E2eError::bad_credential("identity lacks the chat: prefix"));
  // The `false` marks a device about to be added, not one received in a group: a revoked device is
  // refused, and an unknown device of the own user gets no exemption.
  VY_TRY_VOID(trust.check_leaf(*id, kp->leaf_node.signature_key, false));
  VY_TRY(auto text, identity_text(*id));
  // `taken` holds the group's members plus the packages already accepted from the same batch, so a
  // second package for one device is refused as well.
  if (taken.contains(text)) return fail(E2eError::refused_by_policy("device " + text + " is already in the group"));
  return CheckedKeyPackage{std::move(*kp), std::move(text)};
}

// Members without a basic credential have no identity text and are left out, so the set can be
// smaller than the group.
std::set<std::string> member_set(const mls::Group& g) {
  std::set<std::string> out;
  for (const auto& m : g.members())
    if (const Bytes* id = basic_identity(m.node->credential)) out.insert(lossy_utf8(*id));
  return out;
}

// `epoch` is the one the commit was built in. Callers read it before calling group.commit, so a
// commit made at epoch 4 is journaled under 4.
JournaledCommit journaled(BytesView group_id, std::uint64_t epoch, mls::CommitMessages&& msgs, JournalKind kind) {
  return JournaledCommit{Bytes(group_id.begin(), group_id.end()), static_cast<std::int64_t>(epoch),
                         std::move(msgs.commit), std::move(msgs.welcome), std::move(msgs.group_info), kind, false};
}

E2eResult<mls::Group> load(E2eStore& s, BytesView group_id) { return identity::load_group(s, group_id); }

}  // namespace

namespace detail {

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(BytesView b) {
  // Each failure emits one U+FFFD and advances a single byte, so decoding picks up again at the
  // next valid character. The bytes E2 82 41 give two U+FFFD and then "A". Different invalid
  // inputs can therefore end up as the same text.
  std::string out;
  std::size_t i = 0;
  while (i < b.size()) {
    const std::uint8_t c = b[i];
    // The sequence length comes from the lead byte's high bits. 0 marks a byte that cannot start a
    // character, such as a stray continuation byte (80 to BF) or anything from F8 up.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    bool ok = len > 0 && i + len <= b.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (b[i + k] & 0xc0) == 0x80;
    if (ok && len > 1) {
      // The mask keeps the payload bits of the lead byte: 1F for two bytes, 0F for three, 07 for
      // four. C0 80 then decodes to 0, below the two-byte minimum of 0x80, and is rejected as
      // overlong.
      std::uint32_t cp = c & (0x7f >> len);
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (b[i + k] & 0x3f);
      // Overlong forms, surrogates and values past U+10FFFF are invalid too.
      static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
    }
    if (!ok) {
      out += "\xef\xbf\xbd";
      ++i;
      continue;
    }
    out.append(reinterpret_cast<const char*>(b.data() + i), len);
    i += len;
  }
  return out;
}

// The pointer refers into `c` and lives only as long as that credential. Null means another
// credential type, which callers must handle.
const Bytes* basic_identity(const mls::Credential& c) {
  const auto* basic = std::get_if<mls::BasicCredential>(&c.content);
  return basic ? &basic->identity : nullptr;
}

}  // namespace detail

mls::GroupConfig chat_join_config() {
  mls::GroupConfig c;
  c.padding_block = 256;
  c.max_past_epochs = 5;
  c.limits.out_of_order_tolerance = 32;
  c.limits.maximum_forward_distance = 1000;
  return c;
}

CredentialWithKey own_credential_with_key(const identity::DeviceSigner& signer) {
  const std::string id = identity::identity_string(signer.user_id, signer.device_id);
  return {mls::Credential{mls::BasicCredential{Bytes(id.begin(), id.end())}}, signer.public_key};
}

E2eResult<Bytes> create_chat_group(E2eStore& s, std::string_view chat_id) {
  auto tail = crypto::random_bytes(16);
  if (!tail) return fail(E2eError::mls("UnableToGenerate"));
  if (!is_lowercase_uuid(chat_id)) return fail(E2eError::refused_by_policy("a chat id is a lowercase UUID"));
  // copy_n below reads 16 bytes whatever the tail's size, so the size is settled first.
  if (tail->size() != 16) return fail(E2eError::mls("UnableToGenerate"));
  // "vy-chat/1:" (10), the chat id (36), ":" (1), the random tail (16).
  Bytes id(63);
  std::copy(kGroupIdPrefix.begin(), kGroupIdPrefix.end(), id.begin());
  std::copy(chat_id.begin(), chat_id.end(), id.begin() + 10);
  // Offset 46 is 10 + 36. The tail then fills 47 to 62, the last byte of the 63. Because the tail
  // is random, two groups created for the same chat get different ids.
  id[46] = ':';
  std::copy_n(tail->begin(), 16, id.begin() + 47);
  return create_group_with_id(s, id);
}

// The group id is taken as given, with no check of its form. The new group is kept only if the
// commit at the end is reached.
E2eResult<Bytes> create_group_with_id(E2eStore& s, BytesView group_id) {
  VY_TRY(auto tx, begin(s));
  VY_TRY(auto signer, identity::load_identity_signer(s));
  auto cred = own_credential_with_key(signer);
  // The creator's leaf: the suite's capabilities, the default lifetime, no extensions.
  auto bundle = mls::create_key_package(s.crypto, cred.credential, signer.private_key.view(),
                                        mls::default_capabilities(s.crypto.id()), mls::default_lifetime(now_seconds()));
  if (!bundle) return fail(mls_error(bundle.error()));
  // The signing key is moved into the group here, so the bundle above has to be signed before
  // this. Only the bundle's leaf and its encryption key are used; it is not stored as a key
  // package others could claim.
  auto group = mls::Group::create(s.crypto, Bytes(group_id.begin(), group_id.end()), bundle->key_package.leaf_node,
                                  std::move(bundle->private_keys.encryption_key), std::move(signer.private_key),
                                  chat_join_config());
  if (!group) return fail(mls_error(group.error()));
  if (auto r = mls_storage::store_new_group(s.conn, *group); !r) return fail(storage_error(r.error()));
  VY_TRY_VOID(commit(tx));
  return Bytes(group_id.begin(), group_id.end());
}

E2eResult<Bytes> export_group_info(E2eStore& s, BytesView group_id) {
  // The signer is not used; the call makes the export fail when this device's identity cannot be
  // loaded.
  VY_TRY_VOID(identity::load_identity_signer(s));
  VY_TRY(auto group, load(s, group_id));
  auto gi = group.export_group_info();
  if (!gi) return fail(mls_error(gi.error()));
  return std::move(*gi);
}

E2eResult<std::vector<std::string>> group_member_identities(E2eStore& s, BytesView group_id) {
  VY_TRY(auto group, load(s, group_id));
  std::vector<std::string> out;
  for (const auto& m : group.members()) {
    const Bytes* id = basic_identity(m.node->credential);
    // A member without a basic credential still gets an entry, an empty string, so the list has
    // one entry per member in member order.
    out.push_back(id ? lossy_utf8(*id) : std::string());
  }
  return out;
}

DeviceTrustCheck::DeviceTrustCheck(const identity::DeviceSigner& signer, E2eStore& store)
    : own_identity_(identity::identity_string(signer.user_id, signer.device_id)),
      own_signature_key_(signer.public_key),
      store_(store) {}

// A leaf is refused, accepted, or, when its device is unknown, accepted for now with its user
// noted for finish(). Callers run every leaf through here first and call finish() last, so that
// one NeedKeys names all the users at once.
E2eResult<void> DeviceTrustCheck::check_leaf(BytesView identity_bytes, BytesView signature_key, bool received) {
  VY_TRY(auto ids, trust::parse_identity(std::span<const std::uint8_t>(identity_bytes.data(), identity_bytes.size())));
  const std::string text = identity::identity_string(ids.user_id, ids.device_id);
  if (text == own_identity_) {
    // This device's own leaf is compared with the signer's key directly; the trusted table is not
    // consulted for it.
    if (!std::ranges::equal(own_signature_key_, signature_key))
      return fail(E2eError::refused_by_policy("a leaf claims this device with another key"));
    return {};
  }
  auto st = store_.conn.prepare("SELECT signature_key, revoked FROM e2e_trusted WHERE identity = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, std::string_view(text)); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (*row) {
    // The key must match for received leaves too, and this comes before the revoked flag and the
    // own-user exemption, so neither can let a differing key through.
    if (!std::ranges::equal(bytes_of(st->column_blob(0)), signature_key))
      return fail(E2eError::refused_by_policy("device " + text + " has a key its account key did not certify"));
    // A revoked device may still sit in a group that is received, so only adding it is refused.
    // remove_revoked_devices is what takes such a member out.
    if (st->column_int64(1) != 0 && !received)
      return fail(E2eError::refused_by_policy("device " + text + " was revoked and cannot be added"));
    return {};
  }
  // Reached only when the identity has no row in e2e_trusted.
  if (received && accept_own_user_devices) {
    VY_TRY(auto own, trust::parse_identity(std::string_view(own_identity_)));
    if (own.user_id == ids.user_id) return {};
  }
  // Two unknown devices of one user lead to a single entry, since keys are asked for per user.
  if (std::ranges::find(missing_users_, ids.user_id) == missing_users_.end()) missing_users_.push_back(ids.user_id);
  return {};
}

E2eResult<void> DeviceTrustCheck::finish() const {
  if (!missing_users_.empty()) return fail(E2eError::NeedKeys{missing_users_});
  return {};
}

// All or nothing: one refused package or one unknown user fails the call before any commit is
// built. sort_key_packages is the variant that sets bad packages aside one by one.
E2eResult<JournaledCommit> add_group_devices(E2eStore& s, BytesView group_id, const std::vector<Bytes>& key_packages,
                                            JournalKind kind) {
  VY_TRY(auto tx, begin(s));
  VY_TRY(auto signer, identity::load_identity_signer(s));
  VY_TRY(auto group, load(s, group_id));
  const auto members = member_set(group);
  std::set<std::string> taken = members;
  DeviceTrustCheck trust(signer, s);
  std::vector<mls::KeyPackage> adds;
  for (const auto& bytes : key_packages) {
    VY_TRY(auto kp, check_key_package(s, trust, bytes, taken));
    taken.insert(kp.identity);
    adds.push_back(std::move(kp.key_package));
  }
  // Must come before group.commit, because the loop above lets unknown devices pass with only a
  // note.
  VY_TRY_VOID(trust.finish());
  const auto epoch = group.epoch();
  auto msgs = group.commit(adds, {});
  if (!msgs) return fail(mls_error(msgs.error()));
  // The group is saved with its commit still pending, in the same transaction as the journal row.
  // merge_pending_commit and drop_pending_commit later settle both together.
  VY_TRY_VOID(store(s, group));
  auto j = journaled(group_id, epoch, std::move(*msgs), kind);
  VY_TRY_VOID(insert_journaled_commit(s, j));
  VY_TRY_VOID(commit(tx));
  return j;
}

// Writes nothing; it only predicts which packages add_group_devices would take. If the second of
// three packages repeats the first one's device, `usable` gets the first and third, and `skipped`
// gets index 1 with the reason.
E2eResult<SortedKeyPackages> sort_key_packages(E2eStore& s, BytesView group_id, const std::vector<Bytes>& key_packages) {
  VY_TRY(auto signer, identity::load_identity_signer(s));
  VY_TRY(auto group, load(s, group_id));
  std::set<std::string> taken = member_set(group);
  SortedKeyPackages out;
  for (std::size_t i = 0; i < key_packages.size(); ++i) {
    // One check per key package, so a device without trust is skipped alone.
    DeviceTrustCheck trust(signer, s);
    auto kp = check_key_package(s, trust, key_packages[i], taken);
    if (kp) {
      // An unknown user becomes this package's own error, so it is skipped instead of holding up
      // the rest.
      if (auto f = trust.finish(); !f) kp = std::unexpected(f.error());
    }
    if (!kp) {
      // A database error says nothing about the package, so it ends the call rather than being
      // listed as a skip.
      if (kp.error().is<E2eError::Sqlite>()) return std::unexpected(kp.error());
      out.skipped.emplace_back(i, kp.error().message());
      continue;
    }
    // Only usable packages claim their device; after a skipped one, a later package of the same
    // device can still be taken.
    taken.insert(kp->identity);
    out.usable.push_back(key_packages[i]);
  }
  return out;
}

namespace {

// The leaves of this device other than its own: left behind when it joined again by
// external commit, which carries no Remove of them.
E2eResult<std::vector<mls::LeafIndex>> stale_own_leaves(E2eStore& s, BytesView group_id) {
  auto own = identity::load_own_identity(s);
  if (!own) return std::unexpected(own.error());
  auto group = load(s, group_id);
  if (!group) return std::unexpected(group.error());
  const std::string mine = identity::identity_string(own->user_id, own->device_id);
  std::vector<mls::LeafIndex> leaves;
  for (const auto& m : group->members()) {
    const Bytes* id = basic_identity(m.node->credential);
    // The leaf in use is excluded by its index, because its identity text is the same as that of
    // the stale ones.
    if (id && m.leaf != group->own_leaf() && std::string(id->begin(), id->end()) == mine) leaves.push_back(m.leaf);
  }
  return leaves;
}

// One commit removing the devices named and the extra leaves given.
E2eResult<JournaledCommit> remove_group_leaves(E2eStore& s, BytesView group_id, const std::vector<DeviceRef>& devices,
                                               const std::vector<mls::LeafIndex>& extra) {
  VY_TRY(auto tx, begin(s));
  VY_TRY_VOID(identity::load_identity_signer(s));
  auto group = load(s, group_id);
  if (!group) return std::unexpected(group.error());
  // A set, so a device named twice counts once in the comparison with the leaves found.
  std::set<std::string> wanted;
  for (const auto& d : devices) wanted.insert(identity::identity_string(d.user_id, d.device_id));
  std::vector<mls::LeafIndex> leaves;
  for (const auto& m : group->members()) {
    const Bytes* id = basic_identity(m.node->credential);
    if (id && wanted.contains(std::string(id->begin(), id->end()))) leaves.push_back(m.leaf);
  }
  if (leaves.size() != wanted.size()) return fail(E2eError::refused_by_policy("some devices are not in the group"));
  // Added after the count check, because the extra leaves have no entry in `wanted` and would
  // upset the comparison.
  leaves.insert(leaves.end(), extra.begin(), extra.end());
  const auto epoch = group->epoch();
  auto msgs = group->commit({}, leaves);
  if (!msgs) return fail(mls_error(msgs.error()));
  VY_TRY_VOID(store(s, *group));
  auto j = journaled(group_id, epoch, std::move(*msgs), JournalKind::commit);
  VY_TRY_VOID(insert_journaled_commit(s, j));
  VY_TRY_VOID(commit(tx));
  return j;
}

}  // namespace

E2eResult<JournaledCommit> remove_group_devices(E2eStore& s, BytesView group_id, const std::vector<DeviceRef>& devices) {
  return remove_group_leaves(s, group_id, devices, {});
}

E2eResult<std::optional<JournaledCommit>> remove_revoked_devices(E2eStore& s, BytesView group_id) {
  auto own = identity::load_own_identity(s);
  if (!own) return std::unexpected(own.error());
  VY_TRY(auto identities, group_member_identities(s, group_id));
  // Once the own directory was learned, a device of the own account that it does not
  // certify goes too (a joiner by external commit passes before it is known).
  VY_TRY(auto own_learned, scalar(s, "SELECT learned_seq FROM e2e_pins WHERE user_id = ?1", std::string_view(own->user_id)));
  // No pin row, or a learned_seq of 0, counts as not learned; until then a missing trusted entry
  // is no ground for removing an own device.
  const bool own_known = own_learned.value_or(0) > 0;
  std::vector<DeviceRef> removal;
  for (const auto& text : identities) {
    auto ids = trust::parse_identity(std::string_view(text));
    // This device's identity is passed over here, since removing it by name would also hit the
    // leaf in use. Its leftover leaves are collected by stale_own_leaves below.
    if (!ids || (ids->user_id == own->user_id && ids->device_id == own->device_id)) continue;
    VY_TRY(auto revoked, scalar(s, "SELECT revoked FROM e2e_trusted WHERE identity = ?1", std::string_view(text)));
    // `revoked` has three states: no row, 0 and nonzero. Nonzero removes a device of any user; no
    // row removes only devices of the own user, and another user's unknown device stays.
    const bool uncertified_own = own_known && ids->user_id == own->user_id && !revoked.has_value();
    if (revoked.value_or(0) != 0 || uncertified_own) removal.push_back({ids->user_id, ids->device_id});
  }
  VY_TRY(auto stale, stale_own_leaves(s, group_id));
  // With nothing to remove, no commit is made and nothing is journaled.
  if (removal.empty() && stale.empty()) return std::optional<JournaledCommit>{};
  VY_TRY(auto j, remove_group_leaves(s, group_id, removal, stale));
  return std::optional<JournaledCommit>{std::move(j)};
}

// Settles the journaled commit in one of three ways. After a rejoin the stored group is already at
// its new epoch, so only the mark is cleared. An empty start has no commit to merge. Otherwise a
// pending commit is required, merged and saved. All three then clear the group's journaled commits
// and mark its chat accepted.
E2eResult<std::uint64_t> merge_pending_commit(E2eStore& s, BytesView group_id) {
  VY_TRY(auto tx, begin(s));
  VY_TRY(auto group, load(s, group_id));
  VY_TRY(auto rejoin, rejoin_pending(s, group_id));
  VY_TRY(auto rows, read_journaled_commits(s, group_id));
  // Matches what journal_empty_start writes: kind `start` with an empty commit message. A `start`
  // row that carries a commit goes through the normal merge.
  const bool empty_start = !rows.empty() && rows.front().kind == JournalKind::start && rows.front().commit_msg.empty();
  if (rejoin) {
    if (auto r = run(s, "DELETE FROM e2e_rejoin WHERE group_id = ?1", blob(group_id)); !r)
      return std::unexpected(r.error());
  } else if (!empty_start) {
    if (!group.has_pending_commit()) return fail(E2eError::NoPendingCommit{});
    if (auto m = group.merge_pending_commit(); !m) return fail(mls_error(m.error()));
    VY_TRY_VOID(store(s, group));
  }
  if (auto r = run(s, "DELETE FROM e2e_outbox_commit WHERE group_id = ?1", blob(group_id)); !r)
    return std::unexpected(r.error());
  if (auto r = run(s, "UPDATE e2e_chat SET accepted = 1 WHERE group_id = ?1", blob(group_id)); !r)
    return std::unexpected(r.error());
  VY_TRY_VOID(commit(tx));
  // Read from the loaded group after any merge, so it is the new epoch when a commit was merged
  // and the unchanged one otherwise.
  return group.epoch();
}

E2eResult<void> drop_pending_commit(E2eStore& s, BytesView group_id) {
  VY_TRY(auto tx, begin(s));
  VY_TRY(auto group, load(s, group_id));
  VY_TRY(auto rejoin, rejoin_pending(s, group_id));
  if (rejoin) {
    // A rejoin's state exists only through its external commit, so there is no earlier epoch to
    // fall back to and the whole group state is deleted.
    if (auto d = mls_storage::delete_group(s.conn, group_id); !d) return fail(E2eError::storage(d.error().text()));
    if (auto r = run(s, "DELETE FROM e2e_rejoin WHERE group_id = ?1", blob(group_id)); !r)
      return std::unexpected(r.error());
  } else if (group.has_pending_commit()) {
    group.clear_pending_commit();
    if (auto r = mls_storage::store_group(s.conn, group); !r) return fail(E2eError::storage(r.error().text()));
  }
  if (auto r = run(s, "DELETE FROM e2e_outbox_commit WHERE group_id = ?1", blob(group_id)); !r)
    return std::unexpected(r.error());
  return commit(tx);
}

// Journals a start that adds nobody: the epoch is the group's current one, the commit message is
// empty and there is no Welcome, only the GroupInfo. The group state itself is not changed.
E2eResult<JournaledCommit> journal_empty_start(E2eStore& s, BytesView group_id) {
  VY_TRY(auto tx, begin(s));
  VY_TRY(auto gi, export_group_info(s, group_id));
  VY_TRY(auto group, load(s, group_id));
  JournaledCommit j{Bytes(group_id.begin(), group_id.end()), static_cast<std::int64_t>(group.epoch()), {},
                    std::nullopt, std::move(gi), JournalKind::start, false};
  VY_TRY_VOID(insert_journaled_commit(s, j));
  VY_TRY_VOID(commit(tx));
  return j;
}

// One transaction covers the whole batch, so a failure partway returns no packages and commits
// none of the stored ones. A count of 0 gives an empty list.
E2eResult<std::vector<Bytes>> generate_key_packages(E2eStore& s, std::size_t count) {
  VY_TRY(auto tx, begin(s));
  VY_TRY(auto signer, identity::load_identity_signer(s));
  auto cred = own_credential_with_key(signer);
  auto ready = s.crypto.signer(signer.private_key.view());
  if (!ready) return fail(mls_error(ready.error()));
  std::vector<Bytes> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto bundle = mls::create_key_package(s.crypto, cred.credential, *ready, mls::default_capabilities(s.crypto.id()),
                                          mls::default_lifetime(now_seconds()));
    if (!bundle) return fail(mls_error(bundle.error()));
    // The whole bundle, private keys included, is stored, while only the encoded public package is
    // returned. Without the stored keys, a Welcome made for that package could not be opened.
    if (auto r = mls_storage::store_key_package(s.conn, *bundle); !r) return fail(storage_error(r.error()));
    out.push_back(mls::encode_as_mls_message(bundle->key_package));
  }
  VY_TRY_VOID(commit(tx));
  return out;
}

}  // namespace murmelo::e2e::groups
