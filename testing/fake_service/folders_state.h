#pragma once
// A user's chat folders as the service keeps them: the list and its version, which
// every change raises (writes name the version they were made against).

#include <cstdint>
#include <string>
#include <vector>

namespace vy::testing::fake {

struct Folder {
  std::string id;
  std::int32_t position = 0;
  std::vector<std::string> pinned_chat_ids;
  std::string name;
  std::string icon = "folder";
  std::vector<std::string> include_types;
  std::vector<std::string> include_spaces;
  std::vector<std::string> include_chat_ids;
  std::vector<std::string> exclude_chat_ids;
  bool exclude_muted = false;
  bool exclude_read = false;
  bool exclude_archived = false;
};

struct FolderSet {
  std::int64_t version = 0;
  std::vector<Folder> folders;
};

}  // namespace vy::testing::fake
