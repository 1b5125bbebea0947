// Fuzz target over what a peer gives a call's key derivation: the call id (from the
// service's call records) and the identity of its own leaf in the chat's group (from
// the key package it published). Input: the call id line, then the peer's credential
// identity. Each input meets the same stored group of one member, which adds the peer
// and derives the call's keys from the stored group. Nothing crashes; the base key is
// derived for a lowercase UUID call id only, and the same each time; the sender keys
// are derived only when every member names a device, one per member in leaf order, each
// the key of its device id.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "call/call_keys.h"
#include "json/uuid.h"
#include "mls_storage/storage.h"
#include "trust/identity.h"

using namespace murmelo::e2e;
namespace sqlite = murmelo::sqlite;

namespace {

constexpr std::string_view kOwn = "chat:0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f:11111111-1111-4111-8111-111111111111";
const mls::Bytes kGroupId{'c', 'h', 'a', 't'};

template <class T, class E>
T must(std::expected<T, E> r) {
  if (!r) std::abort();
  return std::move(*r);
}
template <class E>
void must(std::expected<void, E> r) {
  if (!r) std::abort();
}

mls::Credential credential_of(std::string_view identity) {
  return mls::Credential{mls::BasicCredential{mls::Bytes(identity.begin(), identity.end())}};
}

struct Stored {
  sqlite::Database db;
  mls::CipherSuite cs;
  mls::SignatureKeyPair peer;
};

// One database holding the group as its creator stored it, and the peer's signature key.
Stored& stored() {
  static Stored s = [] {
    auto cs = must(mls::CipherSuite::get(mls::CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519));
    auto db = must(sqlite::Database::open(":memory:"));
    must(mls_storage::migrate(db));
    auto own = must(cs.generate_signature_key_pair());
    must(mls_storage::store_signature_key(db, own, 0x0807));
    const auto now = mls::unix_seconds(std::chrono::system_clock::now());
    auto bundle = must(mls::create_key_package(cs, credential_of(kOwn), own.private_key.view(),
                                               mls::default_capabilities(cs.id()), mls::default_lifetime(now)));
    auto group = must(mls::Group::create(cs, kGroupId, bundle.key_package.leaf_node,
                                         std::move(bundle.private_keys.encryption_key), own.private_key.clone()));
    must(mls_storage::store_group(db, group));
    return Stored{std::move(db), cs, must(cs.generate_signature_key_pair())};
  }();
  return s;
}

bool lowercase_uuid(std::string_view s) {
  const auto u = murmelo::json::Uuid::parse(s);
  return s.size() == 36 && u && u->to_string() == s;
}

// `peer`: the identity of the member added, if it was.
void derive(sqlite::Database& db, std::string_view call_id, std::optional<std::string_view> peer) {
  auto base = call::call_base_key(db, kGroupId, call_id);
  if (base.has_value() != lowercase_uuid(call_id)) std::abort();
  if (!base) return;
  auto again = call::call_base_key(db, kGroupId, call_id);
  if (!again || again->epoch != base->epoch || again->key.bytes != base->key.bytes) std::abort();

  auto senders = call::call_sender_keys(db, kGroupId, base->key);
  auto peer_ids = trust::parse_identity(peer.value_or(kOwn));
  if (senders.has_value() != peer_ids.has_value()) std::abort();
  if (!senders) return;
  if (senders->size() != (peer ? 2u : 1u) || senders->back().device_id != peer_ids->device_id ||
      senders->back().user_id != peer_ids->user_id)
    std::abort();
  for (const auto& s : *senders)
    if (call::sender_key_for(base->key, s.device_id).bytes != s.key.bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto end = in.find('\n');
  const std::string_view call_id = in.substr(0, end);
  const std::string_view peer = end == std::string_view::npos ? std::string_view() : in.substr(end + 1);

  Stored& s = stored();
  // Whatever the input adds goes with the transaction.
  auto tx = must(sqlite::Transaction::begin(s.db, sqlite::Transaction::Kind::deferred));
  auto group = must(mls_storage::load_group(s.db, kGroupId));
  const auto now = mls::unix_seconds(std::chrono::system_clock::now());
  auto bundle = mls::create_key_package(s.cs, credential_of(peer), s.peer.private_key.view(),
                                        mls::default_capabilities(s.cs.id()), mls::default_lifetime(now));
  const bool added = bundle && group.commit({bundle->key_package}, {}) && group.merge_pending_commit();
  if (added) must(mls_storage::store_group(s.db, group));
  derive(s.db, call_id, added ? std::optional(peer) : std::nullopt);
  return 0;
}
