// Opening and closing a chat and paging newer history against the fake service: what
// comes from memory, when the newest page is reloaded, the restored mark, the failures
// that fail the command and the one that is only logged; loading newer and latest.

#include "chat/view/open.h"

#include "chat/view/newer.h"
#include "view_fixture.h"
#include "support/wait.h"
#include "tls/tls_server.h"

namespace murmelo::core::test {
namespace {

// Runs chat_open, chat_close, load_newer and load_latest against the fake service and judges them
// from three sides: the order of the events in the sink, the requests the service received, and
// the ChatState left behind. A test starts with one chat holding bob's messages, seq 1 to 3, and
// no window for it in memory. It then shapes the state through with_state or adds a fault to the
// service before running the command. Events and requests add up across calls, so a test either
// clears them between calls or counts past the earlier ones.
class OpenTest : public ViewFixture {
 protected:
  OpenTest() {
    text = conversation();
    c = *Uuid::parse(text);
    post(text, 3, bob);
  }
  Result<void> open() { return run(chat_open(chat(), c)); }
  // The window as the local copy would have left it.
  void restored_window() {
    with_state([&](ChatState& s) {
      s.windows[c].messages[1] = message(c, 1, bob_id);
      s.details[c].id = c;
      // This entry alone makes the open reload the window; without it the window would count as
      // current and no page would be asked for.
      s.restored_windows.insert(c);
      return 0;
    });
  }
  bool restored() {
    return with_state([&](ChatState& s) { return s.restored_windows.contains(c); });
  }

  std::string text;
  Uuid c;
};

TEST_F(OpenTest, AChatWithoutAWindowIsLoadedThenRefreshedThenItsPinsLoaded) {
  ASSERT_TRUE(open());
  EXPECT_EQ(kinds(), (std::vector<std::string>{"pending", "messages", "details", "pins"}));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.open_conversation; }), c);
  EXPECT_EQ(seqs_of(sink.of<events::Messages>()[0].messages), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(OpenTest, ARestoredWindowIsShownThenReloadedOnceAndAnOpenWindowIsNotReloaded) {
  restored_window();
  ASSERT_TRUE(open());
  // The first messages and details come from memory, the second messages from the reload and the
  // second details from the refresh.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"pending", "messages", "details", "messages", "details", "pins"}));
  auto pages = sink.of<events::Messages>();
  EXPECT_EQ(seqs_of(pages[0].messages), std::vector<std::int64_t>{1});
  EXPECT_TRUE(pages[1].reset);
  EXPECT_EQ(seqs_of(pages[1].messages), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_FALSE(restored());
  sink.clear();
  service->clear_requests();
  ASSERT_TRUE(open());
  // Two details in a row are right here: the remembered one, then the refreshed one, with no page
  // between them.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"pending", "messages", "details", "details", "pins"}));
  EXPECT_TRUE(requests_to("/messages").empty());
}

TEST_F(OpenTest, AFailedReloadOfARestoredWindowPutsTheMarkBackAndFails) {
  restored_window();
  // The fault is used up by one request, so the second open below succeeds without clearing it.
  service->faults().add(answer("GET", "v1/conversations/*/messages", 503, "server.unavailable"));
  auto r = open();
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "server.unavailable");
  // If the mark were lost with the failure, the next open would take the old window, seq 1 alone,
  // for current.
  EXPECT_TRUE(restored());
  EXPECT_EQ(with_state([&](ChatState& s) { return s.open_conversation; }), c) << "stays open";
  ASSERT_TRUE(open());
  EXPECT_FALSE(restored());
}

// The chat's pending list goes out once whether its first page comes or fails, with or
// without sends waiting in it.
TEST_F(OpenTest, AChatWithoutAWindowSaysItsPendingSendsOnceWhetherItsPageComesOrNot) {
  for (const bool waiting : {false, true}) {
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "waiting " << waiting << ", page fails " << fails);
      // The fixture lives through all four passes, so a window left by an earlier one must go, or
      // open would not ask for a page.
      with_state([&](ChatState& s) {
        s.windows.erase(c);
        s.pending.clear();
        if (waiting) {
          PendingMessage p;
          p.client_msg_id = *Uuid::parse("00000000-0000-4000-8000-0000000000f1");
          p.conversation_id = c;
          p.body = "waits";
          s.pending.push_back(p);
        }
        return 0;
      });
      service->faults().clear();
      if (fails) service->faults().add(answer("GET", "v1/conversations/*/messages", 503, "server.unavailable"));
      sink.clear();
      const auto r = open();
      EXPECT_EQ(!r, fails);
      const auto said = sink.of<events::Pending>();
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0].conversation_id, c);
      // An empty list is still sent as an event with zero items, not left out.
      EXPECT_EQ(said[0].items.size(), waiting ? 1u : 0u);
      const auto k = kinds();
      EXPECT_EQ(k.front(), "pending");
      if (!fails) { EXPECT_EQ(k.at(1), "messages"); }
    }
  }
}

