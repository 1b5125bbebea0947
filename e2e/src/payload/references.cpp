/*
 * Decides whether a payload may act on the earlier message it names. The entry point validates the
 * body, compares the payload's id with the message id and parses the sender, then visits the body
 * variant to pick a rule. Text, files and polls pass at that point; the other variants go to a
 * helper that reads the target summary and returns the first refusal. No state is kept between
 * calls.
 */
#include "payload/references.h"

#include "payload/validate.h"
#include "result/try.h"
#include "trust/identity.h"

namespace murmelo::e2e::payload {
namespace {

using Result = E2eResult<void>;

std::unexpected<E2eError> refuse(std::string text) {
  return std::unexpected(E2eError::refused_by_policy(std::move(text)));
}

// Unsigned and wrapping: a target made after the message falls outside.
bool within_window(std::uint64_t at_ms, const LocalTarget& t) { return at_ms - t.created_at_ms <= kChangeWindowMs; }

// Compares user ids and ignores the device id, so a user may change from one device a message sent
// from another. A stored sender that does not parse comes back as that parse error, not as a
// policy refusal.
E2eResult<bool> same_account(const LocalTarget& t, const trust::DeviceIds& sender) {
  VY_TRY(auto owner, trust::parse_identity(std::string_view(t.sender)));
  return owner.user_id == sender.user_id;
}

// Edits and deletes: own messages of this chat, not deleted, within the window.
Result check_change(std::string_view label, bool edit, const trust::DeviceIds& sender, std::uint64_t at_ms,
                    const std::optional<LocalTarget>& target) {
  const std::string l(label);
  // Must come first: the lines below dereference the target.
  if (!target) return refuse(l + " of a message this device does not have");
  VY_TRY(auto mine, same_account(*target, sender));
  if (!mine) return refuse(l + " of someone else's message");
  if (target->deleted) return refuse(l + " of a deleted message");
  // One chat's numbering never reaches into another's.
  if (!target->same_chat) return refuse(l + " of a message in another chat");
  // Tests that the optional is set, not its value: a single-choice poll holds false and is still a
  // poll. Deleting a poll is allowed.
  if (edit && target->poll_multi) return refuse("an edit of a poll");
  // For a target made at 1,000,000 the last accepted time is 2,800,000; 2,800,001 is refused.
  if (!within_window(at_ms, *target)) return refuse(l + " outside the 30-minute window");
  return {};
}

// Neither the author nor the age of the target matters for a reaction.
Result check_react(const std::optional<LocalTarget>& target) {
  if (!target) return refuse("a reaction to a message this device does not have");
  if (target->deleted) return refuse("a reaction to a deleted message");
  if (!target->same_chat) return refuse("a reaction to a message in another chat");
  return {};
}

Result check_vote(const Body::Vote& vote, const std::optional<LocalTarget>& target) {
  if (!target) return refuse("a vote on a poll this device does not have");
  if (target->deleted) return refuse("a vote on a deleted poll");
  if (!target->same_chat) return refuse("a vote on a poll in another chat");
  // Also guards the dereference of poll_multi below.
  if (!target->poll_multi) return refuse("a vote on something that is not a poll");
  // Choices are zero-based: with three options 0 to 2 pass and 3 is refused.
  for (std::uint8_t c : vote.choices) {
    if (c >= target->poll_options) return refuse("a vote for an option the poll does not have");
  }
  // An empty choice list passes for both kinds of poll.
  if (*target->poll_multi || vote.choices.size() < 2) return {};
  return refuse("more than one choice in a single-choice poll");
}

Result check_preview(const trust::DeviceIds& sender, std::uint64_t at_ms, const std::optional<LocalTarget>& target) {
  if (!target) return refuse("a preview of a message this device does not have");
  VY_TRY(auto mine, same_account(*target, sender));
  if (!mine) return refuse("a preview of someone else's message");
  if (target->deleted || !target->same_chat || target->poll_multi)
    return refuse("a preview of a deleted message, a poll or one in another chat");
  if (!within_window(at_ms, *target)) return refuse("a preview outside the 30-minute window");
  return {};
}

}  // namespace

E2eResult<void> check_payload_references(const Payload& payload, std::span<const std::uint8_t> sender,
                                         std::string_view message_id, std::uint64_t at_ms,
                                         const std::optional<LocalTarget>& target) {
  // Runs before the variant rules because the vote rule counts choices and relies on them being
  // free of duplicates.
  if (auto r = validate_body(payload); !r) return r;
  auto id = trust::uuid_text_to_bytes(message_id);
  if (!id) return refuse("the message id is not a UUID");
  if (*id != payload.id.bytes) return refuse("the payload's id is not the message's id");
  auto from = trust::parse_identity(sender);
  if (!from) return std::unexpected(from.error());

  // Holds references to locals and parameters, which is fine because the visit ends before this
  // function returns.
  struct Rules {
    const trust::DeviceIds& from;
    std::uint64_t at_ms;
    const std::optional<LocalTarget>& target;
    Result operator()(const Body::Text&) const { return {}; }
    Result operator()(const Body::Files&) const { return {}; }
    Result operator()(const Body::Poll&) const { return {}; }
    Result operator()(const Body::Edit&) const { return check_change("an edit", true, from, at_ms, target); }
    Result operator()(const Body::Delete&) const { return check_change("a delete", false, from, at_ms, target); }
    Result operator()(const Body::React&) const { return check_react(target); }
    Result operator()(const Body::Vote& v) const { return check_vote(v, target); }
    Result operator()(const Body::LinkPreview&) const { return check_preview(from, at_ms, target); }
  };
  return std::visit(Rules{*from, at_ms, target}, payload.b.value);
}

}  // namespace murmelo::e2e::payload
