/*
 * Gives the words for error messages: the name of a value's kind, and the path to it, such as
 * items[2].name.
 */
#include "json/source.h"

#include <fmt/format.h>

namespace murmelo::json {

std::string_view to_string(Kind kind) {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return "boolean";
    case Kind::number: return "number";
    case Kind::string: return "string";
    case Kind::array: return "array";
    case Kind::object: return "object";
  }
  // Reached only by a Kind outside the enumerators.
  return "value";
}

std::string Path::text() const {
  std::string out;
  for (std::size_t i = 0; i < depth_; ++i) {
    const Level& l = at(i);
    if (l.first) break;  // nothing inside this container reached yet
    if (l.array) {
      out += fmt::format("[{}]", l.index);
    } else {
      // No dot before the first key; an index never takes one.
      if (!out.empty()) out += '.';
      out += l.key;
    }
  }
  return out;
}

}  // namespace murmelo::json
