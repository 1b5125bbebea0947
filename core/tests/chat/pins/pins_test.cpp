// Pinned lists against the fake service: the load and what `chat_pins` answers, the
// upkeep of a loaded list as messages change (ordered by the instants of their pins),
// and pinning and unpinning through the service.

#include "chat/pins/pins.h"

#include "chat/changes/pin.h"
#include "chat_fixture.h"

namespace murmelo::core::test {
namespace {

// Exercises loading, answering, updating and changing pinned lists, with `chat` and `chat_text`
// naming one conversation as a Uuid and as the text the service uses. A test seeds `s.pins`
// directly or through load_pins, acts, then compares the seqs from `listed` and the events caught
// in `sink`. A chat with no entry in `s.pins` was never loaded, which differs from one whose entry
// is an empty list. Events pile up in `sink`, so tests with several steps clear it before each
// action they measure.
class PinsTest : public ChatFixture {
 protected:
  PinsTest() {
    chat_text = conversation();
    chat = *Uuid::parse(chat_text);
  }
  // A nullopt `at` makes an unpinned copy of the message. `rev` tells which of two copies is
  // newer, so a change meant to win needs a higher one than the listed copy has.
  Message pinned(std::int64_t seq, std::optional<std::string> at, std::int64_t rev = 0) {
    Message m = message(chat, seq, bob_id);
    m.pinned_at = std::move(at);
    m.rev = rev;
    return m;
  }
  std::vector<std::int64_t> listed() {
    return with_state([&](ChatState& s) {
      std::vector<std::int64_t> out;
      // `at` throws when the chat has no entry, so calling this also demands that a list exists,
      // even an empty one.
      for (const auto& m : s.pins.at(chat)) out.push_back(m.seq);
      return out;
    });
  }
  void update(const Message& m) {
    with_state([&](ChatState& s) {
      update_pinned_list(outlet(), s, m);
      return 0;
    });
  }
  // The service's message ids of the chat, by seq (1-based).
  std::vector<std::string> service_ids() {
    return service->with_world([&](fake::World& w) {
      std::vector<std::string> out;
      for (const auto& m : w.conversations.at(chat_text).messages) out.push_back(m.id);
      return out;
    });
  }

  std::string chat_text;
  Uuid chat;
};

TEST_F(PinsTest, TheListIsKeptInStepWithChanges) {
  with_state([&](ChatState& s) {
    // Newest pin first, as a loaded list is kept. Both start at rev 1, which leaves room for an
    // older copy (rev 0) and a newer one (rev 2) in the steps below.
    s.pins[chat] = {pinned(1, "2024-05-01T10:00:00Z", 1), pinned(2, "2024-05-01T09:00:00Z", 1)};
    return 0;
  });
  struct Step {
    std::string name;
    Message change;
    std::vector<std::int64_t> list;
    bool event;
  };
  // Keeps its `pinned_at` and has a rev above the listed 1, so nothing but `deleted_at` can be the
  // reason it leaves.
  Message deleted = pinned(2, "2024-05-01T09:00:00Z", 3);
  deleted.deleted_at = "2024-05-01T12:00:00Z";
  // The steps build on each other: each starts from the list the one before left, so they can't be
  // reordered. The replacement of 3 carries 23:00, later than every other pin, and yet stays last,
  // since a listed message is replaced in place and not sorted again. It still emits an event,
  // because the content changed though the seqs did not.
  const std::vector<Step> steps = {
      // 10:30+02:00 is 08:30 UTC: after both, though its text sorts first.
      {"a new pin joins by its instant", pinned(3, "2024-05-01T10:30:00+02:00"), {1, 2, 3}, true},
      {"a newer pin goes first", pinned(4, "2024-05-01T11:00:00Z"), {4, 1, 2, 3}, true},
      {"a replacement keeps its place", pinned(3, "2024-05-01T23:00:00Z", 1), {4, 1, 2, 3}, true},
      {"an older copy changes nothing", pinned(1, std::nullopt, 0), {4, 1, 2, 3}, false},
      {"an unpinned copy leaves", pinned(1, std::nullopt, 2), {4, 2, 3}, true},
      {"a deleted one leaves though still pinned", deleted, {4, 3}, true},
      {"an unpinned message not listed is no change", pinned(9, std::nullopt), {4, 3}, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    sink.clear();
    update(step.change);
    EXPECT_EQ(listed(), step.list);
    const auto events = sink.of<events::Pins>();
    // Stops the test on a wrong count, so that `events[0]` below is not read from an empty vector.
    ASSERT_EQ(events.size(), step.event ? 1u : 0u);
    if (step.event) {
      // The event carries the whole list after the change, not just the message that changed.
      EXPECT_EQ(seqs_of(events[0].items), step.list);
    }
  }
}

// Creating an entry here would make a list of one pin look like the complete, loaded list of the
// chat.
TEST_F(PinsTest, AChatWhoseListWasNeverLoadedGetsNone) {
  update(pinned(1, "2024-05-01T10:00:00Z"));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.pins.contains(chat); }));
  EXPECT_TRUE(sink.kinds().empty());
}

