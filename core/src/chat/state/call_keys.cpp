/*
 * Writes a call's keys as one JSON object, into a writer the caller holds or into a new string.
 */
#include "chat/state/call_keys.h"

#include <algorithm>

#include "json/base64.h"

namespace murmelo::core {

void write_call_keys_json(const CallKeys& keys, json::Writer& w) {
  w.begin_object();
  w.key("call_id");
  w.string(keys.call_id.to_string());
  w.key("epoch");
  w.unsigned_integer(keys.epoch);
  w.key("key_index");
  // Written as stored, not worked out here: epoch 35 should arrive with index 3, as 35 mod 16 is
  // 3.
  w.unsigned_integer(keys.key_index);
  w.key("keys");
  w.begin_array();
  for (const auto& k : keys.keys) {
    w.begin_object();
    w.key("identity");
    w.string(k.identity);
    w.key("key");
    std::string b64;
    json::base64_encode_to(k.key.bytes, b64);
    w.string(b64);
    std::fill(b64.begin(), b64.end(), '\0');
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

std::string call_keys_json(const CallKeys& keys) {
  json::Writer w;
  write_call_keys_json(keys, w);
  return w.take();
}

}  // namespace murmelo::core
