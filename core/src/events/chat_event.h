#pragma once
// The UI events of the chat state: 44 kinds, each written as one compact JSON object,
// "kind" first, then the kind's keys in a fixed order (absent values as null, empty
// lists as []). Three kinds carry fields for the desktop sink that are never written.
//
// Nested records that other modules own (messages, users, conversations, calls, ...)
// travel as the JSON their owners' writers produced (`RecordJson`); they become typed
// members as those records land.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/connection_state.h"
#include "json/uuid.h"

namespace murmelo::core::events {

using json::Uuid;

// One JSON value written by its owner's writer (an object, or a list of objects).
struct RecordJson {
  std::string json;
};

enum class TypingAction { typing, recording_voice, uploading, cancel, other };
enum class PreviewCap { none, name, full };
enum class GroupCallReason { joined, connected, left, declined, ring_ended, muted, removed, other };
enum class MediaSource { microphone, camera, screen_share };
enum class MessageKind { text, file, voice, system, encrypted };

// What the desktop sink needs of a new message for its notification.
struct MessageSummary {
  std::optional<std::string> chat_title;
  std::optional<std::string> sender_name;
  std::optional<std::string> text;
  std::optional<std::string> file_name;
  std::optional<std::string> sticker_emoji;
  std::uint64_t photo_count = 0;
  std::uint64_t video_count = 0;
  std::uint64_t attachment_count = 0;
  MessageKind kind = MessageKind::text;
};

struct Connection { ConnectionState status = ConnectionState::connecting; };
struct Conversations { std::vector<RecordJson> items; };
struct ConversationEvent { RecordJson item; };
struct ConversationRemoved { Uuid id; };
struct MessagesHidden { Uuid conversation_id; std::vector<Uuid> ids; };
struct HistoryCleared { Uuid conversation_id; std::int64_t cleared_seq = 0; };
struct Details { RecordJson conversation; };
struct Messages {
  Uuid conversation_id;
  std::vector<RecordJson> messages;
  bool reset = false, has_more_before = false, has_more_after = false;
};
struct Pending { Uuid conversation_id; std::vector<RecordJson> items; };
struct Read { Uuid conversation_id; Uuid user_id; std::int64_t seq = 0; };
struct Typing { Uuid conversation_id; Uuid user_id; TypingAction action = TypingAction::typing; };
struct Presence {
  Uuid user_id;
  bool online = false;
  std::optional<std::string> last_seen_at;
  std::optional<std::string> last_seen;  // the user's last-seen bucket
};
struct Online { std::vector<Uuid> user_ids; };
struct DraftFromElsewhere {
  Uuid conversation_id;
  std::optional<Uuid> thread_root_id;
  std::optional<RecordJson> draft;
};
struct Thread {
  Uuid conversation_id;
  RecordJson root;
  std::vector<RecordJson> messages;
  bool reset = false, has_more_before = false, has_more_after = false, following = false;
  std::int64_t last_read_seq = 0;
};
struct ThreadState {
  Uuid conversation_id;
  Uuid root_id;
  std::optional<bool> following;
  std::optional<std::int64_t> last_read_seq;
};
struct NewMessage {
  Uuid conversation_id;
  bool open = false, direct = false, mentions_me = false;
  std::optional<Uuid> thread_root_id;
  bool silent = false;
  std::string sound = "default";
  MessageSummary summary;  // not written
};
struct UploadProgress { Uuid conversation_id; Uuid client_msg_id; std::uint64_t sent_bytes = 0; };
struct DownloadProgress {
  Uuid attachment_id;
  std::uint64_t received_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
};
struct Pins { Uuid conversation_id; std::vector<RecordJson> items; };
struct Scheduled { Uuid conversation_id; std::vector<RecordJson> items; };
struct ScheduledFailed { Uuid conversation_id; std::optional<std::string> code; };
struct Policy {
  bool read_receipts = false, calls = false, video_calls = false;
  std::uint64_t delete_window_seconds = 0;
  bool delete_chats_for_everyone = false;
  std::optional<std::string> desktop_min_version;
  std::uint32_t call_max_participants = 0;
};
struct DevicePolicy {
  bool app_lock_required = false;
  PreviewCap push_preview_max = PreviewCap::full;
  bool save_to_device = false, screenshots_blocked = false;
};
struct Limits { std::optional<std::int64_t> edit_window_seconds; };
struct UserUpdated { RecordJson user; };
struct UsernameChanged { std::string username, previous_username; bool by_admin = false; };
struct Folders { RecordJson list; };
struct Contacts { std::vector<RecordJson> items; };
struct Blocks { std::vector<RecordJson> items; };
struct Stickers { RecordJson mine; };
struct StickerImport { std::uint32_t done = 0, total = 0; };
struct Spaces { std::vector<RecordJson> items; };
struct EncryptionHeld { Uuid conversation_id; std::string code; };
struct EncryptionLost { std::string code; };
struct ComputerAdded { Uuid device_id; };
struct CallIncoming {
  RecordJson call;
  bool ring = false;
  std::optional<std::string> caller_name;  // not written
};
struct CallUpdated { RecordJson call; std::optional<std::string> reason; std::optional<Uuid> device_id; };
struct CallEnded { RecordJson call; };
struct CallKeys { RecordJson keys; };
struct GroupCallStarted {
  RecordJson call;
  bool ring = false;
  std::uint32_t joined_count = 0;
  std::optional<Uuid> started_by, device_id;
  bool by_me = false;
  std::optional<std::string> caller_name, chat_title;  // not written
};
struct GroupCallUpdated {
  RecordJson call;
  std::uint32_t joined_count = 0;
  GroupCallReason reason = GroupCallReason::other;
  std::optional<Uuid> user_id, device_id, by;
  std::vector<MediaSource> sources;
  bool about_me = false, this_device = false;
};
struct GroupCallEnded { RecordJson call; std::uint32_t joined_count = 0; };
struct Cached { std::vector<Uuid> attachment_ids; bool cached = false; };

}  // namespace murmelo::core::events

namespace murmelo::core {

// In declaration order: the index is the kind's number.
using ChatEvent = std::variant<
    events::Connection, events::Conversations, events::ConversationEvent, events::ConversationRemoved,
    events::MessagesHidden, events::HistoryCleared, events::Details, events::Messages, events::Pending,
    events::Read, events::Typing, events::Presence, events::Online, events::DraftFromElsewhere,
    events::Thread, events::ThreadState, events::NewMessage, events::UploadProgress,
    events::DownloadProgress, events::Pins, events::Scheduled, events::ScheduledFailed, events::Policy,
    events::DevicePolicy, events::Limits, events::UserUpdated, events::UsernameChanged, events::Folders,
    events::Contacts, events::Blocks, events::Stickers, events::StickerImport, events::Spaces,
    events::EncryptionHeld, events::EncryptionLost, events::ComputerAdded, events::CallIncoming,
    events::CallUpdated, events::CallEnded, events::CallKeys, events::GroupCallStarted,
    events::GroupCallUpdated, events::GroupCallEnded, events::Cached>;

// The kind name of an event ("connection", ..., "cached").
const char* chat_event_kind(const ChatEvent& event);

// Appends the event's JSON object to `out`.
void write_chat_event_json(const ChatEvent& event, std::string& out);

// Where the core hands its UI events; the desktop implements it.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void handle_chat_event(ChatEvent event) = 0;
};

}  // namespace murmelo::core
