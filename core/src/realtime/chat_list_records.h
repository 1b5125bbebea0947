#pragma once
// Data of the realtime events that change the chat list, a chat's history or the own
// account, and the two encryption notices whose data never fails a frame.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace murmelo::core {

using json::Uuid;

struct UsernameChange {
  Uuid user_id;
  std::string username;
  std::string previous_username;
  bool by_admin = false;
  std::optional<std::string> username_changeable_at;
  bool username_locked = false;
  friend bool operator==(const UsernameChange&, const UsernameChange&) = default;
};
constexpr auto json_record(json::Tag<UsernameChange>) {
  using D = UsernameChange;
  return json::record("UsernameChange", json::required("user_id", &D::user_id),
                      json::required("username", &D::username),
                      json::required("previous_username", &D::previous_username),
                      json::defaulted("by_admin", &D::by_admin),
                      json::optional("username_changeable_at", &D::username_changeable_at),
                      json::defaulted("username_locked", &D::username_locked));
}

// The version of the account's folder list after a change.
struct FoldersData {
  std::int64_t version = 0;
  friend bool operator==(const FoldersData&, const FoldersData&) = default;
};
constexpr auto json_record(json::Tag<FoldersData>) {
  return json::record("FoldersData", json::required("version", &FoldersData::version));
}

struct MessagesHiddenData {
  Uuid conversation_id;
  std::vector<Uuid> message_ids;
  friend bool operator==(const MessagesHiddenData&, const MessagesHiddenData&) = default;
};
constexpr auto json_record(json::Tag<MessagesHiddenData>) {
  return json::record("MessagesHiddenData",
                      json::required("conversation_id", &MessagesHiddenData::conversation_id),
                      json::required("message_ids", &MessagesHiddenData::message_ids));
}

struct ConversationClearedData {
  Uuid conversation_id;
  std::int64_t cleared_seq = 0;
  Uuid by_user_id;
  bool for_everyone = false;  // false: cleared for `by_user_id` only
  friend bool operator==(const ConversationClearedData&, const ConversationClearedData&) = default;
};
constexpr auto json_record(json::Tag<ConversationClearedData>) {
  using D = ConversationClearedData;
  return json::record("ConversationClearedData", json::required("conversation_id", &D::conversation_id),
                      json::required("cleared_seq", &D::cleared_seq),
                      json::required("by_user_id", &D::by_user_id),
                      json::defaulted("for_everyone", &D::for_everyone));
}

struct SpaceData {
  Uuid space_id;
  bool removed = false;
  friend bool operator==(const SpaceData&, const SpaceData&) = default;
};
constexpr auto json_record(json::Tag<SpaceData>) {
  return json::record("SpaceData", json::required("space_id", &SpaceData::space_id),
                      json::defaulted("removed", &SpaceData::removed));
}

// Every field optional: data that does not read gives the empty record instead.
struct E2eItemData {
  std::optional<Uuid> conversation_id;
  std::optional<std::int64_t> seq;
  friend bool operator==(const E2eItemData&, const E2eItemData&) = default;
};
constexpr auto json_record(json::Tag<E2eItemData>) {
  return json::record("E2eItemData", json::optional("conversation_id", &E2eItemData::conversation_id),
                      json::optional("seq", &E2eItemData::seq));
}

struct E2eDeviceData {
  std::optional<Uuid> device_id;
  friend bool operator==(const E2eDeviceData&, const E2eDeviceData&) = default;
};
constexpr auto json_record(json::Tag<E2eDeviceData>) {
  return json::record("E2eDeviceData", json::optional("device_id", &E2eDeviceData::device_id));
}

}  // namespace murmelo::core
