/*
 * Turns the model's values into the text of the realtime events, one builder per event name. Each
 * builder fills a JSON object, or takes a finished one, and ends in frame_text, which gets the
 * event's name and the data. Records such as calls, attachments, settings and drafts are written
 * by their own *_json functions, so an event shows them as those functions do. Optional values
 * come in two styles, which a client can tell apart: some keys are left out when there is no
 * value, others are written every time through opt or opt_int. Nothing is kept between calls, so
 * the builders need no order.
 */
#include "fake_service/realtime_frames.h"

#include "fake_service/records.h"

namespace vy::testing::fake {

namespace json = boost::json;

namespace {

// Common body of the started and updated events, which differ only in `type`; the ended event
// builds its own smaller object.
std::string group_call_frame(std::string_view type, const Call& call, const GroupCallChange& change) {
  json::object o;
  // The call sits under a key of its own here because facts about one member stand beside it;
  // call.incoming and call.ended send the call itself as the data.
  o["call"] = call_json(call);
  o["ring"] = change.ring;
  // The count comes from the call, not from the change, so it is whatever the call holds when the
  // frame is built: callers update the call first.
  o["joined_count"] = call.joined_count;
  // From here on the keys are written even when the change leaves the value out, so a change that
  // only sets `ring` still yields reason, user_id, device_id and by.
  o["reason"] = opt(change.reason);
  o["user_id"] = opt(change.user_id);
  o["device_id"] = opt(change.device_id);
  o["by"] = opt(change.by);
  o["sources"] = string_array(change.sources);
  // Moved, as the object is not used again and a copy would duplicate the whole tree.
  return frame_text(type, std::move(o));
}

}  // namespace

std::string hello_frame(const std::string& user_id, const std::string& session_id, std::int64_t edit_window_seconds,
                        const Ids& online_user_ids) {
  json::object o;
  o["user_id"] = user_id;
  o["session_id"] = session_id;
  o["edit_window_seconds"] = edit_window_seconds;
  o["online_user_ids"] = string_array(online_user_ids);
  return frame_text("hello", std::move(o));
}

// The message itself is the data, not nested under a key. It is taken by value and moved on, so a
// caller that moves its object in pays for no deep copy.
std::string message_created_frame(json::object message) { return frame_text("message.created", std::move(message)); }
std::string message_updated_frame(json::object message) { return frame_text("message.updated", std::move(message)); }

// Only what changed is written beside the id: a change with just `removed` set gives
// {"conversation_id": ..., "removed": true} and no other key.
std::string conversation_updated_frame(const ConversationChange& change) {
  json::object o;
  o["conversation_id"] = change.conversation_id;
  // Both flags are told by presence: false leaves the key out, so this event never carries
  // "removed": false.
  if (change.removed) o["removed"] = true;
  if (change.deleted) o["deleted"] = true;
  // This tests the optional, not the JSON value in it. An optional holding a JSON null passes and
  // writes null, which is how a last message gets cleared; an empty optional writes no key.
  if (change.last_message) o["last_message"] = *change.last_message;
  if (change.last_message_at) o["last_message_at"] = *change.last_message_at;
  return frame_text("conversation.updated", std::move(o));
}

std::string conversation_read_frame(const std::string& conversation_id, const std::string& user_id, std::int64_t seq) {
  json::object o;
  o["conversation_id"] = conversation_id;
  o["user_id"] = user_id;
  o["seq"] = seq;
  return frame_text("conversation.read", std::move(o));
}

std::string typing_frame(const std::string& conversation_id, const std::string& user_id,
                         const std::optional<std::string>& action) {
  json::object o;
  o["conversation_id"] = conversation_id;
  o["user_id"] = user_id;
  if (action) o["action"] = *action;
  return frame_text("typing", std::move(o));
}

// The two last-seen values are independent of each other and of `online`: whichever the caller
// passes is written, and nothing here drops them for a user who is online.
std::string presence_frame(const std::string& user_id, bool online, const std::optional<std::string>& last_seen_at,
                           const std::optional<std::string>& last_seen) {
  json::object o;
  o["user_id"] = user_id;
  o["online"] = online;
  if (last_seen_at) o["last_seen_at"] = *last_seen_at;
  if (last_seen) o["last_seen"] = *last_seen;
  return frame_text("presence", std::move(o));
}

std::string attachment_updated_frame(const Attachment& attachment) {
  return frame_text("attachment.updated", attachment_json(attachment));
}

std::string conversation_settings_frame(const std::string& conversation_id, const ChatSettings& settings) {
  json::object o;
  o["conversation_id"] = conversation_id;
  o["settings"] = settings_json(settings);
  return frame_text("conversation.settings", std::move(o));
}

std::string draft_updated_frame(const std::string& conversation_id, const std::optional<std::string>& thread_root_id,
                                const std::optional<Draft>& draft, const std::string& session_id) {
  json::object o;
  o["conversation_id"] = conversation_id;
  // The key is written for a draft outside a thread too, unlike the optional keys of typing and
  // presence.
  o["thread_root_id"] = opt(thread_root_id);
  // Both branches are wrapped in json::value because the conditional operator needs one common
  // type. A cleared draft thus becomes an explicit null under "draft", not a missing key.
  o["draft"] = draft ? json::value(draft_json(*draft)) : json::value(nullptr);
  o["session_id"] = session_id;
  return frame_text("draft.updated", std::move(o));
}

// Names no user, unlike conversation.read, so the frame alone does not tell whose reading position
// moved.
std::string thread_read_frame(const std::string& conversation_id, const std::string& root_id, std::int64_t seq) {
  json::object o;
  o["conversation_id"] = conversation_id;
  o["root_id"] = root_id;
  o["seq"] = seq;
  return frame_text("thread.read", std::move(o));
}

// One event name serves both directions; `following` tells a follow from an unfollow.
std::string thread_follow_frame(const std::string& conversation_id, const std::string& root_id, bool following) {
  json::object o;
  o["conversation_id"] = conversation_id;
  o["root_id"] = root_id;
  o["following"] = following;
  return frame_text("thread.follow", std::move(o));
}

std::string policy_updated_frame(const Policy& policy) { return frame_text("policy.updated", policy_json(policy)); }

std::string limits_updated_frame(const UploadLimits& limits, std::optional<std::int64_t> edit_window_seconds,
                                 std::optional<std::int64_t> large_chat_threshold) {
  // The upload limits and the two extra numbers share one flat object. Assigning through
  // operator[] replaces a key that is already there, so a limit of the same name would be
  // overwritten.
  json::object o = upload_limits_json(limits);
  o["edit_window_seconds"] = opt_int(edit_window_seconds);
  o["large_chat_threshold"] = opt_int(large_chat_threshold);
  return frame_text("limits.updated", std::move(o));
}

std::string user_updated_frame(json::object user) { return frame_text("user.updated", std::move(user)); }

// Carries the old and the new name together, so a receiver can match either one without having
// kept the earlier name.
std::string username_changed_frame(const std::string& user_id, const std::string& username,
                                   const std::string& previous_username, bool by_admin,
                                   const std::optional<std::string>& username_changeable_at, bool username_locked) {
  json::object o;
  o["user_id"] = user_id;
  o["username"] = username;
  o["previous_username"] = previous_username;
  o["by_admin"] = by_admin;
  o["username_changeable_at"] = opt(username_changeable_at);
  o["username_locked"] = username_locked;
  return frame_text("username.changed", std::move(o));
}

std::string scheduled_updated_frame(const ScheduledMessage& message) {
  return frame_text("scheduled.updated", scheduled_json(message));
}

// Only the version number travels, not the folders, so a receiver that wants their content has to
// get it elsewhere.
std::string folders_updated_frame(std::int64_t version) {
  json::object o;
  o["version"] = version;
  return frame_text("folders.updated", std::move(o));
}

std::string messages_hidden_frame(const std::string& conversation_id, const Ids& message_ids) {
  json::object o;
  o["conversation_id"] = conversation_id;
  o["message_ids"] = string_array(message_ids);
  return frame_text("messages.hidden", std::move(o));
}

// The cleared messages are not listed: `cleared_seq` stands for them, where messages.hidden names
// each id.
std::string conversation_cleared_frame(const std::string& conversation_id, std::int64_t cleared_seq,
                                       const std::string& by_user_id, bool for_everyone) {
  json::object o;
  o["conversation_id"] = conversation_id;
  o["cleared_seq"] = cleared_seq;
  o["by_user_id"] = by_user_id;
  o["for_everyone"] = for_everyone;
  return frame_text("conversation.cleared", std::move(o));
}

// Notices without data; the service sends an empty object.
std::string stickers_changed_frame() { return frame_text("stickers.changed", json::object{}); }
std::string contacts_updated_frame() { return frame_text("contacts.updated", json::object{}); }
std::string blocks_updated_frame() { return frame_text("blocks.updated", json::object{}); }
std::string e2e_keypackages_low_frame() { return frame_text("e2e.keypackages.low", json::object{}); }

// `removed` is written as true or false each time, while conversation.updated leaves out a false
// one.
std::string space_updated_frame(const std::string& space_id, bool removed) {
  json::object o;
  o["space_id"] = space_id;
  o["removed"] = removed;
  return frame_text("space.updated", std::move(o));
}

// Names the item by chat and sequence number only; its content is not part of the frame.
std::string e2e_item_frame(const std::string& conversation_id, std::int64_t seq) {
  json::object o;
  o["conversation_id"] = conversation_id;
  o["seq"] = seq;
  return frame_text("e2e.item", std::move(o));
}

// The client fetches its welcomes itself; the data only names the chat.
std::string e2e_welcome_frame(const std::string& conversation_id) {
  json::object o;
  o["conversation_id"] = conversation_id;
  return frame_text("e2e.welcome", std::move(o));
}

std::string e2e_device_removed_frame(const std::string& device_id) {
  json::object o;
  o["device_id"] = device_id;
  return frame_text("e2e.device.removed", std::move(o));
}

std::string e2e_device_added_frame(const std::string& device_id) {
  json::object o;
  o["device_id"] = device_id;
  return frame_text("e2e.device.added", std::move(o));
}

std::string call_incoming_frame(const Call& call) { return frame_text("call.incoming", call_json(call)); }

// The call is nested, as in the group events, to make room for the reason and the device. Both
// keys are there even without a value.
std::string call_updated_frame(const Call& call, const std::optional<std::string>& reason,
                               const std::optional<std::string>& device_id) {
  json::object o;
  o["call"] = call_json(call);
  o["reason"] = opt(reason);
  o["device_id"] = opt(device_id);
  return frame_text("call.updated", std::move(o));
}

std::string call_ended_frame(const Call& call) { return frame_text("call.ended", call_json(call)); }

std::string group_call_started_frame(const Call& call, const GroupCallChange& change) {
  return group_call_frame("call.group_started", call, change);
}
std::string group_call_updated_frame(const Call& call, const GroupCallChange& change) {
  return group_call_frame("call.group_updated", call, change);
}
// Takes no change, so ring, reason, member and sources are absent here; what is left is the call
// and its final count.
std::string group_call_ended_frame(const Call& call) {
  json::object o;
  o["call"] = call_json(call);
  o["joined_count"] = call.joined_count;
  return frame_text("call.group_ended", std::move(o));
}

}  // namespace vy::testing::fake
