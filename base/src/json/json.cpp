#include "json/json.h"

namespace murmelo::json {

Result<boost::json::value> parse(std::string_view text, const Limits& limits) {
  TextReader src(text, Rules::stored, limits);
  auto v = src.read_any();
  if (!v) return std::unexpected(std::move(v.error()));
  if (auto r = src.finish(); !r) return std::unexpected(std::move(r.error()));
  return v;
}

}  // namespace murmelo::json
