/*
 * Writes lists of people as JSON, one serialized object per entry, and joins such objects into an
 * array without parsing them again.
 */
#include "chat/people/records.h"

namespace murmelo::core {
namespace {

template <class T>
std::vector<events::RecordJson> each_json(const std::vector<T>& list) {
  std::vector<events::RecordJson> out;
  out.reserve(list.size());
  for (const auto& entry : list) out.push_back({json::write_text(entry)});
  return out;
}

}  // namespace

std::vector<events::RecordJson> blocked_people_json(const std::vector<BlockedPerson>& list) { return each_json(list); }
std::vector<events::RecordJson> contacts_json(const std::vector<Contact>& list) { return each_json(list); }

// An empty list gives "[]", which stays distinct from the "null" of no list; entries are pasted in
// as they are, so each must already be valid JSON.
std::string held_list_json(const std::optional<std::vector<events::RecordJson>>& list) {
  if (!list) return "null";
  std::string out = "[";
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i) out += ',';
    out += (*list)[i].json;
  }
  return out + "]";
}

}  // namespace murmelo::core
