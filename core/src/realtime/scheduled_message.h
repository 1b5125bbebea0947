#pragma once
// A message the account scheduled for later sending, as "scheduled.updated" carries it.

#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/message.h"

namespace murmelo::core {

// Any text outside the four reads as `unknown`; it never fails.
enum class ScheduledStatus { pending, failed, sent, cancelled, unknown };
constexpr auto json_enum(json::Tag<ScheduledStatus>) {
  return json::enumeration<ScheduledStatus>("ScheduledStatus", {{ScheduledStatus::pending, "pending"},
                                                                {ScheduledStatus::failed, "failed"},
                                                                {ScheduledStatus::sent, "sent"},
                                                                {ScheduledStatus::cancelled, "cancelled"},
                                                                {ScheduledStatus::unknown, "unknown"}})
      .with_catch_all(ScheduledStatus::unknown);
}

struct ScheduledMessage {
  Uuid id;
  Uuid conversation_id;
  Uuid client_msg_id;
  MessageKind kind = MessageKind::text;
  std::optional<std::string> body;
  std::optional<Uuid> reply_to_id;
  std::optional<std::string> reply_quote;
  std::vector<Attachment> attachments;
  bool silent = false;
  bool link_preview = true;  // the one switch that is on when absent
  std::string send_at;
  bool hold = false;  // about to be sent: it can no longer be changed
  ScheduledStatus status = ScheduledStatus::pending;
  std::optional<std::string> failure_code;  // the service's error code when sending failed
  std::optional<Uuid> message_id;           // the message it became once sent
  std::string created_at;
  std::string updated_at;
  std::optional<Uuid> thread_root_id;
  friend bool operator==(const ScheduledMessage&, const ScheduledMessage&) = default;
};
constexpr auto json_record(json::Tag<ScheduledMessage>) {
  using S = ScheduledMessage;
  return json::record("ScheduledMessage", json::required("id", &S::id),
                      json::required("conversation_id", &S::conversation_id),
                      json::required("client_msg_id", &S::client_msg_id), json::required("kind", &S::kind),
                      json::optional("body", &S::body), json::optional("reply_to_id", &S::reply_to_id),
                      json::optional("reply_quote", &S::reply_quote),
                      json::defaulted("attachments", &S::attachments), json::defaulted("silent", &S::silent),
                      json::defaulted("link_preview", &S::link_preview), json::required("send_at", &S::send_at),
                      json::defaulted("hold", &S::hold), json::required("status", &S::status),
                      json::optional("failure_code", &S::failure_code),
                      json::optional("message_id", &S::message_id), json::required("created_at", &S::created_at),
                      json::required("updated_at", &S::updated_at),
                      json::optional("thread_root_id", &S::thread_root_id));
}

}  // namespace murmelo::core
