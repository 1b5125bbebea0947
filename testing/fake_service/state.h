#pragma once
// The in-memory model of the fake service: accounts, sessions, devices, invites,
// conversations with their members and messages, drafts, tickets and the policy.
// Owned by `Service` and only touched under its lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "fake_service/e2e_state.h"
#include "fake_service/links_state.h"
#include "fake_service/folders_state.h"
#include "fake_service/spaces_state.h"
#include "fake_service/calls_state.h"
#include "fake_service/stickers_state.h"
#include "fake_service/uploads_state.h"
#include "fake_service/people_state.h"
#include "fake_service/downloads_state.h"
#include "fake_service/profile_state.h"
#include "fake_service/util.h"

namespace vy::testing::fake {

struct Privacy {
  std::string last_seen = "everyone";
  std::string photo = "everyone";
  std::string phone = "contacts";
  std::string find = "everyone";
  std::string messages = "everyone";
};

struct Invite {
  std::string code;
  std::string created_at;
  std::optional<std::string> used_at;
  std::optional<std::string> used_by;  // user id
};

struct Photo {
  std::string id;
  std::string updated_at;
};

struct CustomStatus {
  std::optional<std::string> emoji;
  std::optional<std::string> text;
  std::optional<std::string> expires_at;
};

struct Account {
  std::string id;
  std::string username;
  std::string display_name;
  std::optional<std::string> email;
  std::string password;
  std::string role = "member";
  std::string locale = "en";
  bool must_change_password = false;
  bool last_seen_visible = true;
  std::optional<Privacy> privacy = Privacy{};
  std::optional<std::string> phone;
  bool username_locked = false;
  bool deleted = false;
  // Two-step verification: the secret being set up, the active one, recovery codes.
  std::optional<std::string> totp_pending;
  std::optional<std::string> totp_secret;
  std::vector<std::string> recovery_codes;
  // Invites.
  int invites_left = 5;
  bool invites_frozen = false;
  std::vector<Invite> invites;
  std::optional<std::string> last_seen_at;
  std::optional<Photo> photo;
  std::optional<CustomStatus> custom_status;
  std::optional<std::string> username_changeable_at;
  // Device ids this account has signed in with.
  std::set<std::string> device_ids;
};

struct Device {
  std::string id;
  std::string name;
  std::string platform;
  std::string app_version;
};

struct AuthSession {
  std::string id;
  std::string token;
  std::string user_id;
  Device device;
  std::string auth_method;
  std::string created_at;
  std::string last_used_at;
};

struct PendingMfa {
  std::string user_id;
  Device device;
  Clock::time_point expires;
  int wrong_codes = 0;
};

struct SignupCode {
  std::string code;
  std::optional<std::string> invite_code;
  std::string locale;
};

struct SignupToken {
  std::string email;
  std::optional<std::string> invite_code;
  Clock::time_point expires;
};

struct Reaction {
  std::string emoji;
  std::vector<std::string> user_ids;
};

struct Message {
  std::string id;
  std::string conversation_id;
  std::int64_t seq = 0;
  std::int64_t rev = 0;
  std::string sender_id;
  std::string client_msg_id;
  std::string kind = "text";
  std::optional<std::string> body;
  std::optional<std::string> reply_to_id;
  std::optional<std::string> reply_quote;
  bool silent = false;
  std::vector<Reaction> reactions;
  std::optional<std::string> edited_at;
  std::optional<std::string> deleted_at;
  std::optional<std::string> deleted_by;
  std::string created_at;
  std::optional<std::string> editable_until;
  std::vector<std::string> links;
  std::optional<std::string> thread_root_id;
  bool also_in_chat = false;
  // Thread summary of a root message.
  std::uint32_t reply_count = 0;
  std::optional<std::string> last_reply_at;
  std::optional<std::int64_t> last_reply_seq;
  std::vector<std::string> repliers;
  std::set<std::string> hidden_for;  // user ids that no longer see it
  // Parts this service keeps for features it does not model yet (forward origin, poll,
  // pin, mentions, attachments, link preview, sticker), by message key, written into
  // the message as they stand. Seeded by tests through Service::post_message.
  boost::json::object parts;
};

struct Draft {
  std::optional<std::string> thread_root_id;
  std::string text;
  std::optional<std::string> reply_to_id;
  std::optional<std::string> reply_quote;
  std::string updated_at;
};

struct ChatSettings {
  std::optional<std::string> muted_until;
  std::string sound = "default";
  bool mention_alerts = true;
  std::optional<std::string> pinned_at;
  std::optional<std::int32_t> pinned_position;
  std::optional<std::string> archived_at;
  bool marked_unread = false;
};

struct Member {
  std::string user_id;
  std::string role = "member";  // owner or member
  bool admin = false;
  std::int64_t last_read_seq = 0;
  std::optional<std::string> restricted_until;
  ChatSettings settings;
  // Drafts by thread root id ("" for the chat's own draft).
  std::map<std::string, Draft> drafts;
  std::optional<Clock::time_point> last_send;
};

struct ChannelInfo {
  std::string space_id;
  std::string visibility = "public";
  bool is_default = false;
  std::string posting_policy = "everyone";  // or "admins"
  bool allow_thread_replies = true;
  std::optional<std::string> topic;
  std::optional<std::string> description;
};

struct Permissions {
  std::string send = "everyone";
  std::string add_members = "everyone";
  std::string edit_info = "everyone";
  std::string pin = "everyone";
};

struct ChatRequest {
  std::string state;  // "pending", "accepted", ...
  std::string by_user_id;
};

struct Conversation {
  std::string id;
  std::string kind;  // dm, group, channel, saved
  bool encrypted = false;
  std::optional<Photo> photo;
  std::optional<ChatRequest> request;
  std::optional<std::string> title;
  std::string created_by;
  std::string created_at;
  std::int64_t last_seq = 0;
  std::int64_t last_rev = 0;
  std::int64_t cleared_seq = 0;
  std::uint32_t slow_mode_seconds = 0;
  Permissions permissions;
  std::optional<ChannelInfo> channel;
  std::vector<Member> members;
  std::vector<Message> messages;  // in seq order

