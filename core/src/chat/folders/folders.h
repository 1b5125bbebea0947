#pragma once
// The user's chat folders: the list as the service hands it out (whole, with a
// version it raises at every change), its loading and announcing, and the versioned
// writes with If-Match and their single retry after a 412.
//
// The chat state keeps the stored list as the JSON the `folders` event carries (other
// features send it on as it stands); this module is the one that reads and writes it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "json/json.h"

namespace murmelo::core {

struct FolderInput {
  std::string name;
  std::string icon;
  std::vector<std::string> include_types;
  std::vector<Uuid> include_spaces;
  std::vector<Uuid> include_chat_ids;
  std::vector<Uuid> exclude_chat_ids;
  bool exclude_muted = false;
  bool exclude_read = false;
  bool exclude_archived = false;
  friend bool operator==(const FolderInput&, const FolderInput&) = default;
};
constexpr auto json_record(json::Tag<FolderInput>) {
  using F = FolderInput;
  return json::record("FolderInput", json::required("name", &F::name), json::required("icon", &F::icon),
                      json::required("include_types", &F::include_types),
                      json::required("include_spaces", &F::include_spaces),
                      json::required("include_chat_ids", &F::include_chat_ids),
                      json::required("exclude_chat_ids", &F::exclude_chat_ids),
                      json::required("exclude_muted", &F::exclude_muted),
                      json::required("exclude_read", &F::exclude_read),
                      json::required("exclude_archived", &F::exclude_archived));
}

struct Folder {
  Uuid id;
  std::int32_t position = 0;
  std::vector<Uuid> pinned_chat_ids;
  FolderInput input;
  friend bool operator==(const Folder&, const Folder&) = default;
};
constexpr auto json_record(json::Tag<Folder>) {
  return json::record("Folder", json::required("id", &Folder::id), json::required("position", &Folder::position),
                      json::required("pinned_chat_ids", &Folder::pinned_chat_ids),
                      json::flattened(&Folder::input));
}

struct FolderList {
  std::int64_t version = 0;
  std::vector<Folder> folders;  // the service's order
  friend bool operator==(const FolderList&, const FolderList&) = default;
};
constexpr auto json_record(json::Tag<FolderList>) {
  return json::record("FolderList", json::required("version", &FolderList::version),
                      json::required("folders", &FolderList::folders));
}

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
