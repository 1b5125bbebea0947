/*
 * Parses a whole text into a value tree, with a size limit of its own.
 */
#include "json/json.h"

#include <fmt/format.h>

#include "result/try.h"

namespace murmelo::json {

Result<boost::json::value> parse(std::string_view text, const Limits& limits) {
  // Checked before any parsing; a text of exactly the limit still passes.
  if (text.size() > limits.max_tree_bytes) {
    return std::unexpected(Error{ErrorKind::too_large, {},
                                 fmt::format("input of {} bytes is over the limit of {} for a parsed value",
                                             text.size(), limits.max_tree_bytes)});
  }
  TextReader src(text, Rules::stored, limits);
  auto v = src.read_any();
  if (!v) return std::unexpected(std::move(v.error()));
  // Without this, "1 2" would be accepted as 1.
  VY_TRY_VOID(src.finish());
  return v;
}

}  // namespace murmelo::json
