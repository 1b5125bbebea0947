/*
 * Gives each error kind a fixed name and joins an error's path and reason into one line.
 */
#include "json/error.h"

namespace murmelo::json {

std::string_view to_string(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::syntax: return "syntax";
    case ErrorKind::trailing: return "trailing";
    case ErrorKind::too_deep: return "too_deep";
    case ErrorKind::too_large: return "too_large";
    case ErrorKind::invalid_type: return "invalid_type";
    case ErrorKind::invalid_value: return "invalid_value";
    case ErrorKind::out_of_range: return "out_of_range";
    case ErrorKind::invalid_length: return "invalid_length";
    case ErrorKind::missing_field: return "missing_field";
    case ErrorKind::duplicate_field: return "duplicate_field";
    case ErrorKind::unknown_variant: return "unknown_variant";
  }
  // Reached only by a number cast to ErrorKind that matches no case; without a default label,
  // compilers can warn about a kind left out above.
  return "unknown";
}

std::string Error::describe() const {
  if (path.empty()) return reason;
  std::string out = path;
  out += ": ";
  out += reason;
  return out;
}

}  // namespace murmelo::json
