#pragma once
// The records the two computers exchange over a link channel: the new computer's
// joined chats, and pages of the old computer's local encrypted history. The JSON
// text holds decrypted history: both sides wipe it once sealed or read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/client_error.h"
#include "json/json.h"

namespace murmelo::core {

using json::Uuid;

struct MovedMessage {
  Uuid id;
  Uuid conversation_id;
  std::int64_t seq = 0;
  std::string sender;
  std::int64_t created_at_ms = 0;
  std::optional<std::string> body;  // base64 of the stored content
  bool deleted = false;
  std::int64_t changed_seq = 0;
  std::string search_key;
};
constexpr auto json_record(json::Tag<MovedMessage>) {
  using M = MovedMessage;
  return json::record("MovedMessage", json::required("id", &M::id),
                      json::required("conversation_id", &M::conversation_id), json::required("seq", &M::seq),
                      json::required("sender", &M::sender), json::required("created_at_ms", &M::created_at_ms),
                      json::optional("body", &M::body).omit_when_none(), json::defaulted("deleted", &M::deleted),
                      json::required("changed_seq", &M::changed_seq), json::defaulted("search_key", &M::search_key));
}

struct MovedJoined {
  std::vector<Uuid> chats;
};
struct MovedPage {
  std::uint64_t total = 0;
  std::vector<MovedMessage> items;
};
using Moved = std::variant<MovedJoined, MovedPage>;

// Compact JSON, "k" first. The caller wipes the text.
Result<std::string> write_moved_json(const Moved& moved);
// One record from the whole text; none when it does not read (the caller's
// "e2e.link_broken").
std::optional<Moved> read_moved_json(std::string_view text);

}  // namespace murmelo::core
