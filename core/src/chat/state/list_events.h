#pragma once
// The panels' lists the chat state holds (folders, own stickers, contacts, blocked
// people, spaces) as the events that carry them: each record written as the JSON the
// user interface reads.

#include <optional>
#include <string>
#include <vector>

#include "events/chat_event.h"
#include "model/folder_records.h"
#include "model/people.h"
#include "model/space_records.h"
#include "model/stickers.h"

namespace murmelo::core {

events::Folders folders_event(const FolderList& list);
events::Stickers stickers_event(const MyStickers& mine);
events::Contacts contacts_event(const std::vector<Contact>& list);
events::Blocks blocks_event(const std::vector<BlockedPerson>& list);
events::Spaces spaces_event(const std::vector<Space>& list);

// A held list as one JSON array, or "null" when none has been loaded.
std::string list_json(const std::optional<std::vector<Contact>>& list);
std::string list_json(const std::optional<std::vector<BlockedPerson>>& list);

}  // namespace murmelo::core
