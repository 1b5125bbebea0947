#pragma once
// The realtime frames the service sends, one writer per event name, each as the text
// of one WebSocket message {"type": name, "data": ...}. The model's own fan-out uses
// these, and tests send them through `Service::send_raw_frame` for events the model
// does not raise by itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "fake_service/state.h"

namespace vy::testing::fake {

using Ids = std::vector<std::string>;

std::string hello_frame(const std::string& user_id, const std::string& session_id, std::int64_t edit_window_seconds,
                        const Ids& online_user_ids);
// `message` as message_json writes it.
std::string message_created_frame(boost::json::object message);
std::string message_updated_frame(boost::json::object message);

// A chat change; a last message left out says nothing about it, a null one clears it.
struct ConversationChange {
  std::string conversation_id;
  bool removed = false;
  bool deleted = false;
  std::optional<boost::json::value> last_message;
  std::optional<boost::json::value> last_message_at;
};
std::string conversation_updated_frame(const ConversationChange& change);
std::string conversation_read_frame(const std::string& conversation_id, const std::string& user_id, std::int64_t seq);
// An action left out reads as typing.
std::string typing_frame(const std::string& conversation_id, const std::string& user_id,
                         const std::optional<std::string>& action);
std::string presence_frame(const std::string& user_id, bool online, const std::optional<std::string>& last_seen_at,
                           const std::optional<std::string>& last_seen);
std::string attachment_updated_frame(const Attachment& attachment);
std::string conversation_settings_frame(const std::string& conversation_id, const ChatSettings& settings);
// `draft` none: the draft was cleared.
std::string draft_updated_frame(const std::string& conversation_id, const std::optional<std::string>& thread_root_id,
                                const std::optional<Draft>& draft, const std::string& session_id);
std::string thread_read_frame(const std::string& conversation_id, const std::string& root_id, std::int64_t seq);
std::string thread_follow_frame(const std::string& conversation_id, const std::string& root_id, bool following);
std::string policy_updated_frame(const Policy& policy);
std::string limits_updated_frame(const UploadLimits& limits, std::optional<std::int64_t> edit_window_seconds,
                                 std::optional<std::int64_t> large_chat_threshold);
// `user` as user_json writes it.
std::string user_updated_frame(boost::json::object user);
std::string username_changed_frame(const std::string& user_id, const std::string& username,
                                   const std::string& previous_username, bool by_admin,
                                   const std::optional<std::string>& username_changeable_at, bool username_locked);
std::string scheduled_updated_frame(const ScheduledMessage& message);
std::string folders_updated_frame(std::int64_t version);
std::string messages_hidden_frame(const std::string& conversation_id, const Ids& message_ids);
std::string conversation_cleared_frame(const std::string& conversation_id, std::int64_t cleared_seq,
                                       const std::string& by_user_id, bool for_everyone);
std::string stickers_changed_frame();
std::string contacts_updated_frame();
std::string blocks_updated_frame();
std::string space_updated_frame(const std::string& space_id, bool removed);
std::string e2e_item_frame(const std::string& conversation_id, std::int64_t seq);
std::string e2e_welcome_frame(const std::string& conversation_id);
std::string e2e_keypackages_low_frame();
std::string e2e_device_removed_frame(const std::string& device_id);
std::string e2e_device_added_frame(const std::string& device_id);
std::string call_incoming_frame(const Call& call);
std::string call_updated_frame(const Call& call, const std::optional<std::string>& reason,
                               const std::optional<std::string>& device_id);
std::string call_ended_frame(const Call& call);

// What a group call event says about one member.
struct GroupCallChange {
  bool ring = false;
  std::optional<std::string> reason;  // joined, connected, left, declined, ring_ended, muted, removed
  std::optional<std::string> user_id;
  std::optional<std::string> device_id;
  std::optional<std::string> by;
  std::vector<std::string> sources;  // microphone, camera, screen_share
};
std::string group_call_started_frame(const Call& call, const GroupCallChange& change);
std::string group_call_updated_frame(const Call& call, const GroupCallChange& change);
std::string group_call_ended_frame(const Call& call);

}  // namespace vy::testing::fake
