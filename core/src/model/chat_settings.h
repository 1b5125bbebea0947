#pragma once
// The user's own settings for one chat, and the typed but unsent text of a message box.

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.h"

namespace murmelo::core {

using json::Uuid;

// "9999-12-31T23:59:59Z" in muted_until is a mute without an end; times stay text.
struct ChatSettings {
  std::optional<std::string> muted_until;
  std::string sound = "default";
  bool mention_alerts = true;
  std::optional<std::string> pinned_at;
  std::optional<std::int32_t> pinned_position;  // pinned exactly when present
  std::optional<std::string> archived_at;
  bool marked_unread = false;
  friend bool operator==(const ChatSettings&, const ChatSettings&) = default;
};
constexpr auto json_record(json::Tag<ChatSettings>) {
  return json::record("ChatSettings", json::optional("muted_until", &ChatSettings::muted_until),
                      json::required("sound", &ChatSettings::sound),
                      json::required("mention_alerts", &ChatSettings::mention_alerts),
                      json::optional("pinned_at", &ChatSettings::pinned_at),
                      json::optional("pinned_position", &ChatSettings::pinned_position),
                      json::optional("archived_at", &ChatSettings::archived_at),
                      json::defaulted("marked_unread", &ChatSettings::marked_unread));
}

// What a summary without settings takes; never used to fill single missing keys.
inline ChatSettings default_chat_settings() { return ChatSettings{}; }

struct Draft {
  std::optional<Uuid> thread_root_id;  // none: the chat's own message box
  std::string text;
  std::optional<Uuid> reply_to_id;
  std::optional<std::string> reply_quote;
  std::string updated_at;
  friend bool operator==(const Draft&, const Draft&) = default;
};
constexpr auto json_record(json::Tag<Draft>) {
  return json::record("Draft", json::optional("thread_root_id", &Draft::thread_root_id),
                      json::required("text", &Draft::text),
                      json::optional("reply_to_id", &Draft::reply_to_id),
                      json::optional("reply_quote", &Draft::reply_quote),
                      json::required("updated_at", &Draft::updated_at));
}

}  // namespace murmelo::core
