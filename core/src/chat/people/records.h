#pragma once
// The records of people and safety: a blocked person and a contact as the service
// lists them, and the report the user interface fills in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "events/chat_event.h"
#include "json/json.h"
#include "model/pages.h"
#include "model/users.h"

namespace murmelo::core {

struct BlockedPerson {
  User user;
  std::string blocked_at;  // the service's text, never parsed
  friend bool operator==(const BlockedPerson&, const BlockedPerson&) = default;
};
constexpr auto json_record(json::Tag<BlockedPerson>) {
  return json::record("BlockedPerson", json::required("user", &BlockedPerson::user),
                      json::required("blocked_at", &BlockedPerson::blocked_at))
      .object_only();
}

enum class ContactSource { added, chat };
constexpr auto json_enum(json::Tag<ContactSource>) {
  return json::enumeration<ContactSource>("ContactSource",
                                          {{ContactSource::added, "added"}, {ContactSource::chat, "chat"}});
}

struct Contact {
  User user;
  ContactSource source = ContactSource::added;
  std::string added_at;  // the service's text, never parsed
  friend bool operator==(const Contact&, const Contact&) = default;
};
constexpr auto json_record(json::Tag<Contact>) {
  return json::record("Contact", json::required("user", &Contact::user), json::required("source", &Contact::source),
                      json::required("added_at", &Contact::added_at))
      .object_only();
}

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

// The lists as the user interface receives them: one JSON object per entry.
std::vector<events::RecordJson> blocked_people_json(const std::vector<BlockedPerson>& list);
std::vector<events::RecordJson> contacts_json(const std::vector<Contact>& list);
// The held entries as one JSON array, or "null" when there is no list.
std::string held_list_json(const std::optional<std::vector<events::RecordJson>>& list);

}  // namespace murmelo::core
