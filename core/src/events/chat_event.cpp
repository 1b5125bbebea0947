#include "events/chat_event.h"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <type_traits>

namespace murmelo::core {
namespace {

using namespace events;

constexpr const char* kKinds[] = {
    "connection", "conversations", "conversation", "conversation_removed", "messages_hidden",
    "history_cleared", "details", "messages", "pending", "read", "typing", "presence", "online",
    "draft_from_elsewhere", "thread", "thread_state", "new_message", "upload_progress",
    "download_progress", "pins", "scheduled", "scheduled_failed", "policy", "device_policy", "limits",
    "user_updated", "username_changed", "folders", "contacts", "blocks", "stickers", "sticker_import",
    "spaces", "encryption_held", "encryption_lost", "computer_added", "call_incoming", "call_updated",
    "call_ended", "call_keys", "group_call_started", "group_call_updated", "group_call_ended", "cached"};
static_assert(std::size(kKinds) == std::variant_size_v<ChatEvent>);

const char* name(TypingAction v) {
  constexpr const char* n[] = {"typing", "recording_voice", "uploading", "cancel", "other"};
  return n[static_cast<int>(v)];
}
const char* name(PreviewCap v) {
  constexpr const char* n[] = {"none", "name", "full"};
  return n[static_cast<int>(v)];
}
const char* name(GroupCallReason v) {
  constexpr const char* n[] = {"joined", "connected", "left", "declined", "ring_ended", "muted", "removed", "other"};
  return n[static_cast<int>(v)];
}
const char* name(MediaSource v) {
  constexpr const char* n[] = {"microphone", "camera", "screen_share"};
  return n[static_cast<int>(v)];
}

// Writes one object's members in the order they are put.
class Out {
 public:
  explicit Out(std::string& s) : s_(s) {}
  template <class T>
  Out& operator()(std::string_view key, const T& v) {
    s_ += ",\"";
    s_ += key;
    s_ += "\":";
    value(v);
    return *this;
  }

 private:
  void value(bool v) { s_ += v ? "true" : "false"; }
  void value(std::int64_t v) { s_ += std::to_string(v); }
  void value(std::uint64_t v) { s_ += std::to_string(v); }
  void value(std::uint32_t v) { s_ += std::to_string(v); }
  void value(const std::string& v) { s_ += boost::json::serialize(boost::json::string(v)); }
  void value(const char* v) { value(std::string(v)); }
  void value(const Uuid& v) { s_ += '"' + v.to_string() + '"'; }
  void value(const RecordJson& v) { s_ += v.json.empty() ? "null" : v.json; }
  void value(ConnectionState v) { value(connection_state_name(v)); }
  void value(TypingAction v) { value(name(v)); }
  void value(PreviewCap v) { value(name(v)); }
  void value(GroupCallReason v) { value(name(v)); }
  void value(MediaSource v) { value(name(v)); }
  template <class T>
  void value(const std::optional<T>& v) {
    if (v) value(*v);
    else s_ += "null";
  }
  template <class T>
  void value(const std::vector<T>& v) {
    s_ += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) s_ += ',';
      value(v[i]);
    }
    s_ += ']';
  }
  std::string& s_;
};

