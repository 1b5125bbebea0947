#pragma once
// Data of the realtime events about one chat, one thread or one user: the greeting of
// a connection, typing, presence, chat changes, read marks, settings, drafts and
// threads. Read from a frame's parsed `data` by the stored/realtime rules (object or
// array form, enumerations as a text or a one-key object).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/chat_settings.h"
#include "model/message.h"
#include "model/users.h"

namespace murmelo::core {

// The first event of every connection.
struct Hello {
  Uuid user_id;
  Uuid session_id;  // compared with a draft event's session to tell own saves apart
  std::int64_t edit_window_seconds = 0;
  std::vector<Uuid> online_user_ids;
  friend bool operator==(const Hello&, const Hello&) = default;
};
constexpr auto json_record(json::Tag<Hello>) {
  return json::record("Hello", json::required("user_id", &Hello::user_id),
                      json::required("session_id", &Hello::session_id),
                      json::required("edit_window_seconds", &Hello::edit_window_seconds),
                      json::defaulted("online_user_ids", &Hello::online_user_ids));
}

// Any text outside the four reads as `other`; it never fails.
enum class TypingAction { typing, recording_voice, uploading, cancel, other };
constexpr auto json_enum(json::Tag<TypingAction>) {
  return json::enumeration<TypingAction>("TypingAction", {{TypingAction::typing, "typing"},
                                                          {TypingAction::recording_voice, "recording_voice"},
                                                          {TypingAction::uploading, "uploading"},
                                                          {TypingAction::cancel, "cancel"},
                                                          {TypingAction::other, "other"}})
      .with_catch_all(TypingAction::other);
}

struct TypingData {
  Uuid conversation_id;
  Uuid user_id;
  TypingAction action = TypingAction::typing;  // absent: typing; null fails
  friend bool operator==(const TypingData&, const TypingData&) = default;
};
constexpr auto json_record(json::Tag<TypingData>) {
  return json::record("TypingData", json::required("conversation_id", &TypingData::conversation_id),
                      json::required("user_id", &TypingData::user_id),
                      json::defaulted("action", &TypingData::action));
}

struct PresenceData {
  Uuid user_id;
  bool online = false;
  std::optional<std::string> last_seen_at;
  std::optional<LastSeen> last_seen;
  friend bool operator==(const PresenceData&, const PresenceData&) = default;
};
constexpr auto json_record(json::Tag<PresenceData>) {
  return json::record("PresenceData", json::required("user_id", &PresenceData::user_id),
                      json::required("online", &PresenceData::online),
                      json::optional("last_seen_at", &PresenceData::last_seen_at),
                      json::optional("last_seen", &PresenceData::last_seen));
}

// A chat changed. `removed` wins over the rest; `deleted` matters only with it. An
// absent `last_message` asks for a reload of the chat list, a null one clears it.
struct ConversationUpdatedData {
  Uuid conversation_id;
  bool removed = false;
  bool deleted = false;
  json::Tristate<Message> last_message;
  json::Tristate<std::string> last_message_at;
  friend bool operator==(const ConversationUpdatedData&, const ConversationUpdatedData&) = default;
};
constexpr auto json_record(json::Tag<ConversationUpdatedData>) {
  using D = ConversationUpdatedData;
  return json::record("ConversationUpdatedData", json::required("conversation_id", &D::conversation_id),
                      json::defaulted("removed", &D::removed), json::defaulted("deleted", &D::deleted),
                      json::tristate("last_message", &D::last_message),
                      json::tristate("last_message_at", &D::last_message_at));
}

struct ConversationReadData {
  Uuid conversation_id;
  Uuid user_id;
  std::int64_t seq = 0;
  friend bool operator==(const ConversationReadData&, const ConversationReadData&) = default;
};
constexpr auto json_record(json::Tag<ConversationReadData>) {
  using D = ConversationReadData;
  return json::record("ConversationReadData", json::required("conversation_id", &D::conversation_id),
                      json::required("user_id", &D::user_id), json::required("seq", &D::seq));
}

struct SettingsData {
  Uuid conversation_id;
  ChatSettings settings;
  friend bool operator==(const SettingsData&, const SettingsData&) = default;
};
constexpr auto json_record(json::Tag<SettingsData>) {
  return json::record("SettingsData", json::required("conversation_id", &SettingsData::conversation_id),
                      json::required("settings", &SettingsData::settings));
}

// A draft saved or cleared (`draft` none) through the realtime session `session_id`.
struct DraftData {
  Uuid conversation_id;
  std::optional<Uuid> thread_root_id;  // none: the chat's own draft
  std::optional<Draft> draft;
  Uuid session_id;
  friend bool operator==(const DraftData&, const DraftData&) = default;
};
constexpr auto json_record(json::Tag<DraftData>) {
  return json::record("DraftData", json::required("conversation_id", &DraftData::conversation_id),
                      json::optional("thread_root_id", &DraftData::thread_root_id),
                      json::optional("draft", &DraftData::draft),
                      json::required("session_id", &DraftData::session_id));
}

struct ThreadReadData {
  Uuid conversation_id;
  Uuid root_id;
  std::int64_t seq = 0;
  friend bool operator==(const ThreadReadData&, const ThreadReadData&) = default;
};
constexpr auto json_record(json::Tag<ThreadReadData>) {
  return json::record("ThreadReadData", json::required("conversation_id", &ThreadReadData::conversation_id),
                      json::required("root_id", &ThreadReadData::root_id),
                      json::required("seq", &ThreadReadData::seq));
}

struct ThreadFollowData {
  Uuid conversation_id;
  Uuid root_id;
  bool following = false;
  friend bool operator==(const ThreadFollowData&, const ThreadFollowData&) = default;
};
constexpr auto json_record(json::Tag<ThreadFollowData>) {
  return json::record("ThreadFollowData", json::required("conversation_id", &ThreadFollowData::conversation_id),
                      json::required("root_id", &ThreadFollowData::root_id),
                      json::required("following", &ThreadFollowData::following));
}

}  // namespace murmelo::core
