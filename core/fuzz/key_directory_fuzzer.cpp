// Fuzz target over the service's key directory of a user and the account's recovery
// record, and the recovery words a user types. Any text is read or refused without a
// crash. A directory read is folded into a real e2e.db: no device whose certificate the
// listed account key did not sign is ever recorded as trusted, and each is answered as
// not trusted. A recovery record opens only to the key it names, and that key sealed
// again opens the same. Words read are the key whose words read as it again.
//
// Each input meets the same empty trust tables, so a saved input reproduces.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "e2e_engine/identity/api_e2e.h"
#include "identity/certificate.h"
#include "identity/device_identity.h"
#include "identity/directory_trust.h"
#include "identity/recovery.h"

using namespace murmelo::core;
namespace id = murmelo::e2e::identity;

namespace {

// The user of the recovery records and the recovery key they are sealed under.
constexpr std::string_view kRecoveryUser = "0b6f2c4e-7f3a-4d1e-9a55-1c2d3e4f5a6b";
constexpr std::array<std::uint8_t, 16> kRecoveryEntropy = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

id::E2eStore& trust_store() {
  static id::E2eStore store = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("key_directory_fuzzer." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::array<std::uint8_t, 32> key{};
    key.fill(7);
    auto opened = id::open_e2e_database(dir / "e2e.db", key, true);
    if (!opened) std::abort();
    // Nothing here outlives the run: no waiting on the disk.
    if (!opened->conn.exec("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY;")) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(
          std::filesystem::temp_directory_path() / ("key_directory_fuzzer." + std::to_string(::getpid())), ignored);
    });
    return std::move(*opened);
  }();
  return store;
}

void check_directory(const Directory& dir) {
  id::E2eStore& store = trust_store();
  id::DirectoryKeys keys{dir.user_id.to_string(), dir.account_key ? dir.account_key->public_key.bytes : id::Bytes{},
                         {}, {}};
  auto entry = [](const DirectoryEntry& e) {
    return id::DirectoryDevice{e.device_id.to_string(), e.suite, e.signature_key.bytes, e.certificate.bytes};
  };
  for (const auto& e : dir.devices) keys.devices.push_back(entry(e));
  for (const auto& e : dir.revoked_devices) keys.revoked_devices.push_back(entry(e));

  // The signature keys a listed certificate vouches for, by identity.
  std::multimap<std::string, id::Bytes> signed_keys;
  std::size_t unsigned_devices = 0;
  for (const auto* list : {&keys.devices, &keys.revoked_devices})
    for (const auto& d : *list) {
      if (id::parse_device_ids(keys.user_id, d.device_id) &&
          id::verify_device_certificate(keys.account_key, keys.user_id, d.device_id, d.suite, d.signature_key,
                                        d.certificate))
        signed_keys.emplace(id::identity_string(keys.user_id, d.device_id), d.signature_key);
      else
        ++unsigned_devices;
    }

  auto bad = id::trust_directory(store, keys);
  if (bad) {
    if (bad->size() < unsigned_devices || bad->size() > keys.devices.size() + keys.revoked_devices.size())
      std::abort();
    auto st = store.conn.prepare("SELECT identity, signature_key FROM e2e_trusted");
    if (!st) std::abort();
    for (;;) {
      auto row = st->step();
      if (!row) std::abort();
      if (!*row) break;
      const std::string identity(st->column_text(0));
      const auto blob = st->column_blob(1);
      const id::Bytes key(reinterpret_cast<const std::uint8_t*>(blob.data()),
                          reinterpret_cast<const std::uint8_t*>(blob.data()) + blob.size());
      bool vouched = false;
      for (auto [at, end] = signed_keys.equal_range(identity); at != end; ++at) vouched = vouched || at->second == key;
      if (!vouched) std::abort();
    }
  }
  if (!store.conn.exec("DELETE FROM e2e_trusted; DELETE FROM e2e_pins;")) std::abort();
}

void check_recovery(const Recovery& record) {
  const id::RecoveryKey recovery{id::SecretBytes::copy_of(id::BytesView(kRecoveryEntropy))};
  const id::BytesView blob = record.blob.bytes;
  const id::BytesView named = blob.size() >= 33 ? blob.subspan(1, 32) : id::BytesView();
  auto opened = id::open_recovery_blob(blob, kRecoveryUser, recovery, named);
  if (!opened) return;
  if (!std::equal(named.begin(), named.end(), opened->public_key.begin(), opened->public_key.end())) std::abort();
  auto sealed = id::seal_recovery_blob(*opened, kRecoveryUser, recovery);
  if (!sealed || sealed->size() != id::kRecoveryBlobSize) std::abort();
  auto again = id::open_recovery_blob(*sealed, kRecoveryUser, recovery, opened->public_key);
  if (!again || again->public_key != opened->public_key) std::abort();
}

void check_words(std::string_view text) {
  auto key = id::parse_recovery_words(text);
  if (!key) return;
  auto again = id::parse_recovery_words(id::recovery_words_from_entropy(*key));
  if (!again || !std::ranges::equal(again->entropy.view(), key->entropy.view())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto dir = murmelo::json::read_text<Directory>(text, murmelo::json::Rules::service)) check_directory(*dir);
  if (auto record = murmelo::json::read_text<Recovery>(text, murmelo::json::Rules::service)) check_recovery(*record);
  check_words(text);
  return 0;
}
