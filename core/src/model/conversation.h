#pragma once
// A chat-list entry (ConversationSummary) and a chat's details (Conversation), with one
// JSON form for the service's answers, the snapshot and the user interface's events.
// Timestamps stay the service's text; `muted` and settings.muted_until are carried as
// sent, neither derived from the other.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/chat_settings.h"
#include "model/conversation_parts.h"
#include "model/message.h"
#include "model/users.h"

namespace murmelo::core {

struct ConversationSummary {
  Uuid id;
  ConversationKind kind = ConversationKind::other;
  bool encrypted = false;
  std::optional<std::string> title;
  std::optional<User> other_user;  // the partner of a direct chat
  std::int64_t last_seq = 0;
  std::int64_t last_read_seq = 0;
  std::int64_t last_rev = 0;
  std::int64_t unread_count = 0;
  bool muted = false;
  ChatSettings settings;  // an absent key gives the default settings; null fails
  std::optional<Draft> draft;
  std::int64_t scheduled_count = 0;
  std::optional<Message> last_message;
  std::optional<std::string> last_message_at;
  std::int32_t member_count = 0;
  bool large = false;
  std::optional<ChannelInfo> channel;
  std::optional<Photo> photo;
  std::int64_t cleared_seq = 0;
  std::optional<Moderation> moderation;
  std::optional<ChatRequest> request;
  friend bool operator==(const ConversationSummary&, const ConversationSummary&) = default;
};
constexpr auto json_record(json::Tag<ConversationSummary>) {
  using S = ConversationSummary;
  return json::record("ConversationSummary", json::required("id", &S::id),
                      json::required("kind", &S::kind), json::defaulted("encrypted", &S::encrypted),
                      json::optional("title", &S::title), json::optional("other_user", &S::other_user),
                      json::required("last_seq", &S::last_seq),
                      json::required("last_read_seq", &S::last_read_seq),
                      json::defaulted("last_rev", &S::last_rev),
                      json::required("unread_count", &S::unread_count), json::required("muted", &S::muted),
                      json::defaulted("settings", &S::settings), json::optional("draft", &S::draft),
                      json::defaulted("scheduled_count", &S::scheduled_count),
                      json::optional("last_message", &S::last_message),
                      json::optional("last_message_at", &S::last_message_at),
                      json::defaulted("member_count", &S::member_count), json::defaulted("large", &S::large),
                      json::optional("channel", &S::channel), json::optional("photo", &S::photo),
                      json::defaulted("cleared_seq", &S::cleared_seq),
                      json::optional("moderation", &S::moderation), json::optional("request", &S::request));
}

struct Conversation {
  Uuid id;
  ConversationKind kind = ConversationKind::other;
  bool encrypted = false;
  std::optional<std::string> title;
  Uuid created_by;
  std::int64_t last_seq = 0;
  std::int64_t last_rev = 0;
  std::string created_at;
  std::vector<Member> members;
  std::int32_t member_count = 0;
  bool large = false;
  std::optional<ChannelInfo> channel;
  std::optional<Photo> photo;
  std::int64_t cleared_seq = 0;
  std::optional<Moderation> moderation;
  std::optional<ChatRequest> request;
  friend bool operator==(const Conversation&, const Conversation&) = default;
};
constexpr auto json_record(json::Tag<Conversation>) {
  using C = Conversation;
  return json::record("Conversation", json::required("id", &C::id), json::required("kind", &C::kind),
                      json::defaulted("encrypted", &C::encrypted), json::optional("title", &C::title),
                      json::required("created_by", &C::created_by), json::required("last_seq", &C::last_seq),
                      json::defaulted("last_rev", &C::last_rev), json::required("created_at", &C::created_at),
                      json::required("members", &C::members),
                      json::defaulted("member_count", &C::member_count), json::defaulted("large", &C::large),
                      json::optional("channel", &C::channel), json::optional("photo", &C::photo),
                      json::defaulted("cleared_seq", &C::cleared_seq),
                      json::optional("moderation", &C::moderation), json::optional("request", &C::request));
}

}  // namespace murmelo::core