TEST_F(PinsTest, LoadingReplacesTheListInTheServicesOrder) {
  post(chat_text, 3, bob);
  const auto ids = service_ids();
  service->with_world([&](fake::World& w) {
    // The fake keeps messages in seq order from index 0, so these are seqs 1 and 3. Seq 3 is
    // pinned an hour later and therefore comes first in the answer.
    auto& messages = w.conversations.at(chat_text).messages;
    messages[0].parts["pinned_at"] = "2024-05-01T09:00:00.000Z";
    messages[2].parts["pinned_at"] = "2024-05-01T10:00:00.000Z";
  });
  with_state([&](ChatState& s) {
    // Seq 7 does not exist at the service, so it must be gone after the load: the answer replaces
    // the list and is not merged into it.
    s.pins[chat] = {pinned(7, "2024-05-01T08:00:00Z")};
    return 0;
  });
  ASSERT_TRUE(run(load_pins(parts(), chat)));
  EXPECT_EQ(listed(), (std::vector<std::int64_t>{3, 1}));
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"pins"}));
  EXPECT_FALSE(dirty.load());  // pins are not in the local copy
  // Compared before chat_pins runs, so the exact match proves that the load made one request.
  EXPECT_EQ(requests_to("/pins"), (std::vector<std::string>{"GET v1/conversations/" + chat_text + "/pins"}));

  auto answered = run(chat_pins(parts(), chat));
  ASSERT_TRUE(answered);
  ASSERT_EQ(answered->size(), 2u);
  EXPECT_EQ((*answered)[0].id, *Uuid::parse(ids[2]));
}

// Nothing is loaded beforehand, so chat_pins itself has to leave the empty entry that marks the
// chat as loaded.
TEST_F(PinsTest, ChatPinsOfAChatWithoutPinsIsEmpty) {
  auto answered = run(chat_pins(parts(), chat));
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answered->empty());
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.pins.at(chat).empty(); }));
}

TEST_F(PinsTest, LoadFailures) {
  with_state([&](ChatState& s) {
    s.pins[chat] = {pinned(7, "2024-05-01T08:00:00Z")};
    return 0;
  });
  service->faults().add(answer("GET", "v1/conversations/*/pins", 500, "server.error"));
  auto failed = run(load_pins(parts(), chat));
  ASSERT_FALSE(failed);
  EXPECT_EQ(client_error_code(failed.error()), "server.error");
  // A failed load leaves the earlier list as it was and emits nothing.
  EXPECT_EQ(listed(), (std::vector<std::int64_t>{7}));
  EXPECT_TRUE(sink.kinds().empty());

  auto foreign = run(load_pins(parts(), id_of(0xc7, 7)));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(client_error_code(foreign.error()), "conversation.not_found");

  // Comes last because the loads above need the session's token.
  session.session.token.reset();
  auto signed_out = run(chat_pins(parts(), chat));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(client_error_code(signed_out.error()), "client.wrong_state");
}

TEST_F(PinsTest, PinningThroughTheServiceKeepsALoadedList) {
  post(chat_text, 2, bob);
  const auto ids = service_ids();
  // Gives the chat an empty loaded list; without an entry the pin below would not be listed. The
  // load emits its own event, hence the clear that follows.
  ASSERT_TRUE(run(load_pins(parts(), chat)));
  sink.clear();

  ASSERT_TRUE(run(pin_message(parts(), *Uuid::parse(ids[1]), true)));
  EXPECT_EQ(listed(), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"pins"}));
  EXPECT_EQ(requests_to("/pin").back(), "PUT v1/messages/" + ids[1] + "/pin");

  sink.clear();
  ASSERT_TRUE(run(pin_message(parts(), *Uuid::parse(ids[1]), false)));
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"pins"}));
  EXPECT_EQ(requests_to("/pin").back(), "DELETE v1/messages/" + ids[1] + "/pin");

  // Unpinning one that is not listed emits no pins.
  sink.clear();
  ASSERT_TRUE(run(pin_message(parts(), *Uuid::parse(ids[0]), false)));
  EXPECT_TRUE(sink.kinds().empty());
}

TEST_F(PinsTest, PinningInAChatWithoutALoadedListStillUpdatesTheWindow) {
  post(chat_text, 1, bob);
  const Uuid id = *Uuid::parse(service_ids()[0]);
  with_state([&](ChatState& s) {
    HistoryWindow w;
    Message held = message(chat, 1, bob_id);
    // The window's copy gets the id the service gave, so it is the very message that is pinned
    // below.
    held.id = id;
    w.messages[1] = held;
    s.windows[chat] = w;
    return 0;
  });
  ASSERT_TRUE(run(pin_message(parts(), id, true)));
  // Only the window reports a change; with no loaded list there is no pins event.
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"messages"}));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.pins.contains(chat); }));
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.windows.at(chat).messages.at(1).pinned_at.has_value(); }));
}

TEST_F(PinsTest, PinRefusals) {
  post(chat_text, 1, bob);
  const Uuid id = *Uuid::parse(service_ids()[0]);
  struct Case {
    std::string name;
    std::function<void(fake::World&)> change;
    Uuid message;
    std::string code;
  };
  // Changes to the fake's world last into the next case, so the unknown message is tried while
  // pinning is still permitted.
  const std::vector<Case> cases = {
      {"unknown message", [](fake::World&) {}, id_of(0xe9, 9), "message.not_found"},
      {"only admins pin", [&](fake::World& w) {
         auto& c = w.conversations.at(chat_text);
         c.permissions.pin = "admins";
         c.member(ann)->role = "member";
       },
       id, "pin.not_allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service->with_world(c.change);
    auto r = run(pin_message(parts(), c.message, true));
    ASSERT_FALSE(r);
    EXPECT_EQ(client_error_code(r.error()), c.code);
  }
  EXPECT_TRUE(sink.kinds().empty());
}

TEST_F(PinsTest, AChatHoldsAtMostFiftyPins) {
  // One message more than the limit: ids[0] to ids[49] fill the list, and ids[50] is the one
  // refused.
  post(chat_text, 51, bob);
  const auto ids = service_ids();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(run(pin_message(parts(), *Uuid::parse(ids[static_cast<std::size_t>(i)]), true)));
  auto refused = run(pin_message(parts(), *Uuid::parse(ids[50]), true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(client_error_code(refused.error()), "pin.limit");
}

}  // namespace
}  // namespace murmelo::core::test
