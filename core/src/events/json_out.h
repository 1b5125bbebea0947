#pragma once
// Writes one event object's members in the order they are put; used by the generated
// writers only. Each piece is appended in one step, with no text built on the side:
// an event is written for every change the web view sees.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "events/chat_event.gen.h"

namespace murmelo::core::events {

// Appends `s` as a JSON string: '"', '\' and control characters escaped (\b \f \n \r
// \t by letter, the rest as \u00xx in lower case), every other byte as it is.
void append_json_string(std::string& out, std::string_view s);

class Out {
 public:
  explicit Out(std::string& s) : s_(s) {}
  template <class T>
  Out& operator()(std::string_view key, const T& v) {
    // `,"key":`
    append(key.size() + 4, [&](char* p) {
      p[0] = ',';
      p[1] = '"';
      std::memcpy(p + 2, key.data(), key.size());
      p[key.size() + 2] = '"';
      p[key.size() + 3] = ':';
    });
    value(v);
    return *this;
  }

 private:
  // Appends n bytes that fill(p) writes at p.
  template <class Fill>
  void append(std::size_t n, Fill fill) {
    const std::size_t at = s_.size();
    // The size is returned as asked: some library versions pass the grown capacity.
    s_.resize_and_overwrite(at + n, [&](char* p, std::size_t) {
      fill(p + at);
      return at + n;
    });
  }
  void value(bool v) {
    if (v) s_.append("true", 4);
    else s_.append("false", 5);
  }
  template <class I>
    requires std::is_integral_v<I> && (!std::is_same_v<I, bool>)
  void value(I v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s_.append(buf, r.ptr);
  }
  void value(const std::string& v) { append_json_string(s_, v); }
  void value(const char* v) { append_json_string(s_, v); }
  void value(const Uuid& v) {
    append(38, [&](char* p) {
      p[0] = '"';
      v.write_to(p + 1);
      p[37] = '"';
    });
  }
  void value(const RecordJson& v) {
    if (v.json.empty()) s_.append("null", 4);
    else s_.append(v.json);
  }
  template <class E>
    requires std::is_enum_v<E>
  void value(E v) {
    value(enum_name(v));
  }
  template <class T>
  void value(const std::optional<T>& v) {
    if (v) value(*v);
    else s_.append("null", 4);
  }
  template <class T>
  void value(const std::vector<T>& v) {
    s_ += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) s_ += ',';
      value(v[i]);
    }
    s_ += ']';
  }
  std::string& s_;
};

// The kind name of the event at `index` of ChatEvent, and the members of one event.
const char* kind_name(std::size_t index);
void write_fields(const ChatEvent& event, std::string& out);

}  // namespace murmelo::core::events
