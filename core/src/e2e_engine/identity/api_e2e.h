#pragma once
// The service's end-to-end endpoints that identity, set-up and recovery use: the
// encryption configuration, key directories, the account key, device registration,
// key packages, the recovery record and the reset.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_context.h"
#include "api/client_error.h"
#include "json/json.h"
#include "runtime/runtime.h"
#include "session/secret_text.h"

namespace murmelo::core {

using json::Uuid;

struct E2eConfig {
  std::string mode;  // "off", "dms" or "all"
  bool required = false;
  std::uint16_t suite = 1;
  std::int64_t max_group_devices = 0;
};
constexpr auto json_record(json::Tag<E2eConfig>) {
  using C = E2eConfig;
  return json::record("E2eConfig", json::required("mode", &C::mode), json::defaulted("required", &C::required),
                      json::required("suite", &C::suite), json::required("max_group_devices", &C::max_group_devices));
}

struct AccountKeyInfo {
  std::optional<std::string> id;
  json::Base64Bytes public_key;
};
constexpr auto json_record(json::Tag<AccountKeyInfo>) {
  return json::record("AccountKeyInfo", json::optional("id", &AccountKeyInfo::id),
                      json::required("public_key", &AccountKeyInfo::public_key));
}

struct DirectoryEntry {
  Uuid device_id;
  std::uint16_t suite = 0;
  json::Base64Bytes signature_key;
  json::Base64Bytes certificate;
};
constexpr auto json_record(json::Tag<DirectoryEntry>) {
  using D = DirectoryEntry;
  return json::record("DirectoryEntry", json::required("device_id", &D::device_id), json::required("suite", &D::suite),
                      json::required("signature_key", &D::signature_key),
                      json::required("certificate", &D::certificate));
}

struct Directory {
  Uuid user_id;
  std::optional<AccountKeyInfo> account_key;
  std::vector<DirectoryEntry> devices;
  std::vector<DirectoryEntry> revoked_devices;
};
constexpr auto json_record(json::Tag<Directory>) {
  using D = Directory;
  return json::record("Directory", json::required("user_id", &D::user_id), json::optional("account_key", &D::account_key),
                      json::required("devices", &D::devices), json::defaulted("revoked_devices", &D::revoked_devices));
}

struct Recovery {
  std::int64_t version = 0;
  json::Base64Bytes blob;
};
constexpr auto json_record(json::Tag<Recovery>) {
  return json::record("Recovery", json::required("version", &Recovery::version),
                      json::required("blob", &Recovery::blob));
}

struct Free {
  std::uint64_t free = 0;
};
constexpr auto json_record(json::Tag<Free>) { return json::record("Free", json::required("free", &Free::free)); }

// GET v1/e2e/config.
Task<Result<E2eConfig>> get_e2e_config(const ApiContext& api, std::string_view token);
// GET v1/e2e/users/{id}/devices.
Task<Result<Directory>> fetch_directory(const ApiContext& api, std::string_view token, const Uuid& user);
// GET v1/e2e/recovery.
Task<Result<Recovery>> get_recovery(const ApiContext& api, std::string_view token);
// PUT v1/e2e/recovery {blob, version 0}.
Task<Result<Recovery>> put_recovery(const ApiContext& api, std::string_view token, std::span<const std::uint8_t> blob);
// Yes for a readable record, no for "e2e.no_recovery".
Task<Result<bool>> has_recovery(const ApiContext& api, std::string_view token);
// PUT v1/e2e/account-key {public_key}.
Task<Result<void>> put_account_key(const ApiContext& api, std::string_view token,
                                   std::span<const std::uint8_t> public_key);
// POST v1/e2e/devices {suite, signature_key, certificate}.
Task<Result<void>> post_device(const ApiContext& api, std::string_view token, std::uint16_t suite,
                               std::span<const std::uint8_t> signature_key, std::span<const std::uint8_t> certificate);
// POST v1/e2e/key-packages {key_packages}.
Task<Result<Free>> post_key_packages(const ApiContext& api, std::string_view token,
                                     const std::vector<std::vector<std::uint8_t>>& key_packages);
// POST v1/e2e/reset {password}.
Task<Result<void>> reset_encryption(const ApiContext& api, std::string_view token, const SecretText& password);

}  // namespace murmelo::core
