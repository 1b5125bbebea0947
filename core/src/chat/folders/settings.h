#pragma once
// The user's own settings of one chat: muting, its sound and mention alerts, the
// unread mark and the archive. The local copy changes only with what the service
// answered, through apply_chat_settings (also the realtime side's way in).

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <variant>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "model/chat_settings.h"

namespace murmelo::core {

struct MuteChange {
  std::optional<std::string> until;  // none unmutes
};
struct SoundChange {
  std::string name;
};
struct MentionAlertsChange {
  bool on = false;
};
using ChatSettingsChange = std::variant<MuteChange, SoundChange, MentionAlertsChange>;

// The `change` argument, tagged by "kind"; none when it does not read.
std::optional<ChatSettingsChange> read_chat_settings_change(const boost::json::value& value);
// The request body: the chat's current settings with the change applied, all four keys
// in their order ("pinned" only says whether the chat is pinned; it never changes here).
std::string chat_settings_update_json(const ChatSettings& current, const ChatSettingsChange& change);

// Sends and reads the answer as exactly one ChatSettings object.
Task<Result<ChatSettings>> send_decode_chat_settings(HttpRequest request);

// Puts the settings into the chat's summary (muted worked out again) and emits
// `conversation` under the lock; a chat not in the list is left alone.
Task<void> apply_chat_settings(ChatParts chat, const Uuid& conversation_id, ChatSettings settings);

// PUT v1/conversations/{id}/settings. "client.config" for a chat not in the list.
Task<Result<void>> change_chat_settings(ChatParts chat, const Uuid& conversation_id, const ChatSettingsChange& change);
// PUT v1/conversations/{id}/unread {"unread": flag}.
Task<Result<void>> mark_chat_unread(ChatParts chat, const Uuid& conversation_id, bool unread);
// POST (on) or DELETE (off) v1/conversations/{id}/archive.
Task<Result<void>> set_chat_archived(ChatParts chat, const Uuid& conversation_id, bool on);

}  // namespace murmelo::core
