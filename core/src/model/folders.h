/*
 * Declares three nested value records and, beside each, the json_record that ties its members to
 * JSON keys. A FolderList holds Folders, and a Folder holds one FolderInput whose keys are merged
 * into the folder's own object. Every key in the three records is declared required, and equality
 * compares member by member.
 */
#pragma once
// The user's chat folders as the service hands them out: the list whole, with the
// version the service raises at every change.

#include <cstdint>
#include <string>
#include <vector>

#include "json/json.h"

namespace murmelo::core {

struct FolderInput {
  std::string name;
  std::string icon;
  std::vector<std::string> include_types;
  std::vector<Uuid> include_spaces;
  std::vector<Uuid> include_chat_ids;
  std::vector<Uuid> exclude_chat_ids;
  // The initial false serves records built in code; it doesn't stand in for a missing key, since
  // the key is declared required below.
  bool exclude_muted = false;
  bool exclude_read = false;
  bool exclude_archived = false;
  friend bool operator==(const FolderInput&, const FolderInput&) = default;
};
// A new member of the struct takes part in the defaulted equality at once, but is neither read nor
// written until it is listed here too.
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
// The input's keys sit beside the folder's own, as in
// {"id":...,"position":0,"pinned_chat_ids":[],"name":"Work",...}, with no "input" key around them.
// The key names of both records must therefore stay distinct.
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

}  // namespace murmelo::core
