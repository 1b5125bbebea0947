/*
 * Writes the lists the chat state holds as JSON text through json::write_text: folders and own
 * stickers as one record for the whole, contacts, blocked people and spaces as one record per
 * entry.
 */
#include "chat/state/list_events.h"

namespace murmelo::core {
namespace {

template <class T>
std::vector<events::RecordJson> each_json(const std::vector<T>& list) {
  std::vector<events::RecordJson> out;
  out.reserve(list.size());
  for (const auto& entry : list) out.push_back({json::write_text(entry)});
  return out;
}

// Joins the entries by hand: a and b give "[a,b]". An empty list gives "[]", which keeps it apart
// from one not loaded.
template <class T>
std::string array_json(const std::optional<std::vector<T>>& list) {
  if (!list) return "null";
  std::string out = "[";
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i) out += ',';
    out += json::write_text((*list)[i]);
  }
  return out + "]";
}

}  // namespace

events::Folders folders_event(const FolderList& list) { return {{json::write_text(list)}}; }
events::Stickers stickers_event(const MyStickers& mine) { return {{json::write_text(mine)}}; }
events::Contacts contacts_event(const std::vector<Contact>& list) { return {each_json(list)}; }
events::Blocks blocks_event(const std::vector<BlockedPerson>& list) { return {each_json(list)}; }
events::Spaces spaces_event(const std::vector<Space>& list) { return {each_json(list)}; }

std::string list_json(const std::optional<std::vector<Contact>>& list) { return array_json(list); }
std::string list_json(const std::optional<std::vector<BlockedPerson>>& list) { return array_json(list); }

}  // namespace murmelo::core