void fields(Out& o, const Connection& e) { o("status", e.status); }
void fields(Out& o, const Conversations& e) { o("items", e.items); }
void fields(Out& o, const ConversationEvent& e) { o("item", e.item); }
void fields(Out& o, const ConversationRemoved& e) { o("id", e.id); }
void fields(Out& o, const MessagesHidden& e) { o("conversation_id", e.conversation_id)("ids", e.ids); }
void fields(Out& o, const HistoryCleared& e) {
  o("conversation_id", e.conversation_id)("cleared_seq", e.cleared_seq);
}
void fields(Out& o, const Details& e) { o("conversation", e.conversation); }
void fields(Out& o, const Messages& e) {
  o("conversation_id", e.conversation_id)("messages", e.messages)("reset", e.reset)(
      "has_more_before", e.has_more_before)("has_more_after", e.has_more_after);
}
void fields(Out& o, const Pending& e) { o("conversation_id", e.conversation_id)("items", e.items); }
void fields(Out& o, const Read& e) { o("conversation_id", e.conversation_id)("user_id", e.user_id)("seq", e.seq); }
void fields(Out& o, const Typing& e) {
  o("conversation_id", e.conversation_id)("user_id", e.user_id)("action", e.action);
}
void fields(Out& o, const Presence& e) {
  o("user_id", e.user_id)("online", e.online)("last_seen_at", e.last_seen_at)("last_seen", e.last_seen);
}
void fields(Out& o, const Online& e) { o("user_ids", e.user_ids); }
void fields(Out& o, const DraftFromElsewhere& e) {
  o("conversation_id", e.conversation_id)("thread_root_id", e.thread_root_id)("draft", e.draft);
}
void fields(Out& o, const Thread& e) {
  o("conversation_id", e.conversation_id)("root", e.root)("messages", e.messages)("reset", e.reset)(
      "has_more_before", e.has_more_before)("has_more_after", e.has_more_after)("following", e.following)(
      "last_read_seq", e.last_read_seq);
}
void fields(Out& o, const ThreadState& e) {
  o("conversation_id", e.conversation_id)("root_id", e.root_id)("following", e.following)(
      "last_read_seq", e.last_read_seq);
}
void fields(Out& o, const NewMessage& e) {
  o("conversation_id", e.conversation_id)("open", e.open)("direct", e.direct)("mentions_me", e.mentions_me)(
      "thread_root_id", e.thread_root_id)("silent", e.silent)("sound", e.sound);
}
void fields(Out& o, const UploadProgress& e) {
  o("conversation_id", e.conversation_id)("client_msg_id", e.client_msg_id)("sent_bytes", e.sent_bytes);
}
void fields(Out& o, const DownloadProgress& e) {
  o("attachment_id", e.attachment_id)("received_bytes", e.received_bytes)("total_bytes", e.total_bytes);
}
void fields(Out& o, const Pins& e) { o("conversation_id", e.conversation_id)("items", e.items); }
void fields(Out& o, const Scheduled& e) { o("conversation_id", e.conversation_id)("items", e.items); }
void fields(Out& o, const ScheduledFailed& e) { o("conversation_id", e.conversation_id)("code", e.code); }
void fields(Out& o, const Policy& e) {
  o("read_receipts", e.read_receipts)("calls", e.calls)("video_calls", e.video_calls)(
      "delete_window_seconds", e.delete_window_seconds)("delete_chats_for_everyone", e.delete_chats_for_everyone)(
      "desktop_min_version", e.desktop_min_version)("call_max_participants", e.call_max_participants);
}
void fields(Out& o, const DevicePolicy& e) {
  o("app_lock_required", e.app_lock_required)("push_preview_max", e.push_preview_max)(
      "save_to_device", e.save_to_device)("screenshots_blocked", e.screenshots_blocked);
}
void fields(Out& o, const Limits& e) { o("edit_window_seconds", e.edit_window_seconds); }
void fields(Out& o, const UserUpdated& e) { o("user", e.user); }
void fields(Out& o, const UsernameChanged& e) {
  o("username", e.username)("previous_username", e.previous_username)("by_admin", e.by_admin);
}
void fields(Out& o, const Folders& e) { o("list", e.list); }
void fields(Out& o, const Contacts& e) { o("items", e.items); }
void fields(Out& o, const Blocks& e) { o("items", e.items); }
void fields(Out& o, const Stickers& e) { o("mine", e.mine); }
void fields(Out& o, const StickerImport& e) { o("done", e.done)("total", e.total); }
void fields(Out& o, const Spaces& e) { o("items", e.items); }
void fields(Out& o, const EncryptionHeld& e) { o("conversation_id", e.conversation_id)("code", e.code); }
void fields(Out& o, const EncryptionLost& e) { o("code", e.code); }
void fields(Out& o, const ComputerAdded& e) { o("device_id", e.device_id); }
void fields(Out& o, const CallIncoming& e) { o("call", e.call)("ring", e.ring); }
void fields(Out& o, const CallUpdated& e) { o("call", e.call)("reason", e.reason)("device_id", e.device_id); }
void fields(Out& o, const CallEnded& e) { o("call", e.call); }
void fields(Out& o, const CallKeys& e) { o("keys", e.keys); }
void fields(Out& o, const GroupCallStarted& e) {
  o("call", e.call)("ring", e.ring)("joined_count", e.joined_count)("started_by", e.started_by)(
      "device_id", e.device_id)("by_me", e.by_me);
}
void fields(Out& o, const GroupCallUpdated& e) {
  o("call", e.call)("joined_count", e.joined_count)("reason", e.reason)("user_id", e.user_id)(
      "device_id", e.device_id)("by", e.by)("sources", e.sources)("about_me", e.about_me)(
      "this_device", e.this_device);
}
void fields(Out& o, const GroupCallEnded& e) { o("call", e.call)("joined_count", e.joined_count); }
void fields(Out& o, const Cached& e) { o("attachment_ids", e.attachment_ids)("cached", e.cached); }

}  // namespace

const char* chat_event_kind(const ChatEvent& event) { return kKinds[event.index()]; }

void write_chat_event_json(const ChatEvent& event, std::string& out) {
  out += "{\"kind\":\"";
  out += chat_event_kind(event);
  out += '"';
  Out o(out);
  std::visit([&](const auto& e) { fields(o, e); }, event);
  out += '}';
}

}  // namespace murmelo::core
