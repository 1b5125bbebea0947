#pragma once
// A call's media keys as the call window installs them: one key per member device of
// the chat's MLS group. The engine derives them (e2e_engine/call_keys); the calls hand
// them on.

#include <cstdint>
#include <string>
#include <vector>

#include "call/call_keys.h"
#include "json/uuid.h"
#include "json/writer.h"

namespace murmelo::core {

using json::Uuid;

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

}  // namespace murmelo::core
