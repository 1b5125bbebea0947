#pragma once
// The parts a chat-list entry and a chat's details are built from: the kind, the
// channel part, the moderation state with its permissions, and the request state.

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.h"

namespace murmelo::core {

using json::Uuid;

enum class ConversationKind { dm, group, saved, channel, other };
constexpr auto json_enum(json::Tag<ConversationKind>) {
  return json::enumeration<ConversationKind>("ConversationKind",
                                             {{ConversationKind::dm, "dm"},
                                              {ConversationKind::group, "group"},
                                              {ConversationKind::saved, "saved"},
                                              {ConversationKind::channel, "channel"},
                                              {ConversationKind::other, "other"}})
      .with_catch_all(ConversationKind::other);
}

struct ChannelInfo {
  Uuid space_id;
  std::string visibility;  // "private" marks a private channel
  bool is_default = false;
  std::string posting_policy;
  bool allow_thread_replies = false;
  std::optional<std::string> topic;
  std::optional<std::string> description;
  bool read_only = false;
  bool can_post = true;
  friend bool operator==(const ChannelInfo&, const ChannelInfo&) = default;
};
constexpr auto json_record(json::Tag<ChannelInfo>) {
  return json::record("ChannelInfo", json::required("space_id", &ChannelInfo::space_id),
                      json::required("visibility", &ChannelInfo::visibility),
                      json::defaulted("is_default", &ChannelInfo::is_default),
                      json::required("posting_policy", &ChannelInfo::posting_policy),
                      json::defaulted("allow_thread_replies", &ChannelInfo::allow_thread_replies),
                      json::optional("topic", &ChannelInfo::topic),
                      json::optional("description", &ChannelInfo::description),
                      json::defaulted("read_only", &ChannelInfo::read_only),
                      json::defaulted("can_post", &ChannelInfo::can_post));
}

// Policy texts ("everyone", "admins", ...) are kept as given.
struct ChatPermissions {
  std::string send = "everyone";
  std::string add_members = "everyone";
  std::string edit_info = "everyone";
  std::string pin = "everyone";
  friend bool operator==(const ChatPermissions&, const ChatPermissions&) = default;
};
constexpr auto json_record(json::Tag<ChatPermissions>) {
  return json::record("ChatPermissions", json::defaulted("send", &ChatPermissions::send),
                      json::defaulted("add_members", &ChatPermissions::add_members),
                      json::defaulted("edit_info", &ChatPermissions::edit_info),
                      json::defaulted("pin", &ChatPermissions::pin));
}

struct Moderation {
  ChatPermissions permissions;
  std::uint32_t slow_mode_seconds = 0;
  bool is_owner = false;
  bool can_moderate = false;
  bool can_send = true;
  std::optional<std::string> restricted_until;
  std::optional<std::string> next_send_at;
  friend bool operator==(const Moderation&, const Moderation&) = default;
};
constexpr auto json_record(json::Tag<Moderation>) {
  return json::record("Moderation", json::required("permissions", &Moderation::permissions),
                      json::defaulted("slow_mode_seconds", &Moderation::slow_mode_seconds),
                      json::defaulted("is_owner", &Moderation::is_owner),
                      json::defaulted("can_moderate", &Moderation::can_moderate),
                      json::defaulted("can_send", &Moderation::can_send),
                      json::optional("restricted_until", &Moderation::restricted_until),
                      json::optional("next_send_at", &Moderation::next_send_at));
}

struct ChatRequest {
  std::string state;
  Uuid by_user_id;
  friend bool operator==(const ChatRequest&, const ChatRequest&) = default;
};
constexpr auto json_record(json::Tag<ChatRequest>) {
  return json::record("ChatRequest", json::required("state", &ChatRequest::state),
                      json::required("by_user_id", &ChatRequest::by_user_id));
}

}  // namespace murmelo::core
