/*
 * Turns a chat event into JSON text appended to a caller's string. write_chat_event_json reserves
 * room from the size of the records, then the writer goes through Out, which works inside the
 * string's full capacity and cuts it back when destroyed.
 */
#include "events/chat_event.h"

#include <algorithm>
#include <type_traits>

#include "events/json_out.h"
#include "json/utf8.h"

namespace murmelo::core {
namespace events {

void Out::open_room() {
  // Stretches the string to its capacity without filling the new part. The text already there
  // stays, and the bytes past len_ mean nothing until written.
  s_.resize_and_overwrite(s_.capacity(), [](char*, std::size_t n) { return n; });
}

void Out::string(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  auto plain = [](unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; };
  append("\"", 1);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  for (;;) {
    // The plain run: printable ASCII a block at a time, any byte from 0x80 one by one.
    const auto* q = p;
    // The block skip may stop at a byte that needs no escape, such as one from 0x80 up; that byte
    // is stepped over and the skip resumes. Only a byte to escape, or the end, closes the run.
    while (q < end) {
      q = json::skip_plain_bytes(q, end);
      if (q == end || !plain(*q)) break;
      ++q;
    }
    append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
    if (q == end) break;
    const unsigned char c = *q;
    char esc[6] = {'\\', 0, 0, 0, 0, 0};
    std::size_t n = 2;
    switch (c) {
      case '"': esc[1] = '"'; break;
      case '\\': esc[1] = '\\'; break;
      case '\b': esc[1] = 'b'; break;
      case '\f': esc[1] = 'f'; break;
      case '\n': esc[1] = 'n'; break;
      case '\r': esc[1] = 'r'; break;
      case '\t': esc[1] = 't'; break;
      default:
        esc[1] = 'u';
        esc[2] = '0';
        esc[3] = '0';
        esc[4] = hex[c >> 4];
        esc[5] = hex[c & 15];
        n = 6;
    }
    append(esc, n);
    p = q + 1;
  }
  append("\"", 1);
}

}  // namespace events

namespace {

// The records an event carries, already written: most of its text.
std::size_t records_size(const ChatEvent& event) {
  auto sum = [](const std::vector<events::RecordJson>& items) {
    std::size_t n = 0;
    // The extra one is for the comma between records.
    for (const auto& r : items) n += r.json.size() + 1;
    return n;
  };
  return std::visit(
      [&](const auto& e) -> std::size_t {
        using E = std::remove_cvref_t<decltype(e)>;
        if constexpr (std::is_same_v<E, events::Messages>) return sum(e.messages);
        else if constexpr (std::is_same_v<E, events::ConversationEvent>) return e.item.json.size();
        else if constexpr (std::is_same_v<E, events::Conversations> || std::is_same_v<E, events::Pins>)
          return sum(e.items);
        else if constexpr (std::is_same_v<E, events::Thread>) return e.root.json.size() + sum(e.messages);
        else return 0;
      },
      event);
}

}  // namespace

// The variant's index selects the name, so the order of its alternatives must match the name
// table.
const char* chat_event_kind(const ChatEvent& event) { return events::kind_name(event.index()); }

void write_chat_event_json(const ChatEvent& event, std::string& out) {
  // The envelope's keys and small values fit in the room left beside the records.
  out.reserve(out.size() + records_size(event) + 256);
  events::write_event(event, out);
}

}  // namespace murmelo::core
