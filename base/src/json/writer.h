#pragma once

// A compact JSON writer: no white space, members in the order they are written.
// Strings escape only '"', '\' and control characters below 0x20 (\b \t \n \f \r
// by letter, the rest as \u00xx in lower case); other characters go out as UTF-8.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace murmelo::json {

class Writer {
 public:
  Writer() = default;
  explicit Writer(std::string buffer) : out_(std::move(buffer)) { out_.clear(); }

  void null();
  void boolean(bool v);
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  // Shortest text that reads back the same; a non-finite value as null.
  void number(double v);
  void string(std::string_view v);
  void begin_object();
  void key(std::string_view k);
  // A key known to need no escaping (the record specs check theirs when they are built).
  void plain_key(std::string_view k) {
    // `,"key":` in one step: keys are written for every member.
    const bool comma = need_comma_;
    need_comma_ = false;
    append_with(k.size() + 3 + (comma ? 1 : 0), [&](char* p) {
      if (comma) *p++ = ',';
      *p++ = '"';
      std::memcpy(p, k.data(), k.size());
      p += k.size();
      p[0] = '"';
      p[1] = ':';
    });
  }
  void reserve(std::size_t n) { out_.reserve(n); }
  void end_object();
  void begin_array();
  void end_array();
  void value(const boost::json::value& v);

  [[nodiscard]] const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  // Overwrites what was written with zeros and empties the buffer (secret bodies).
  void wipe();

 private:
  void separate() {
    if (need_comma_) out_ += ',';
    need_comma_ = false;
  }
  void escaped(std::string_view v);
  // Appends n bytes that fill(p) writes at p.
  template <class Fill>
  void append_with(std::size_t n, Fill fill) {
    const std::size_t at = out_.size();
    const std::size_t size = at + n;
    // The size is returned as asked: some library versions pass the grown capacity.
    out_.resize_and_overwrite(size, [&](char* p, std::size_t) {
      fill(p + at);
      return size;
    });
  }

  std::string out_;
  bool need_comma_ = false;
};

}  // namespace murmelo::json
