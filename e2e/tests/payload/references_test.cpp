// The reference checks of decrypted and outgoing payloads: one table of senders,
// targets and times, each with the text of its refusal ("ok" when accepted).
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"
#include "payload/references.h"

namespace murmelo::e2e::payload::test {
namespace {

// kAlice and kAliceLaptop share the user id and differ only in the device id, while kBob is
// another user. The cases use this to show that ownership goes by user, not by device.
constexpr std::string_view kAlice = "chat:aaaaaaaa-0000-4000-8000-000000000001:dddddddd-0000-4000-8000-000000000001";
constexpr std::string_view kAliceLaptop = "chat:aaaaaaaa-0000-4000-8000-000000000001:dddddddd-0000-4000-8000-000000000002";
constexpr std::string_view kBob = "chat:bbbbbbbb-0000-4000-8000-000000000002:dddddddd-0000-4000-8000-000000000003";
// A fixed time makes each age exact, to the millisecond, whenever the tests run.
constexpr std::uint64_t kNow = 1'700'000'000'000;

LocalTarget message_of(std::string_view sender, std::uint64_t age_ms = 60'000) {
  LocalTarget t;
  t.sender = sender;
  // Unsigned subtraction wraps round, so an age of 2^64 - 1 gives kNow + 1: a message from one
  // millisecond in the future.
  t.created_at_ms = kNow - age_ms;
  t.same_chat = true;
  return t;
}

// The option count is what makes a target a poll here; message_of leaves it unset, and a vote on
// such a target is refused.
LocalTarget poll_of(std::string_view sender, std::uint32_t options, bool multi) {
  LocalTarget t = message_of(sender);
  t.poll_options = options;
  t.poll_multi = multi;
  return t;
}

// This helper and the next take a copy and return it changed, so they can be nested to break two
// rules at once and show which one is reported.
LocalTarget deleted(LocalTarget t) {
  t.deleted = true;
  return t;
}
LocalTarget elsewhere(LocalTarget t) {
  t.same_chat = false;
  return t;
}

// The body is a function so that the payload is built when its case runs, not with the table. An
// empty target means that this device does not have the message referred to.
struct Case {
  const char* name;
  std::function<Body::Variant()> body;
  std::string_view sender;
  std::optional<LocalTarget> target;
  std::string result;  // "ok", or the refusal's text
};

class References : public ::testing::TestWithParam<Case> {};

TEST_P(References, DecideByTheirRules) {
  const auto& c = GetParam();
  const Payload p = payload_of(c.body());
  // A view of the sender's characters as bytes, without a copy; the text behind it is a constant
  // and outlives the call.
  const auto sender = std::span(reinterpret_cast<const std::uint8_t*>(c.sender.data()), c.sender.size());
  const auto r = check_payload_references(p, sender, kIdText, kNow, c.target);
  if (c.result == "ok") {
    EXPECT_TRUE(r) << r.error().message();
    return;
  }
  ASSERT_FALSE(r);
  // Null for any other kind of error, so a payload that fails validation, or a sender that does
  // not parse, stops the case here with its message instead of being compared as a refusal.
  const auto* refused = r.error().get<E2eError::RefusedByPolicy>();
  ASSERT_TRUE(refused) << r.error().message();
  EXPECT_EQ(refused->text, c.result);
  EXPECT_EQ(r.error().message(), "refused by policy: " + c.result);
}

// The bodies name kTarget, but the check gets the stored message as a separate argument, so each
// case decides what this device holds under that id.
Body::Variant edit() { return Body::Edit{kTarget, "new"}; }
Body::Variant del() { return Body::Delete{kTarget}; }
Body::Variant react() { return Body::React{kTarget, "👍", true}; }
Body::Variant vote(std::vector<std::uint8_t> choices) { return Body::Vote{kTarget, std::move(choices)}; }
Body::Variant link() { return preview(); }
// Thirty minutes in milliseconds: 30 * 60 * 1000.
constexpr std::uint64_t kWindow = 1'800'000;

// These kinds are accepted whatever the target is: someone else's message, none, or a deleted one.
INSTANTIATE_TEST_SUITE_P(
    TextsFilesPolls, References,
    ::testing::Values(
        Case{"Text", [] { return Body::Text{"hi", kTarget, {}}; }, kBob, message_of(kAlice), "ok"},
        Case{"Files", [] { return files_of(1); }, kAlice, std::nullopt, "ok"},
        Case{"Poll", [] { return Body::Poll{"Q", {"a", "b"}, false}; }, kAlice, deleted(message_of(kBob)), "ok"}),
    [](const auto& i) { return std::string(i.param.name); });

// The window includes its end: an age of 1,800,000 ms passes and 1,800,001 does not, nor does a
// message from the future. Rows that break several rules fix the order: someone else's message is
// reported before deletion and age, and deletion before age. Changing the order of the checks
// changes these texts. A poll can be deleted by its author but not edited.
INSTANTIATE_TEST_SUITE_P(
    EditsAndDeletes, References,
    ::testing::Values(
        Case{"EditOwn", edit, kAlice, message_of(kAlice), "ok"},
        Case{"EditFromAnotherDevice", edit, kAliceLaptop, message_of(kAlice), "ok"},
        Case{"EditAtTheWindow", edit, kAlice, message_of(kAlice, kWindow), "ok"},
        Case{"EditPastTheWindow", edit, kAlice, message_of(kAlice, kWindow + 1), "an edit outside the 30-minute window"},
        Case{"EditOfAFutureMessage", edit, kAlice, message_of(kAlice, static_cast<std::uint64_t>(-1)),
             "an edit outside the 30-minute window"},
        Case{"EditUnknown", edit, kAlice, std::nullopt, "an edit of a message this device does not have"},
        Case{"EditOfSomeoneElse", edit, kBob, deleted(message_of(kAlice, kWindow * 2)), "an edit of someone else's message"},
        Case{"EditDeletedPastTheWindow", edit, kAlice, deleted(message_of(kAlice, kWindow * 2)), "an edit of a deleted message"},
        Case{"EditOfAPoll", edit, kAlice, poll_of(kAlice, 2, false), "an edit of a poll"},
        Case{"EditInAnotherChat", edit, kAlice, elsewhere(message_of(kAlice)), "an edit of a message in another chat"},
        Case{"DeleteOwn", del, kAlice, message_of(kAlice), "ok"},
        Case{"DeleteOfAPoll", del, kAlice, poll_of(kAlice, 2, false), "ok"},
        Case{"DeletePastTheWindow", del, kAlice, message_of(kAlice, kWindow + 1), "a delete outside the 30-minute window"},
        Case{"DeleteUnknown", del, kAlice, std::nullopt, "a delete of a message this device does not have"},
        Case{"DeleteOfSomeoneElse", del, kBob, message_of(kAlice), "a delete of someone else's message"},
        Case{"DeleteDeleted", del, kAlice, deleted(message_of(kAlice)), "a delete of a deleted message"},
        Case{"DeleteInAnotherChat", del, kAlice, elsewhere(message_of(kAlice)), "a delete of a message in another chat"}),
    [](const auto& i) { return std::string(i.param.name); });

// Reactions have neither an owner rule nor a window: the first row is 100 * 30 minutes, or 50
// hours, old. Options count from 0, so {0, 2} goes past a poll of two; it also has two choices in
// a single-choice poll, which shows that the range is checked before the number of choices. An
// empty vote is accepted. A poll that is both deleted and in another chat is reported as deleted.
INSTANTIATE_TEST_SUITE_P(
    ReactionsAndVotes, References,
    ::testing::Values(
        Case{"ReactToAnyoneAtAnyAge", react, kBob, message_of(kAlice, kWindow * 100), "ok"},
        Case{"ReactUnknown", react, kBob, std::nullopt, "a reaction to a message this device does not have"},
        Case{"ReactDeleted", react, kBob, deleted(message_of(kAlice)), "a reaction to a deleted message"},
        Case{"ReactInAnotherChat", react, kBob, elsewhere(message_of(kAlice)), "a reaction to a message in another chat"},
        Case{"VoteNone", [] { return vote({}); }, kBob, poll_of(kAlice, 2, false), "ok"},
        Case{"VoteOne", [] { return vote({1}); }, kBob, poll_of(kAlice, 2, false), "ok"},
        Case{"VoteTwoOnSingle", [] { return vote({0, 1}); }, kBob, poll_of(kAlice, 2, false),
             "more than one choice in a single-choice poll"},
        Case{"VoteTwoOnMulti", [] { return vote({0, 1}); }, kBob, poll_of(kAlice, 2, true), "ok"},
        Case{"VoteOptionPastThePoll", [] { return vote({0, 2}); }, kBob, poll_of(kAlice, 2, false),
             "a vote for an option the poll does not have"},
        Case{"VoteUnknown", [] { return vote({0}); }, kBob, std::nullopt, "a vote on a poll this device does not have"},
        Case{"VoteDeletedElsewhere", [] { return vote({0}); }, kBob, deleted(elsewhere(poll_of(kAlice, 2, false))),
             "a vote on a deleted poll"},
        Case{"VoteInAnotherChat", [] { return vote({0}); }, kBob, elsewhere(poll_of(kAlice, 2, false)),
             "a vote on a poll in another chat"},
        Case{"VoteOnAMessage", [] { return vote({0}); }, kBob, message_of(kAlice), "a vote on something that is not a poll"}),
    [](const auto& i) { return std::string(i.param.name); });

// Previews follow the owner and window rules of edits, from any device of the author. Ownership
// comes first, as the row with someone else's message in another chat shows. The deleted, poll and
// other-chat cases share one text, so these rows cannot tell which of the three conditions fired.
INSTANTIATE_TEST_SUITE_P(
    LinkPreviews, References,
    ::testing::Values(
        Case{"PreviewOwn", link, kAliceLaptop, message_of(kAlice, kWindow), "ok"},
        Case{"PreviewPastTheWindow", link, kAlice, message_of(kAlice, kWindow + 1), "a preview outside the 30-minute window"},
        Case{"PreviewUnknown", link, kAlice, std::nullopt, "a preview of a message this device does not have"},
        Case{"PreviewOfSomeoneElse", link, kBob, elsewhere(message_of(kAlice)), "a preview of someone else's message"},
        Case{"PreviewOfAPoll", link, kAlice, poll_of(kAlice, 2, true),
             "a preview of a deleted message, a poll or one in another chat"},
        Case{"PreviewDeleted", link, kAlice, deleted(message_of(kAlice)),
             "a preview of a deleted message, a poll or one in another chat"},
        Case{"PreviewInAnotherChat", link, kAlice, elsewhere(message_of(kAlice)),
             "a preview of a deleted message, a poll or one in another chat"}),
    [](const auto& i) { return std::string(i.param.name); });

// The span points into the caller's text, which must outlive it; the string literals passed below
// do.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Uses payloads without a stored target, so what fails is the envelope and not a rule about
// references. The last step is the exception: it needs a target to reach the parsing of its stored
// sender.
TEST(ReferenceChecks, EnvelopeStepsComeBeforeTheRules) {
  const Payload text = payload_of(Body::Text{"hi", {}, {}});
  // Validation first, unchanged.
  const auto invalid = check_payload_references(payload_of(Body::Text{" ", {}, {}}), bytes_of(kAlice), kIdText, kNow, {});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "malformed payload: text empty or too long");
  // The message id: not a UUID, then not the payload's.
  EXPECT_EQ(check_payload_references(text, bytes_of(kAlice), "not-a-uuid", kNow, {}).error(),
            E2eError::refused_by_policy("the message id is not a UUID"));
  // A well-formed UUID, but its bytes 10 to 1f are not the payload's 00 to 0f, so it passes the
  // first check of the id and fails the second.
  EXPECT_EQ(check_payload_references(text, bytes_of(kAlice), "10111213-1415-1617-1819-1a1b1c1d1e1f", kNow, {}).error(),
            E2eError::refused_by_policy("the payload's id is not the message's id"));
  // The dashes do not matter; the digits do.
  EXPECT_TRUE(check_payload_references(text, bytes_of(kAlice), "000102030405060708090A0B0C0D0E0F", kNow, {}));
  // A sender that does not parse fails every payload, a plain text too.
  EXPECT_EQ(check_payload_references(text, bytes_of("user:1"), kIdText, kNow, {}).error(),
            E2eError::bad_credential("identity lacks the chat: prefix"));
  // A stored target sender that does not parse is the caller's credential error.
  const auto bad_owner = check_payload_references(payload_of(Body::Edit{kTarget, "x"}), bytes_of(kAlice), kIdText, kNow,
                                                  message_of("chat:nobody"));
  ASSERT_FALSE(bad_owner);
  // "chat:nobody" has the prefix but no device id. Only the kind of error is compared, which keeps
  // it apart from a refusal by policy.
  EXPECT_TRUE(bad_owner.error().is<E2eError::BadCredential>());
}

}  // namespace
}  // namespace murmelo::e2e::payload::test
