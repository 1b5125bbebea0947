#pragma once

// A strict pull reader over JSON text (RFC 8259, UTF-8 only). Record readers pull
// values one at a time; nothing is built that the caller does not ask for. The
// values of unknown keys are skipped iteratively, without a depth limit and without
// recursion, so deep input cannot exhaust the stack.
//
// Not thread-safe; one reader per text, used by one task at a time.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "json/error.h"
#include "json/source.h"
#include "json/utf8.h"

namespace murmelo::json {

namespace detail {
// The kind of the value each byte starts; kNoKind where none starts.
inline constexpr std::uint8_t kNoKind = 0xFF;
constexpr std::array<std::uint8_t, 256> make_kind_at() {
  std::array<std::uint8_t, 256> t{};
  for (auto& k : t) k = kNoKind;
  auto set = [&](char c, Kind k) { t[static_cast<unsigned char>(c)] = static_cast<std::uint8_t>(k); };
  set('{', Kind::object);
  set('[', Kind::array);
  set('"', Kind::string);
  set('t', Kind::boolean);
  set('f', Kind::boolean);
  set('n', Kind::null);
  set('-', Kind::number);
  for (char c = '0'; c <= '9'; ++c) set(c, Kind::number);
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kKindAt = make_kind_at();
}  // namespace detail

class TextReader {
 public:
  TextReader(std::string_view text, Rules rules, const Limits& limits = {});
  // Zeroes the unescaped copies it made: the text may hold secrets.
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  [[nodiscard]] Rules rules() const { return rules_; }
  // Whether a key given twice in one object fails (always, for text).
  static constexpr bool keys_unique_by_construction = false;

  // The kind of the next value; fails at the end of the text or at a character
  // that starts no value.
  [[gnu::always_inline]] Result<Kind> peek() {
    skip_ws();
    if (p_ != end_) [[likely]] {
      const std::uint8_t k = detail::kKindAt[static_cast<unsigned char>(*p_)];
      if (k != detail::kNoKind) [[likely]] return static_cast<Kind>(k);
    }
    return std::unexpected(peek_fault());
  }

  Result<void> read_null();
  Result<bool> read_bool();
  Result<Number> read_number();
  Result<std::string> read_string();
  // The view lives until the next call on this reader.
  [[gnu::always_inline]] Result<std::string_view> read_string_view() {
    // A string without escapes or bytes from 0x80 is its own view, found in one scan.
    skip_ws();
    if (p_ != end_ && *p_ == '"') [[likely]] {
      const char* start = p_ + 1;
      const char* q = plain_end(start, end_);
      if (q != end_ && *q == '"') [[likely]] {
        p_ = q + 1;
        return std::string_view(start, static_cast<std::size_t>(q - start));
      }
    }
    return read_string_view_slow();
  }

  Result<void> begin_object();
  // The next key, or none at the closing brace (which it consumes). The view lives
  // until the next call on this reader.
  [[gnu::always_inline]] Result<std::optional<std::string_view>> next_key() {
    // The usual key: `,"plain":` or the first one's `"plain":`, without white space.
    Path::Level& level = path_.top();
    const char* q = p_;
    if (q != end_ && *q == '}') {
      p_ = q + 1;
      path_.pop();
      return std::nullopt;
    }
    if (!level.first) {
      if (q == end_ || *q != ',') return next_key_slow();
      ++q;
    }
    if (q == end_ || *q != '"') return next_key_slow();
    const char* start = q + 1;
    q = plain_end(start, end_);
    if (end_ - q < 2 || q[0] != '"' || q[1] != ':') return next_key_slow();
    p_ = q + 2;
    level.first = false;
    level.key = std::string_view(start, static_cast<std::size_t>(q - start));
    return std::optional<std::string_view>(level.key);
  }
  Result<void> begin_array();
  // True when another element follows, false at the closing bracket.
  Result<bool> next_element();

  // Skips the next value, however deep, checking that it is well formed.
  Result<void> skip();
  // Reads the next value into a JSON value: numbers keep whether they were written
  // as integers, the later of two equal keys wins, nesting counts toward the limit.
  Result<boost::json::value> read_any();
  // Where the values of read_any are allocated from (the default resource unless
  // set); the resource must outlive them.
  void use_storage(boost::json::storage_ptr storage) { storage_ = std::move(storage); }

  // Only white space may follow the value.
  Result<void> finish();

  // An error at the current path.
  [[nodiscard]] Error fail(ErrorKind kind, std::string reason) const;

 private:
  // Past the plain bytes of a string from p: a '"', '\\', control, byte from 0x80 or
  // the end follows.
  [[gnu::always_inline]] static const char* plain_end(const char* p, const char* end) {
    p = skip_plain_bytes(p, end);
    while (p != end) {
      const auto c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++p;
    }
    return p;
  }

  Error syntax(std::string_view what) const;
  Error peek_fault() const;
  Result<std::string_view> read_string_view_slow();
  Result<std::optional<std::string_view>> next_key_slow();
  [[gnu::always_inline]] void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  template <bool Build>
  Result<std::string_view> lex_string();
  Result<Number> lex_number(bool want_value);
  Result<void> lex_literal(std::string_view word);
  Result<void> enter(bool array);

  const char* begin_;
  const char* p_;
  const char* end_;
  Rules rules_;
  Limits limits_;
  Path path_;
  std::string scratch_;
  boost::json::storage_ptr storage_;
  std::optional<Error> pending_;  // a limit fault found at construction
};

}  // namespace murmelo::json
