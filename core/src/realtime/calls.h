/*
 * Pairs plain value types with constexpr json_enum and json_record functions, which
 * argument-dependent lookup can find through the json::Tag parameter, so they belong in the same
 * namespace as their types. Call nests CallParticipant, while CallUpdatedData and GroupCallData
 * nest Call, so a change to an inner record reaches the outer ones too. A new member must be added
 * both to the struct and to its record list, since equality follows the struct and JSON follows
 * the list. Source names stay text in GroupCallData until call_sources_from_names picks out the
 * known ones.
 */
#pragma once
// Calls as the realtime events carry them: the call record with its participants,
// the change of a one-to-one call and the data of the group call events.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/call_sources.gen.h"  // CallSourceKind, the kinds of a group call member's media

namespace murmelo::core {

using json::Uuid;

// Declares no catch-all, unlike CallResult, so code that switches on a status has these three
// cases and no fallback value.
enum class CallStatus { ringing, active, ended };
constexpr auto json_enum(json::Tag<CallStatus>) {
  return json::enumeration<CallStatus>(
      "CallStatus", {{CallStatus::ringing, "ringing"}, {CallStatus::active, "active"}, {CallStatus::ended, "ended"}});
}

enum class CallResult { answered, missed, declined, busy, failed, other };
// The catch-all gives a text outside this list a place to land: an unlisted word reads as other
// and the rest of the call stays usable. Code that switches on the result must therefore handle
// other.
constexpr auto json_enum(json::Tag<CallResult>) {
  return json::enumeration<CallResult>("CallResult", {{CallResult::answered, "answered"},
                                                      {CallResult::missed, "missed"},
                                                      {CallResult::declined, "declined"},
                                                      {CallResult::busy, "busy"},
                                                      {CallResult::failed, "failed"},
                                                      {CallResult::other, "other"}})
      .with_catch_all(CallResult::other);
}

// Has no catch-all either, so a further state needs both an enumerator and a pair below.
enum class ParticipantState { ringing, joining, joined, left, declined };
constexpr auto json_enum(json::Tag<ParticipantState>) {
  return json::enumeration<ParticipantState>("ParticipantState", {{ParticipantState::ringing, "ringing"},
                                                                  {ParticipantState::joining, "joining"},
                                                                  {ParticipantState::joined, "joined"},
                                                                  {ParticipantState::left, "left"},
                                                                  {ParticipantState::declined, "declined"}});
}

// What happened to the member a group call event is about.
enum class GroupCallReason { joined, connected, left, declined, ring_ended, muted, removed, other };
// Unknown reasons read as other. A missing reason is a different case: GroupCallData keeps it as
// nullopt, while GroupCallUpdated in realtime/event.h holds other for both.
constexpr auto json_enum(json::Tag<GroupCallReason>) {
  return json::enumeration<GroupCallReason>("GroupCallReason", {{GroupCallReason::joined, "joined"},
                                                                {GroupCallReason::connected, "connected"},
                                                                {GroupCallReason::left, "left"},
                                                                {GroupCallReason::declined, "declined"},
                                                                {GroupCallReason::ring_ended, "ring_ended"},
                                                                {GroupCallReason::muted, "muted"},
                                                                {GroupCallReason::removed, "removed"},
                                                                {GroupCallReason::other, "other"}})
      .with_catch_all(GroupCallReason::other);
}

// Times are kept as text, so the defaulted equality compares spelling, not instants: 10:00Z and
// 10:00:00Z would differ.
struct CallParticipant {
  Uuid user_id;
  std::optional<Uuid> device_id;
  ParticipantState state = ParticipantState::ringing;
  std::optional<std::string> joined_at;
  std::optional<std::string> left_at;
  std::optional<std::string> ringing_at;
  std::optional<std::string> left_reason;  // as the service words it
  friend bool operator==(const CallParticipant&, const CallParticipant&) = default;
};
// Only user_id and state must be present; a participant who has not joined can leave out
// joined_at, which then stays nullopt.
constexpr auto json_record(json::Tag<CallParticipant>) {
  using P = CallParticipant;
  return json::record("CallParticipant", json::required("user_id", &P::user_id),
                      json::optional("device_id", &P::device_id), json::required("state", &P::state),
                      json::optional("joined_at", &P::joined_at), json::optional("left_at", &P::left_at),
                      json::optional("ringing_at", &P::ringing_at),
                      json::optional("left_reason", &P::left_reason));
}

struct Call {
  Uuid id;
  Uuid conversation_id;
  bool video = false;
  Uuid started_by;
  CallStatus status = CallStatus::ringing;
  // Nullopt means that no result was given, which is not the same as CallResult::other.
  std::optional<CallResult> result;
  std::optional<std::string> end_reason;  // "disconnected" and "error" mark a call cut off by a fault
  std::optional<Uuid> ended_by;
  std::optional<Uuid> message_id;  // the chat message that records the call
  std::string created_at;
  std::optional<std::string> answered_at;
  std::optional<std::string> ended_at;
  // Nullopt means that no duration was given, so it must not be read as a call of 0 seconds.
  std::optional<std::int64_t> duration_seconds;
  std::vector<CallParticipant> participants;
  bool group = false;
  std::uint32_t max_participants = 0;
  std::uint32_t joined_count = 0;
  friend bool operator==(const Call&, const Call&) = default;
};
// A one-to-one call can omit the three defaulted fields and then keeps group false,
// max_participants 0 and joined_count 0. The participants key is required, so a call without any
// still carries an empty list.
constexpr auto json_record(json::Tag<Call>) {
  return json::record("Call", json::required("id", &Call::id),
                      json::required("conversation_id", &Call::conversation_id),
                      json::required("video", &Call::video), json::required("started_by", &Call::started_by),
                      json::required("status", &Call::status), json::optional("result", &Call::result),
                      json::optional("end_reason", &Call::end_reason), json::optional("ended_by", &Call::ended_by),
                      json::optional("message_id", &Call::message_id),
                      json::required("created_at", &Call::created_at),
                      json::optional("answered_at", &Call::answered_at),
                      json::optional("ended_at", &Call::ended_at),
                      json::optional("duration_seconds", &Call::duration_seconds),
                      json::required("participants", &Call::participants), json::defaulted("group", &Call::group),
                      json::defaulted("max_participants", &Call::max_participants),
                      json::defaulted("joined_count", &Call::joined_count));
}

// The data of "call.updated".
struct CallUpdatedData {
  Call call;
  std::optional<std::string> reason;  // free text; "answered" reports an answered call
  std::optional<Uuid> device_id;
  friend bool operator==(const CallUpdatedData&, const CallUpdatedData&) = default;
};
constexpr auto json_record(json::Tag<CallUpdatedData>) {
  return json::record("CallUpdatedData", json::required("call", &CallUpdatedData::call),
                      json::optional("reason", &CallUpdatedData::reason),
                      json::optional("device_id", &CallUpdatedData::device_id));
}

// The data of the three group call events.
struct GroupCallData {
  Call call;
  bool ring = false;  // this account is to be rung
  // A count of its own beside call.joined_count; nothing here keeps the two equal, and either is 0
  // when its field is absent.
  std::uint32_t joined_count = 0;
  std::optional<GroupCallReason> reason;
  std::optional<Uuid> user_id;  // the member the event is about
  std::optional<Uuid> device_id;
  std::optional<Uuid> by;  // who caused the change
  // Held as plain names, so an unknown one is no obstacle to reading the event. Of three names
  // with one unknown, call_sources_from_names yields two kinds.
  std::vector<std::string> sources;
  friend bool operator==(const GroupCallData&, const GroupCallData&) = default;
};
// Only call is required: an event holding nothing else reads with ring false, joined_count 0, no
// reason and no sources.
constexpr auto json_record(json::Tag<GroupCallData>) {
  using G = GroupCallData;
  return json::record("GroupCallData", json::required("call", &G::call), json::defaulted("ring", &G::ring),
                      json::defaulted("joined_count", &G::joined_count), json::optional("reason", &G::reason),
                      json::optional("user_id", &G::user_id), json::optional("device_id", &G::device_id),
                      json::optional("by", &G::by), json::defaulted("sources", &G::sources));
}

// The media kinds among source names, in their order and with repeats; names this
// client does not know are dropped.
std::vector<CallSourceKind> call_sources_from_names(const std::vector<std::string>& names);

}  // namespace murmelo::core
