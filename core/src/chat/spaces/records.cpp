/*
 * Orders spaces for display and converts them and their request bodies to and from JSON.
 */
#include "chat/spaces/records.h"

#include <algorithm>

#include "api/send.h"
#include "text/ascii.h"

namespace murmelo::core {
namespace {

std::string lowered(std::string_view s) { return text::ascii_lower(s); }

}  // namespace

void sort_spaces(std::vector<Space>& spaces) {
  // Each name is lowered once here, not at every comparison. With the company space "Zoo" and the
  // others "beta" and "Alpha", the result is Zoo, Alpha, beta.
  std::vector<std::pair<std::string, Space>> keyed;
  keyed.reserve(spaces.size());
  for (auto& s : spaces) keyed.emplace_back(lowered(s.name), std::move(s));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.is_company != b.second.is_company) return a.second.is_company;
    return a.first < b.first;
  });
  spaces.clear();
  for (auto& [key, s] : keyed) spaces.push_back(std::move(s));
}

std::string write_space_reply(const Space& space) { return json::write_text(space); }

boost::json::value strip_json_nulls(boost::json::value value) {
  auto* object = value.if_object();
  if (!object) return value;
  // Rebuilt rather than erased in place: erasing may reorder the members.
  boost::json::object kept;
  // Only the top level is looked at: {"a":null,"b":{"c":null}} becomes {"b":{"c":null}}. Kept
  // values are moved out of the old object.
  for (auto& member : *object)
    if (!member.value().is_null()) kept.emplace(member.key(), std::move(member.value()));
  return kept;
}

Task<Result<Space>> send_decode_space(HttpRequest request) {
  co_return co_await send_json<Space>(std::move(request));
}

}  // namespace murmelo::core
