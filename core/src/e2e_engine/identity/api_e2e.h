#pragma once
// The service's end-to-end endpoints that identity, set-up and recovery use: the
// encryption configuration, key directories, the account key, device registration,
// key packages, the recovery record and the reset. The answers' records are declared in
// contract/contract.json (model/e2e_records.gen.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_context.h"
#include "api/client_error.h"
#include "json/json.h"
#include "model/e2e_records.gen.h"
#include "runtime/runtime.h"
#include "session/secret_text.h"

namespace murmelo::core {

using json::Uuid;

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
