#pragma once
// The records of people and safety: a blocked person and a contact as the service
// lists them, and the report the user interface fills in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/page_records.h"
#include "model/people.h"
#include "model/users.h"

namespace murmelo::core {

enum class ReportReason : std::uint8_t { spam, harassment, hate, violence, sexual, child_safety, illegal, other };
constexpr auto json_enum(json::Tag<ReportReason>) {
  return json::enumeration<ReportReason>(
      "ReportReason", {{ReportReason::spam, "spam"},
                       {ReportReason::harassment, "harassment"},
                       {ReportReason::hate, "hate"},
                       {ReportReason::violence, "violence"},
                       {ReportReason::sexual, "sexual"},
                       {ReportReason::child_safety, "child_safety"},
                       {ReportReason::illegal, "illegal"},
                       {ReportReason::other, "other"}});
}

// The argument `draft` of the report commands, with its own snake_case keys.
struct ReportDraft {
  Uuid conversation_id;
  std::optional<Uuid> message_id;
  std::optional<Uuid> user_id;
  ReportReason reason = ReportReason::spam;
  std::optional<std::string> comment;
  bool block = false;
  // The ids of the messages the preview showed the user: when given, the report
  // carries only those, never a message that arrived after the user agreed.
  std::optional<std::vector<Uuid>> context_ids;
  friend bool operator==(const ReportDraft&, const ReportDraft&) = default;
};
constexpr auto json_record(json::Tag<ReportDraft>) {
  return json::record("ReportDraft", json::required("conversation_id", &ReportDraft::conversation_id),
                      json::optional("message_id", &ReportDraft::message_id),
                      json::optional("user_id", &ReportDraft::user_id),
                      json::required("reason", &ReportDraft::reason),
                      json::optional("comment", &ReportDraft::comment),
                      json::defaulted("block", &ReportDraft::block),
                      json::optional("context_ids", &ReportDraft::context_ids))
      .object_only();
}

}  // namespace murmelo::core