  Member* member(const std::string& user_id);
  const Member* member(const std::string& user_id) const;
};

struct ScheduledMessage {
  std::string id;
  std::string conversation_id;
  std::string sender_id;
  std::string client_msg_id;
  std::string kind;
  std::optional<std::string> body;
  std::optional<std::string> reply_to_id;
  std::optional<std::string> reply_quote;
  bool silent = false;
  bool link_preview = true;
  std::string send_at;
  bool hold = false;
  std::string status = "pending";  // pending, failed, sent, cancelled
  std::optional<std::string> failure_code;
  std::optional<std::string> message_id;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> thread_root_id;

  // Still to go out (or to be retried): sent and cancelled ones are history.
  bool waiting() const { return status == "pending" || status == "failed"; }
};

// A file or voice recording as the service describes it.
struct Attachment {
  std::string id;
  std::string kind = "file";  // file or voice
  std::string filename;
  std::optional<std::string> content_type;
  std::int64_t size_bytes = 0;
  std::optional<std::int32_t> duration_ms;
  std::string status = "ready";  // uploading, scanning, ready, infected, rejected, deleted
  bool encrypted = false;
  std::optional<std::string> rejected_reason;
  std::optional<std::string> sha256;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  bool has_thumb = false;
  std::optional<std::string> preview;
  std::string created_at;
};

struct CallParticipant {
  std::string user_id;
  std::optional<std::string> device_id;
  std::string state = "ringing";  // ringing, joining, joined, left, declined
  std::optional<std::string> joined_at;
  std::optional<std::string> left_at;
  std::optional<std::string> ringing_at;
  std::optional<std::string> left_reason;
};

struct Call {
  std::string id;
  std::string conversation_id;
  bool video = false;
  std::string started_by;
  std::string status = "ringing";  // ringing, active, ended
  std::optional<std::string> result;  // answered, missed, declined, busy, failed
  std::optional<std::string> end_reason;
  std::optional<std::string> ended_by;
  std::optional<std::string> message_id;
  std::string created_at;
  std::optional<std::string> answered_at;
  std::optional<std::string> ended_at;
  std::optional<std::int64_t> duration_seconds;
  std::vector<CallParticipant> participants;
  bool group = false;
  std::uint32_t max_participants = 0;
  std::uint32_t joined_count = 0;
};

// The service's upload limits, pushed with "limits.updated".
// Built by functions: g++ 12 fails on a list of texts as a member's initialiser when the
// state's persistence counts the fields.
inline std::vector<std::string> default_blocked_extensions() {
  return {"app", "bat", "cmd", "com", "dmg", "exe", "jar", "js", "msi", "pkg", "ps1", "scr", "sh", "vbs"};
}
inline std::vector<std::string> default_voice_types() { return {"audio/ogg", "audio/webm"}; }

struct UploadLimits {
  std::uint64_t max_file_bytes = 524288000;
  std::uint64_t max_voice_bytes = 26214400;
  std::uint32_t min_voice_ms = 1000;
  std::uint32_t max_voice_ms = 900000;
  std::vector<std::string> blocked_extensions = default_blocked_extensions();
  std::vector<std::string> voice_types = default_voice_types();
  std::uint32_t max_pending_uploads = 20;
  std::uint64_t max_pending_bytes = 2147483648;
};

struct Ticket {
  std::string session_id;  // the auth session it was issued to
  Clock::time_point expires;
};

// One open realtime connection, as the model sees it.
struct RealtimeConn {
  std::string id;  // the realtime session id sent in hello
  std::string user_id;
  std::string auth_session_id;
};

// The client policy, as the service writes it.
struct Policy {
  std::uint64_t max_offline_seconds = 604800;
  std::string read_receipts = "on";
  std::string calls = "on";
  std::string video_calls = "on";
  std::string app_lock = "off";
  std::string push_preview_max = "full";
  std::string save_to_device = "on";
  std::string screenshots = "allowed";
  std::uint64_t delete_window_seconds = 172800;
  std::string delete_chats_for_everyone = "on";
  std::optional<std::string> desktop_min_version = "0.1.0";
  std::uint32_t call_max_participants = 8;
};

struct SignupPolicy {
  std::string mode = "open";  // closed, invite, open
  bool waitlist = true;
  std::optional<std::string> open_until;
};

}  // namespace vy::testing::fake

