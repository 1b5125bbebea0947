#pragma once

// A compact JSON writer: no white space, members in the order they are written.
// Strings escape only '"', '\' and control characters below 0x20 (\b \t \n \f \r
// by letter, the rest as \u00xx in lower case); other characters go out as UTF-8.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "json/text_room.h"

namespace murmelo::json {

class Writer {
 public:
  Writer() = default;
  explicit Writer(std::string buffer) : out_(std::move(buffer)) { out_.clear(); }

  void null() { word("null", 4); }
  void boolean(bool v) {
    if (v) word("true", 4);
    else word("false", 5);
  }
  void integer(std::int64_t v) { whole(v); }
  void unsigned_integer(std::uint64_t v) { whole(v); }
  // Shortest text that reads back the same; a non-finite value as null.
  void number(double v);
  void string(std::string_view v);
  // A string known to need no escaping (an id's text, a declared name).
  void plain_string(std::string_view v) {
    char* p = value_room(v.size() + 2);
    *p++ = '"';
    if (!v.empty()) std::memcpy(p, v.data(), v.size());
    p += v.size();
    *p++ = '"';
    done(p);
  }
  // A value already written as JSON, as it is.
  void raw(std::string_view json) {
    char* p = value_room(json.size());
    if (!json.empty()) std::memcpy(p, json.data(), json.size());
    done(p + json.size());
  }
  void begin_object() {
    char* p = value_room(1);
    *p++ = '{';
    done(p);
    need_comma_ = false;
  }
  void key(std::string_view k);
  // A key known to need no escaping (the record specs check theirs when they are built).
  void plain_key(std::string_view k) {
    char* p = member_room(k.size() + 3);
    *p++ = '"';
    std::memcpy(p, k.data(), k.size());
    p += k.size();
    p[0] = '"';
    p[1] = ':';
    done(p + 2);
  }
  // A key already written with its quotes and colon (`"key":`), as the records keep theirs.
  void quoted_key(const char* text, std::size_t n) {
    char* p = member_room(n);
    std::memcpy(p, text, n);
    done(p + n);
  }
  void reserve(std::size_t n) {
    if (out_.size() < n) grow_text_room(out_, len_, n - len_);
  }
  void end_object() { close('}'); }
  void begin_array() {
    char* p = value_room(1);
    *p++ = '[';
    done(p);
    need_comma_ = false;
  }
  void end_array() { close(']'); }
  void value(const boost::json::value& v);

  [[nodiscard]] const std::string& text() const {
    out_.resize(len_);
    return out_;
  }
  std::string take() {
    out_.resize(len_);
    len_ = 0;
    return std::move(out_);
  }
  // Overwrites what was written with zeros and empties the buffer (secret bodies).
  void wipe();

 private:
  // The text is written straight into the buffer's room (json/text_room.h).
  char* room(std::size_t n) { return text_room(out_, len_, n); }
  void done(const char* end) { len_ = static_cast<std::size_t>(end - out_.data()); }
  void append(const char* s, std::size_t n) {
    char* p = room(n);
    std::memcpy(p, s, n);
    done(p + n);
  }
  // Room for a value of up to n bytes, after its comma when one is due.
  char* value_room(std::size_t n) {
    char* p = room(n + 1);
    if (need_comma_) *p++ = ',';
    need_comma_ = true;
    return p;
  }
  // Room for a key of up to n bytes, after its comma when one is due.
  char* member_room(std::size_t n) {
    char* p = room(n + 1);
    if (need_comma_) *p++ = ',';
    need_comma_ = false;
    return p;
  }
  void word(const char* w, std::size_t n) {
    char* p = value_room(n);
    std::memcpy(p, w, n);
    done(p + n);
  }
  template <class I>
  void whole(I v) {
    // 20 characters hold every 64-bit integer, its sign included.
    char* p = value_room(20);
    done(std::to_chars(p, p + 20, v).ptr);
  }
  void close(char c) {
    char* p = room(1);
    *p = c;
    done(p + 1);
    need_comma_ = true;
  }
  void separate() {
    if (need_comma_) append(",", 1);
    need_comma_ = false;
  }
  // v as a JSON string, its first `plain` bytes known to need no escaping.
  void escaped(std::string_view v, std::size_t plain);

  mutable std::string out_;
  std::size_t len_ = 0;
  bool need_comma_ = false;
};

}  // namespace murmelo::json