TEST_F(OpenTest, ARefusedRefreshFailsTheCommandWhileFailedPinsAreOnlyLogged) {
  // This path has no wildcard and ends at the chat's id, so the page request still succeeds and
  // only the refresh is refused.
  service->faults().add(answer("GET", "v1/conversations/" + text, 404, "conversation.not_found"));
  auto r = open();
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "conversation.not_found");
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.windows.contains(c); })) << "the reloaded page stays";
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.details.contains(c); }));

  LogCapture log;
  service->faults().add(answer("GET", "v1/conversations/*/pins", 500, "server.error"));
  ASSERT_TRUE(open());
  EXPECT_TRUE(log.has("could not load pinned messages"));
  EXPECT_TRUE(log.has("server.error"));
}

TEST_F(OpenTest, CloseForgetsOnlyWhichChatIsOpen) {
  ASSERT_TRUE(open());
  sink.clear();
  run(chat_close(chat()));
  with_state([&](ChatState& s) {
    EXPECT_FALSE(s.open_conversation);
    EXPECT_TRUE(s.windows.contains(c));
    EXPECT_TRUE(s.details.contains(c));
    return 0;
  });
  EXPECT_TRUE(kinds().empty());
}

TEST_F(OpenTest, LoadNewerExtendsAWindowThatDoesNotReachTheNewestMessage) {
  post(text, 57, bob);  // 60 in all
  with_state([&](ChatState& s) {
    // The flag has to be set by hand: load_newer asks for nothing when has_more_after is false, as
    // the third call shows.
    for (std::int64_t seq = 1; seq <= 5; ++seq) s.windows[c].messages[seq] = message(c, seq, bob_id);
    s.windows[c].has_more_after = true;
    return 0;
  });
  ASSERT_TRUE(run(load_newer(chat(), c)));
  auto asked = requests_to("/messages");
  ASSERT_EQ(asked.size(), 1u);
  // The window ends at seq 5, so this page brings 6 to 55 and the next one 56 to 60, which clears
  // has_more_after.
  EXPECT_TRUE(asked[0].ends_with("limit=50&after_seq=5"));
  auto page = sink.of<events::Messages>().at(0);
  EXPECT_FALSE(page.reset);
  EXPECT_EQ(page.messages.size(), 50u);
  EXPECT_TRUE(page.has_more_after);
  ASSERT_TRUE(run(load_newer(chat(), c)));
  page = sink.of<events::Messages>().at(1);
  EXPECT_EQ(seqs_of(page.messages).front(), 56);
  EXPECT_FALSE(page.has_more_after);
  sink.clear();
  ASSERT_TRUE(run(load_newer(chat(), c)));  // at the newest end now: nothing asked
  ASSERT_TRUE(run(load_latest(chat(), c)));
  EXPECT_TRUE(kinds().empty());
  EXPECT_EQ(requests_to("/messages").size(), 2u);
}

TEST_F(OpenTest, LoadNewerDropsAPageWhenTheWindowMovedOnAndNeedsASession) {
  with_state([&](ChatState& s) {
    s.windows[c].messages[1] = message(c, 1, bob_id);
    s.windows[c].has_more_after = true;
    return 0;
  });
  // The page's answer waits until the window has moved on, however slow the machine.
  auto gate = std::make_shared<vy::testing::ReplyGate>();
  service->faults().add([&] {
    fake::HttpFault f;
    f.path = "v1/conversations/*/messages";
    f.gate = gate;
    return f;
  }());
  // The command blocks until the gate opens, so it runs on its own thread while this one changes
  // the window.
  auto pending = std::async(std::launch::async, [&] { return run(load_newer(chat(), c)); });
  // Once the gate holds the request, the command has already chosen where its page starts, so the
  // change below surely comes after that.
  ASSERT_TRUE(vy::testing::wait_until([&] { return gate->held() == 1; })) << "the page was not asked";
  with_state([&](ChatState& s) {
    s.windows[c].messages[9] = message(c, 9, bob_id);  // a realtime message meanwhile
    return 0;
  });
  gate->open();
  ASSERT_TRUE(pending.get());
  EXPECT_TRUE(sink.of<events::Messages>().empty());
  // Seq 1 and 9 only: the held page's seq 2 and 3 were not merged, and dropping them still counted
  // as success.
  EXPECT_EQ(with_state([&](ChatState& s) { return s.windows.at(c).messages.size(); }), 2u);

  session.session.token.reset();
  auto r = run(load_newer(chat(), c));
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "client.wrong_state");
}

TEST_F(OpenTest, LoadLatestLoadsWithoutAWindowOrWhenTheWindowIsBehind) {
  ASSERT_TRUE(run(load_latest(chat(), c)));
  EXPECT_EQ(requests_to("/messages").size(), 1u);
  with_state([&](ChatState& s) {
    s.windows[c].has_more_after = true;
    return 0;
  });
  ASSERT_TRUE(run(load_latest(chat(), c)));
  EXPECT_EQ(requests_to("/messages").size(), 2u);
  // A reset page replaces the window, where load_newer's pages extend it.
  EXPECT_TRUE(sink.of<events::Messages>().back().reset);
}

}  // namespace
}  // namespace murmelo::core::test
