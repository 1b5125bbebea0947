#pragma once
// Writes one event object, its kind and then its members in the order they are put;
// used by the generated writers only. The text goes straight into the buffer's room,
// with no text built on the side and no call into the string library per piece: an
// event is written for every change the web view sees.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "events/chat_event.gen.h"
#include "json/text_room.h"

namespace murmelo::core::events {

class Out {
 public:
  // While it writes, the buffer is kept at its whole capacity; it is cut back to what
  // was written at the end.
  explicit Out(std::string& s) : s_(s), len_(s.size()) { open_room(); }
  ~Out() { s_.resize(len_); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  // `{"kind":"<kind>"`: the object's opening and its kind, in one step.
  template <std::size_t N>
  Out& begin(const char (&kind)[N]) {
    constexpr std::string_view open = "{\"kind\":\"";
    constexpr std::size_t k = N - 1;
    char* p = room(open.size() + k + 1);
    std::memcpy(p, open.data(), open.size());
    std::memcpy(p + open.size(), kind, k);
    p[open.size() + k] = '"';
    done(p + open.size() + k + 1);
    return *this;
  }
  void end() { append("}", 1); }

  template <std::size_t N, class T>
  Out& operator()(const char (&key)[N], const T& v) {
    // `,"key":`, its length known when the program is built.
    constexpr std::size_t k = N - 1;
    char* p = room(k + 4);
    p[0] = ',';
    p[1] = '"';
    std::memcpy(p + 2, key, k);
    p[k + 2] = '"';
    p[k + 3] = ':';
    done(p + k + 4);
    value(v);
    return *this;
  }

 private:
  char* room(std::size_t n) { return json::text_room(s_, len_, n); }
  void done(const char* end) { len_ = static_cast<std::size_t>(end - s_.data()); }
  void append(const char* text, std::size_t n) {
    char* p = room(n);
    std::memcpy(p, text, n);
    done(p + n);
  }
  void open_room();

  void value(bool v) {
    if (v) append("true", 4);
    else append("false", 5);
  }
  template <class I>
    requires std::is_integral_v<I> && (!std::is_same_v<I, bool>)
  void value(I v) {
    // 20 characters hold every 64-bit integer, its sign included.
    char* p = room(20);
    done(std::to_chars(p, p + 20, v).ptr);
  }
  // '"', '\' and control characters escaped (\b \f \n \r \t by letter, the rest as
  // \u00xx in lower case), every other byte as it is.
  void string(std::string_view s);
  void value(const std::string& v) { string(v); }
  void value(const char* v) { string(v); }
  void value(const Uuid& v) {
    char* p = room(38);
    p[0] = '"';
    v.write_to(p + 1);
    p[37] = '"';
    done(p + 38);
  }
  void value(const RecordJson& v) {
    if (v.json.empty()) append("null", 4);
    else append(v.json.data(), v.json.size());
  }
  template <class E>
    requires std::is_enum_v<E>
  void value(E v) {
    value(enum_name(v));
  }
  template <class T>
  void value(const std::optional<T>& v) {
    if (v) value(*v);
    else append("null", 4);
  }
  template <class T>
  void value(const std::vector<T>& v) {
    append("[", 1);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) append(",", 1);
      value(v[i]);
    }
    append("]", 1);
  }

  std::string& s_;
  std::size_t len_;
};

// The kind name of the event at `index` of ChatEvent, and one event's whole object.
const char* kind_name(std::size_t index);
void write_event(const ChatEvent& event, std::string& out);

}  // namespace murmelo::core::events
