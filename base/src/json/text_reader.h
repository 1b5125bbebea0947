#pragma once

// A strict pull reader over JSON text (RFC 8259, UTF-8 only). Record readers pull
// values one at a time; nothing is built that the caller does not ask for. The
// values of unknown keys are skipped iteratively, without a depth limit and without
// recursion, so deep input cannot exhaust the stack.
//
// Not thread-safe; one reader per text, used by one task at a time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "json/error.h"
#include "json/source.h"

namespace murmelo::json {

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
  Result<Kind> peek();

  Result<void> read_null();
  Result<bool> read_bool();
  Result<Number> read_number();
  Result<std::string> read_string();
  // The view lives until the next call on this reader.
  Result<std::string_view> read_string_view();

  Result<void> begin_object();
  // The next key, or none at the closing brace (which it consumes). The view lives
  // until the next call on this reader.
  Result<std::optional<std::string_view>> next_key();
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
  Error syntax(std::string_view what) const;
  void skip_ws();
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
