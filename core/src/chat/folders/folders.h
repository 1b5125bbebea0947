#pragma once
// The user's chat folders: the list as the service hands it out (whole, with a
// version it raises at every change), its loading and announcing, and the versioned
// writes with If-Match and their single retry after a 412.
//
// The chat state keeps the stored list as its record; this module is the one that
// reads and writes it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "json/json.h"
#include "model/folder_records.h"

namespace murmelo::core {

// A FolderList reply body; none when it does not read whole.
std::optional<FolderList> read_folder_list(std::string_view text);
// The stored list, read back from the state; none when none is stored.
std::optional<FolderList> stored_folder_list(const ChatState& state);
// Stores the list in the state and emits `folders` (the caller holds the lock).
void store_folder_list(ChatState& state, const ChatOutlet& out, const FolderList& list);

FolderList clone_folder_list(const FolderList& list);

// GET v1/me/folders, then apply_folder_list. Never retries.
Task<Result<void>> get_folders(ChatParts chat);
// Stores and announces the list unless the stored one has a greater version.
Task<void> apply_folder_list(ChatParts chat, FolderList list);

struct FolderCreate {
  FolderInput input;
};
struct FolderUpdate {
  Uuid id;
  FolderInput input;
};
struct FolderDelete {
  Uuid id;
};
struct FolderReorder {
  std::vector<Uuid> ids;
};
using FolderChange = std::variant<FolderCreate, FolderUpdate, FolderDelete, FolderReorder>;

// One versioned write: If-Match carries the version last received; a 412 stores the
// service's list and tries once more ("folders.changed" after a second 412). A
// success reloads the list.
Task<Result<void>> change_folders(ChatParts chat, FolderChange change);

// After a 412: the requested ids still in the list, in their order, then the list's
// other folders in its order.
std::vector<Uuid> adjust_reorder(const std::vector<Uuid>& requested, const FolderList& list);

}  // namespace murmelo::core
