#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace murmelo::json {

// What went wrong while reading JSON. Callers map every kind to their own dotted
// code; the reason is for logs and never holds secret input.
enum class ErrorKind : std::uint8_t {
  syntax,           // not well-formed JSON text (incl. bad UTF-8, lone surrogates)
  trailing,         // something other than white space after the value
  too_deep,         // nesting past the depth limit
  too_large,        // input past the size limit
  invalid_type,     // a value of the wrong JSON kind
  invalid_value,    // right kind, unacceptable content (bad UUID, bad base64)
  out_of_range,     // an integer outside its field's width
  invalid_length,   // an array form with too few or too many elements
  missing_field,    // a required key absent
  duplicate_field,  // a known key given twice in one object of text
  unknown_variant,  // an enumeration text outside the set
};

std::string_view to_string(ErrorKind kind);

struct Error {
  ErrorKind kind{};
  std::string path;    // where: "conversations[3].id"; empty for the root value
  std::string reason;  // what: "missing field `id`"

  // "conversations[3].id: missing field `id`", or the reason alone at the root.
  [[nodiscard]] std::string describe() const;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace murmelo::json
