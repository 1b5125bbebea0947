/*
 * Derives a call's media keys in two steps. call_base_key loads the stored group and runs its
 * exporter over the call id; call_sender_keys loads the group again and expands that base key once
 * for each member with a node, through sender_key_for. No state is kept here between the steps, so
 * each works from the group as stored at that moment, and the epoch returned with the base key
 * says which state it came from.
 */
#include "call/call_keys.h"

#include <algorithm>
#include <cstring>

#include "crypto/hash.h"
#include "crypto/secret.h"
#include "mls_storage/storage.h"
#include "result/try.h"
#include "trust/identity.h"

namespace murmelo::e2e::call {
namespace {

// Accepts only the 8-4-4-4-12 form in lowercase hex. The id's exact text becomes the exporter
// context, so an uppercase spelling of the same id would give a different key.
bool lowercase_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool dash_here = i == 8 || i == 13 || i == 18 || i == 23;
    // One comparison catches both a missing dash at a dash position and a dash anywhere else.
    if (dash_here != (c == '-')) return false;
    if (!dash_here && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

E2eResult<mls::Group> load(sqlite::Database& db, mls::BytesView group_id) {
  auto g = mls_storage::load_group(db, group_id);
  if (g) return std::move(*g);
  // An unknown group keeps its own error kind; other storage failures are passed on as text.
  if (g.error().kind == mls_storage::StorageError::Kind::unknown_group) return std::unexpected(E2eError::UnknownGroup{});
  return std::unexpected(E2eError::storage(g.error().text()));
}

}  // namespace

void CallKey32::wipe() { crypto::secure_zero(bytes); }

E2eResult<CallBaseKey> call_base_key(sqlite::Database& db, mls::BytesView group_id, std::string_view call_id) {
  if (!lowercase_uuid(call_id)) return std::unexpected(E2eError::malformed("call id", "not a lowercase UUID"));
  auto group = load(db, group_id);
  if (!group) return std::unexpected(std::move(group.error()));
  // A device removed from the group must not derive keys for its calls any more.
  if (group->removed()) return std::unexpected(E2eError::Mls{"the group is no longer active"});
  const auto* ctx = reinterpret_cast<const std::uint8_t*>(call_id.data());
  crypto::SecretBytes exported = group->exporter(kBaseKeyLabel, mls::BytesView(ctx, call_id.size()), kCallKeySize);
  // Any other length, zero included, must stop here, as copy_n below reads a full 32 bytes.
  if (exported.size() != kCallKeySize) return std::unexpected(E2eError::Mls{"the exporter failed"});
  CallBaseKey out;
  out.epoch = group->epoch();
  std::copy_n(exported.data(), kCallKeySize, out.key.bytes.begin());
  return out;  // `exported` zeroes itself
}

CallKey32 sender_key_for(const CallKey32& base_key, std::string_view device_id) {
  // HKDF-Expand with the base key as the PRK, one block: HMAC(prk, info || 0x01).
  static constexpr std::uint8_t kOne = 0x01;
  // The parts enter the HMAC in this order: 17 label bytes, the device id, the block number. One
  // SHA-256 output is the whole 32-byte key, so no second block is needed.
  const mls::BytesView parts[] = {
      mls::BytesView(reinterpret_cast<const std::uint8_t*>(kSenderKeyLabel.data()), kSenderKeyLabel.size()),
      mls::BytesView(reinterpret_cast<const std::uint8_t*>(device_id.data()), device_id.size()),
      mls::BytesView(&kOne, 1)};
  CallKey32 out;
  crypto::hmac_into(crypto::HashAlg::Sha256, mls::BytesView(base_key.bytes.data(), base_key.bytes.size()), parts,
                    out.bytes);
  return out;
}

E2eResult<std::vector<CallSenderKey>> call_sender_keys(sqlite::Database& db, mls::BytesView group_id,
                                                       const CallKey32& base_key) {
  VY_TRY(auto group, load(db, group_id));
  std::vector<CallSenderKey> out;
  for (const auto& m : group.members()) {
    // A member entry without a node gets no key, so an index into the result is not a leaf index.
    if (!m.node) continue;
    const auto* basic = std::get_if<mls::BasicCredential>(&m.node->credential.content);
    if (!basic) return std::unexpected(E2eError::bad_credential("identity lacks the chat: prefix"));
    auto ids = trust::parse_identity(std::span<const std::uint8_t>(basic->identity.data(), basic->identity.size()));
    if (!ids) return std::unexpected(std::move(ids.error()));  // `out` zeroes its keys as it goes
    CallSenderKey k{ids->user_id, ids->device_id, sender_key_for(base_key, ids->device_id)};
    out.push_back(std::move(k));
  }
  return out;
}

}  // namespace murmelo::e2e::call
