#pragma once
// A call's media keys as the call window installs them: one key per member device of
// the chat's MLS group, derived afresh under the engine lock; and the refresh the e2e
// worker runs once per pass, which tells the call window when the group's epoch moved.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "call/call_keys.h"
#include "client/core_client.h"
#include "e2e_engine/identity/hooks.h"
#include "json/writer.h"

namespace murmelo::core {

struct CallKey {
  std::string identity;  // user id ":" device id
  e2e::call::CallKey32 key;
};

struct CallKeys {
  std::vector<CallKey> keys;  // leaf order, this device included
  Uuid call_id;
  std::uint64_t epoch = 0;
  std::uint8_t key_index = 0;  // epoch mod 16
};

// {"call_id","epoch","key_index","keys":[{"identity","key" (base64)}]}
void write_call_keys_json(const CallKeys& keys, json::Writer& w);
std::string call_keys_json(const CallKeys& keys);

// None when this computer has no group for the chat.
Task<Result<std::optional<CallKeys>>> engine_call_keys(std::shared_ptr<EngineSlot> slot, const Uuid& conversation_id,
                                                       const Uuid& call_id);
// Opens the engine when needed; no group is "call.e2e_not_ready".
Task<Result<CallKeys>> call_media_keys(ChatCore& core, const Uuid& conversation_id, const Uuid& call_id);
// The command call_keys: only for the joined call.
Task<Result<std::string>> call_keys_for_joined(ChatCore& core, const Uuid& call_id);
// Once per e2e worker pass: a call_keys event when the joined call's epoch moved.
Task<void> refresh_call_keys(ChatCore& core);

}  // namespace murmelo::core