namespace vy::testing::fake {

// One user's relation to one thread.
struct ThreadMark {
  bool following = false;
  std::int64_t last_read_seq = 0;
};

// Everything the service holds. Maps are keyed by id unless said otherwise.
struct World {
  SpacesWorld spaces;
  StickersWorld stickers;
  TelegramWorld telegram;
  UploadsWorld uploads;
  std::map<std::string, Account> accounts;
  std::map<std::string, AuthSession> sessions;
  std::map<std::string, std::string> session_by_token;
  // Tokens of sessions that were revoked or whose account went: "auth.session_revoked".
  std::set<std::string> revoked_tokens;
  std::map<std::string, PendingMfa> mfa;                // by mfa token
  std::map<std::string, SignupCode> signup_codes;       // by e-mail
  std::map<std::string, SignupToken> signup_tokens;     // by token
  std::map<std::string, std::string> reset_codes;       // e-mail -> code
  std::vector<std::string> waitlist;
  std::map<std::string, Conversation> conversations;
  std::map<std::string, ScheduledMessage> scheduled;
  std::map<std::string, Ticket> tickets;                // by ticket text
  std::map<std::string, RealtimeConn> realtime;         // by realtime session id
  std::map<std::string, std::vector<std::string>> missed_frames;  // by auth session id
  std::map<std::string, FolderSet> folders;             // by user id
  // Thread follow and read state, by user id and then root message id.
  std::map<std::string, std::map<std::string, ThreadMark>> thread_marks;
  Policy policy;
  UploadLimits limits;
  E2eWorld e2e;
  LinksWorld links;
  SignupPolicy signup;
  std::int64_t edit_window_seconds = 900;
  // A test's hello user id for the next connections (a faulty service).
  std::optional<std::string> hello_user;
  // A chat with more members than this is large: its details carry no members, which
  // are fetched page by page instead.
  std::size_t large_chat_members = 1000;
  // Members in one page of GET v1/conversations/{id}/members.
  std::size_t member_page = 50;
  std::size_t max_message_chars = 4000;
  PeopleWorld people;
  CallsWorld calls;
  DownloadsWorld downloads;
  ProfileWorld profile;
  Clock::duration clock_offset{};
  // How long before its time a pending scheduled message is held for its send, from
  // then on no longer to be changed; zero: it goes without being held first.
  Clock::duration scheduled_hold_lead{};
  // Told about codes the service would e-mail (sign-up and password reset).
  std::function<void(const std::string&)> notice;

  Clock::time_point now() const { return Clock::now() + clock_offset; }
  std::string now_text() const { return rfc3339(now()); }
  std::int64_t unix_now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
  }
  const Account* account(const std::string& id) const;
  Account* account(const std::string& id);
  const Account* account_by_login(const std::string& login) const;
  bool online(const std::string& user_id) const;
  // Users who share a conversation with the user (the user excluded).
  std::set<std::string> contacts_of(const std::string& user_id) const;
};

}  // namespace vy::testing::fake
