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
#include "history_store/export.h"
#include "json/base64.h"
#include "json/json.h"

namespace murmelo::core {

using json::Uuid;

// A row of the move is the history's own export row; on the wire its body is the
// stored content in base64.
using MovedMessage = ExportedMessage;

// The body as canonical base64 (standard alphabet, padded, no stray bits): text that
// does not encode back to itself does not read.
struct MovedBodyCodec {
  static constexpr std::string_view expected = "a base64 string";
  template <class Src>
  static json::Result<void> read(Src& src, std::optional<std::vector<std::uint8_t>>& out) {
    auto k = src.peek();
    if (!k) return std::unexpected(k.error());
    if (*k == json::Kind::null) {
      out.reset();
      return src.read_null();
    }
    if (auto e = json::expect_kind(src, json::Kind::string, expected); !e) return e;
    auto text = src.read_string_view();
    if (!text) return std::unexpected(text.error());
    auto bytes = json::base64_decode(*text);
    if (!bytes || json::base64_encode(*bytes) != *text)
      return std::unexpected(src.fail(json::ErrorKind::invalid_value, "invalid base64"));
    out = std::move(*bytes);
    return {};
  }
  static void write(json::Writer& w, const std::optional<std::vector<std::uint8_t>>& v) {
    if (v)
      w.string(json::base64_encode(*v));
    else
      w.null();
  }
};

constexpr auto json_record(json::Tag<ExportedMessage>) {
  using M = ExportedMessage;
  return json::record("MovedMessage", json::required("id", &M::id),
                      json::required("conversation_id", &M::conversation_id), json::required("seq", &M::seq),
                      json::required("sender", &M::sender), json::required("created_at_ms", &M::created_at_ms),
                      json::via<MovedBodyCodec>(json::optional("body", &M::body)).omit_when_none(),
                      json::defaulted("deleted", &M::deleted), json::required("changed_seq", &M::changed_seq),
                      json::defaulted("search_key", &M::search_key));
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
