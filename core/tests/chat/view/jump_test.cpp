// Jumping to a message against the fake service: answered from the window, reached by
// older pages when near, or by one page around it that replaces the window.

#include "chat/view/jump.h"

#include "view_fixture.h"

namespace murmelo::core::test {
namespace {

// The fake service holds 400 messages in one chat, and window() decides which of them the client
// already has. The number of requests and the bounds of the window afterwards then tell which way
// a jump took: no request, several older pages, or one page around the target.
class JumpTest : public ViewFixture {
 protected:
  JumpTest() {
    text = conversation();
    c = *Uuid::parse(text);
    post(text, 400, bob);
  }
  // A window of [from, to] as the fake service numbers the chat.
  void window(std::int64_t from, std::int64_t to, bool before, bool after) {
    with_state([&](ChatState& s) {
      // Builds a new window and replaces the old one whole, so newest_seq and the messages of an
      // earlier case do not carry over.
      HistoryWindow w;
      for (std::int64_t seq = from; seq <= to; ++seq) w.messages[seq] = message(c, seq, bob_id);
      w.has_more_before = before;
      w.has_more_after = after;
      s.windows[c] = std::move(w);
      return 0;
    });
  }
  std::string text;
  Uuid c;

  Result<bool> jump(std::int64_t seq) { return run(jump_to(chat(), c, seq)); }
  // Reads the first and last key, so the window must exist and hold at least one message.
  std::pair<std::int64_t, std::int64_t> bounds() {
    return with_state([&](ChatState& s) {
      const auto& m = s.windows.at(c).messages;
      return std::pair{m.begin()->first, m.rbegin()->first};
    });
  }
};

TEST_F(JumpTest, AnswersFromTheWindowWithoutAsking) {
  struct Case {
    std::int64_t seq;
    bool before, after, answer;
  };
  // 350 and 399 lie inside the window. 450 is above it with nothing newer to load, and still
  // answers true. 10 is below it with nothing older to load, so the target cannot be reached and
  // the answer is false.
  for (const Case& k : {Case{350, true, false, true}, Case{399, true, false, true}, Case{450, true, false, true},
                        Case{10, false, false, false}}) {
    SCOPED_TRACE(k.seq);
    window(300, 400, k.before, k.after);
    auto r = jump(k.seq);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, k.answer);
  }
  EXPECT_TRUE(requests_to("/messages").empty());
}

TEST_F(JumpTest, ANearTargetIsReachedByOlderPages) {
  window(301, 400, true, false);
  // The way from 301 down to 151 takes three pages of 50, which start at 251, 201 and 151. The
  // window grows downwards and keeps its newest end at 400.
  auto r = jump(151);  // 150 below the oldest
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  auto asked = requests_to("/messages");
  ASSERT_EQ(asked.size(), 3u);
  for (const auto& a : asked) EXPECT_NE(a.find("before_seq"), std::string::npos);
  EXPECT_EQ(bounds(), (std::pair<std::int64_t, std::int64_t>{151, 400}));
}

TEST_F(JumpTest, AFarTargetOrNoWindowGetsOnePageAroundIt) {
  for (bool with_window : {true, false}) {
    SCOPED_TRACE(with_window);
    service->clear_requests();
    sink.clear();
    if (with_window)
      window(301, 400, true, false);
    else
      with_state([&](ChatState& s) { return s.windows.erase(c); });
    // One step further than the near case changes the method: a single page of 50 around 150
    // covers 125 to 174. It replaces the window, because joining it to 301 to 400 would hide the
    // gap from 175 to 300.
    auto r = jump(150);  // 151 below
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    auto asked = requests_to("/messages");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].ends_with("limit=50&around_seq=150"));
    auto page = sink.of<events::Messages>().at(0);
    EXPECT_TRUE(page.reset);
    EXPECT_EQ(bounds(), (std::pair<std::int64_t, std::int64_t>{125, 174}));
  }
}

TEST_F(JumpTest, AnAroundPageAtTheNewestEndKeepsTheOldWindowsNewerMessages) {
  window(395, 400, true, false);
  // The page claims to end the chat at 381 while the client already holds 395 to 400. Dropping
  // those would lose messages that has_more_after, being false, would never load again, so they
  // are joined to the page.
  service->faults().add(answer("GET", "v1/conversations/*/messages", 200, {},
                               page_json({message(c, 100, bob_id), message(c, 101, bob_id)}, true,
                                         ",\"has_more_after\":false,\"to_seq\":381")));
  auto r = jump(100);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  auto page = sink.of<events::Messages>().at(0);
  EXPECT_EQ(seqs_of(page.messages), (std::vector<std::int64_t>{100, 101, 395, 396, 397, 398, 399, 400}));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.windows.at(c).newest_seq; }), 381)
      << "the old window's newest_seq (0) does not lower the page's";
}

// The page around the target was read before a change realtime already brought: the
// copy of the higher revision stays, as in every other merge of a page.
TEST_F(JumpTest, AnAroundPageNeverReplacesANewerRevision) {
  // The target 360 lies above a window that has more after it, which forces an around page. That
  // page overlaps the window at 339 to 341, where both revision rules can be seen: 340 keeps
  // revision 3, and 341 takes the page's copy.
  window(300, 350, true, true);
  with_state([&](ChatState& s) {
    Message& edited = s.windows.at(c).messages.at(340);
    edited.rev = 3;
    edited.body = "edited";
    return 0;
  });
  std::vector<Message> items;
  for (std::int64_t seq : {339, 340, 341, 360}) {
    Message m = message(c, seq, bob_id);
    m.rev = 1;
    items.push_back(m);
  }
  service->faults().add(answer("GET", "v1/conversations/*/messages", 200, {},
                               page_json(items, true, ",\"has_more_after\":true,\"to_seq\":400")));
  auto r = jump(360);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  auto held = with_state([&](ChatState& s) { return s.windows.at(c).messages; });
  EXPECT_EQ(held.at(340).rev, 3);
  EXPECT_EQ(held.at(340).body, "edited");
  EXPECT_EQ(held.at(341).rev, 1);  // older copies give way as before
}

TEST_F(JumpTest, AMissingTargetAnswersFalseAndFailuresLeaveTheWindow) {
  // The page around 12 holds just message 10. The request succeeded, so a missing target is an
  // answer of false and not an error.
  service->faults().add(answer("GET", "v1/conversations/*/messages", 200, {},
                               page_json({message(c, 10, bob_id)}, false)));
  auto r = jump(12);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);

  // With newer messages still to load, 450 needs a request, unlike the same target in the first
  // test. When that request fails, the window must not have been touched yet.
  window(301, 400, true, true);
  service->faults().add(answer("GET", "v1/conversations/*/messages", 500, "server.error"));
  r = jump(450);  // above a window with newer messages: around page
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "server.error");
  EXPECT_EQ(bounds(), (std::pair<std::int64_t, std::int64_t>{301, 400}));
  session.session.token.reset();
  r = jump(450);
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "client.wrong_state");
}

}  // namespace
}  // namespace murmelo::core::test
