// Loading a chat's newest page and older pages against the fake service: what is
// asked, how a page becomes the window, what a held newer copy keeps, and the
// session's rule after an answer.

#include "chat/history/older.h"
#include "chat/history/pages.h"

#include "chat_fixture.h"
#include "support/wait.h"
#include "tls/tls_server.h"

namespace murmelo::core::test {
namespace {

// Runs load_history_page and load_older against the fake service and checks the query sent, the
// window left in the chat state, the events and the session. Each test gets a new conversation,
// then posts messages on the service, writes a local window with set_window, or does both; the two
// need not agree. A newest page replaces the window and goes out with reset, while an older page
// is joined in front and goes out without it. In both cases a held copy with a higher rev wins
// over the page's.
class PagesTest : public ChatFixture {
 protected:
  PagesTest() {
    chat_text = conversation();
    chat = *Uuid::parse(chat_text);
    // Used both to pick this chat's requests out of the log and to aim the faults, so the two
    // cannot drift apart.
    path = "v1/conversations/" + chat_text + "/messages";
  }
  std::vector<std::string> queries() {
    std::vector<std::string> out;
    for (const auto& r : service->requests())
      if (r.path == path) out.push_back(r.raw_query);
    return out;
  }
  // Returns a copy, so the checks run on a snapshot. at() throws when the chat has no window;
  // has_window is there for that case.
  HistoryWindow window() {
    return with_state([&](ChatState& s) { return s.windows.at(chat); });
  }
  bool has_window() {
    return with_state([&](ChatState& s) { return s.windows.contains(chat); });
  }
  // Holds from and to inclusive, with newest_seq equal to to. A test that needs another newest_seq
  // sets it afterwards.
  void set_window(std::int64_t from, std::int64_t to, bool more_before, bool more_after = false) {
    with_state([&](ChatState& s) {
      HistoryWindow w;
      for (auto seq = from; seq <= to; ++seq) w.messages[seq] = message(chat, seq, bob_id);
      w.newest_seq = to;
      w.has_more_before = more_before;
      w.has_more_after = more_after;
      s.windows[chat] = w;
      return 0;
    });
  }
  template <class T>
  static std::string code(const Result<T>& r) {
    return r ? "ok" : client_error_code(r.error());
  }

  std::string chat_text, path;
  Uuid chat;
};

TEST_F(PagesTest, TheNewestPageBecomesTheWindow) {
  post(chat_text, 60, bob);
  set_window(1, 5, false, true);  // an older part, dropped whole
  ASSERT_EQ(code(run(load_history_page(parts(), chat))), "ok");
  EXPECT_EQ(queries(), (std::vector<std::string>{"limit=50"}));
  const auto w = window();
  // Sixty messages and a page of 50 leave 11 to 60, so ten older ones remain and has_more_before
  // is true.
  ASSERT_EQ(w.messages.size(), 50u);
  EXPECT_EQ(w.messages.begin()->first, 11);
  EXPECT_EQ(w.newest_seq, 60);
  EXPECT_TRUE(w.has_more_before);
  EXPECT_FALSE(w.has_more_after);
  const auto events = sink.of<events::Messages>();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].reset);
  EXPECT_EQ(seqs_of(events[0].messages).front(), 11);
  EXPECT_EQ(seqs_of(events[0].messages).back(), 60);
  EXPECT_TRUE(dirty.load());
  EXPECT_GT(session.checked_at.load(), 0u);
}

TEST_F(PagesTest, PageShapes) {
  struct Case {
    std::string name;
    std::string body;
    std::vector<std::int64_t> seqs;
    std::int64_t newest_seq;
    bool has_more_before;
  };
  Message a = message(chat, 40, bob_id);
  Message b = message(chat, 41, bob_id);
  Message b_again = b;
  b_again.body = "later";
  // newest_seq comes out as the highest of to_seq, the item seqs and zero: to_seq 45 beats item
  // 40, and -3 with no items gives 0. The two copies of seq 41 have the same rev, so their order
  // in the page decides.
  const std::vector<Case> cases = {
      {"empty", R"({"items":[],"has_more":false})", {}, 0, false},
      {"to_seq above the items", page_json({a}, true, R"(,"to_seq":45)"), {40}, 45, true},
      {"only negative numbers", R"({"items":[],"has_more":false,"to_seq":-3})", {}, 0, false},
      {"has_more_after is not kept", page_json({a}, false, R"(,"has_more_after":true)"), {40}, 40, false},
      {"the later of one seq wins", page_json({a, b, b_again}, false), {40, 41}, 41, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink.clear();
    service->faults().add(answer("GET", path, 200, {}, c.body));
    ASSERT_EQ(code(run(load_history_page(parts(), chat))), "ok");
    // Each page replaces the window left by the row before, so a seq carried over from an earlier
    // row would show up in held.
    const auto w = window();
    std::vector<std::int64_t> held;
    for (const auto& [seq, m] : w.messages) held.push_back(seq);
    EXPECT_EQ(held, c.seqs);
    EXPECT_EQ(w.newest_seq, c.newest_seq);
    EXPECT_EQ(w.has_more_before, c.has_more_before);
    EXPECT_FALSE(w.has_more_after);
    const auto events = sink.of<events::Messages>();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].reset);
    EXPECT_EQ(seqs_of(events[0].messages), c.seqs);
  }
  EXPECT_EQ(window().messages.at(41).body, "later");
}

TEST_F(PagesTest, AHeldCopyWithAHigherRevOutlastsTheNewestPage) {
  post(chat_text, 3, bob);
  ASSERT_EQ(code(run(load_history_page(parts(), chat))), "ok");
  with_state([&](ChatState& s) {
    auto& m = s.windows.at(chat).messages.at(2);
    m.rev = 1000;
    m.body = "edited meanwhile";
    return 0;
  });
  sink.clear();
  ASSERT_EQ(code(run(load_history_page(parts(), chat))), "ok");
  EXPECT_EQ(window().messages.at(2).rev, 1000);
  const auto events = sink.of<events::Messages>();
  ASSERT_EQ(events.size(), 1u);
  // The event carries the merged result, not the page as received; otherwise the view would show
  // the old body while the window holds the new one. Index 1 is seq 2, since the page begins at 1.
  EXPECT_EQ(object_of(events[0].messages[1]).at("body"), "edited meanwhile");
}

TEST_F(PagesTest, FailuresLeaveTheWindowAndFollowTheSessionRule) {
  set_window(1, 3, false);
  struct Case {
    std::string name;
    fake::HttpFault fault;
    std::string code;
    bool answered;      // the service answered: the answer time is recorded
    bool still_signed;  // the session survives
  };
  // The revoked session has to be the last row: it signs the session out, and any load after it
  // fails with client.wrong_state. The unreadable page lacks has_more, which is enough to make
  // decoding fail.
  const std::vector<Case> cases = {
      {"server error", answer("GET", path, 500, "server.error"), "server.error", true, true},
      {"not a member", answer("GET", path, 404, "conversation.not_found"), "conversation.not_found", true, true},
      {"unreadable page", answer("GET", path, 200, {}, R"({"items":[]})"), "client.protocol", false, true},
      {"session revoked", answer("GET", path, 401, "auth.session_revoked"), "auth.session_revoked", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink.clear();
    // Reset for each row, so that a time recorded by an earlier answer cannot pass for this one.
    session.checked_at = 0;
    service->faults().add(c.fault);
    EXPECT_EQ(code(run(load_history_page(parts(), chat))), c.code);
    EXPECT_EQ(window().messages.size(), 3u);
    EXPECT_TRUE(sink.of<events::Messages>().empty());
    EXPECT_EQ(session.checked_at.load() > 0, c.answered);
    EXPECT_EQ(signed_in(), c.still_signed);
  }
  EXPECT_EQ(code(run(load_history_page(parts(), chat))), "client.wrong_state");
  EXPECT_EQ(code(run(load_older(parts(), chat))), "ok");  // nothing older: nothing asked
}

TEST_F(PagesTest, OlderPagesExtendTheWindowBackwards) {
  post(chat_text, 200, bob);
  set_window(120, 130, true);
  with_state([&](ChatState& s) {
    // newest_seq lies above the held top, 130. Paging back must leave it at 140, because an older
    // page says nothing about the newest end.
    s.windows.at(chat).newest_seq = 140;
    return 0;
  });
  ASSERT_EQ(code(run(load_older(parts(), chat))), "ok");
  EXPECT_EQ(queries(), (std::vector<std::string>{"limit=50&before_seq=120"}));
  const auto w = window();
  // The fifty older messages, 70 to 119, join the eleven already held, 120 to 130.
  EXPECT_EQ(w.messages.size(), 61u);
  EXPECT_EQ(w.messages.begin()->first, 70);
  EXPECT_TRUE(w.has_more_before);
  EXPECT_EQ(w.newest_seq, 140);
  const auto events = sink.of<events::Messages>();
  ASSERT_EQ(events.size(), 1u);
  // The event holds just the fifty older messages, so it must not say reset: a receiver that took
  // them for the whole window would lose 120 to 130.
  EXPECT_FALSE(events[0].reset);
  EXPECT_EQ(events[0].messages.size(), 50u);
  EXPECT_EQ(seqs_of(events[0].messages).front(), 70);

  // The last page says nothing is older; the next call asks nothing.
  service->faults().add(answer("GET", path, 200, {}, page_json({message(chat, 69, bob_id)}, false)));
  ASSERT_EQ(code(run(load_older(parts(), chat))), "ok");
  EXPECT_FALSE(window().has_more_before);
  service->clear_requests();
  sink.clear();
  ASSERT_EQ(code(run(load_older(parts(), chat))), "ok");
  EXPECT_TRUE(queries().empty());
  EXPECT_TRUE(sink.kinds().empty());
}

TEST_F(PagesTest, OlderWithoutAWindowLoadsTheNewestPage) {
  post(chat_text, 5, bob);
  ASSERT_EQ(code(run(load_older(parts(), chat))), "ok");
  EXPECT_EQ(queries(), (std::vector<std::string>{"limit=50"}));
  const auto events = sink.of<events::Messages>();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].reset);

  // An empty window that says more came before does the same.
  with_state([&](ChatState& s) {
    // With no message held there is no seq to page back from, and newest_seq is not used in its
    // place: the newest page is loaded.
    HistoryWindow empty;
    empty.newest_seq = 5;
    empty.has_more_before = true;
    s.windows[chat] = empty;
    return 0;
  });
  service->clear_requests();
  ASSERT_EQ(code(run(load_older(parts(), chat))), "ok");
  EXPECT_EQ(queries(), (std::vector<std::string>{"limit=50"}));
}

TEST_F(PagesTest, AnOlderPageKeepsAHeldCopyWithAHigherRev) {
  set_window(10, 12, true);
  Message newer = message(chat, 10, bob_id);
  newer.rev = 7;
  newer.body = "edited";
  with_state([&](ChatState& s) {
    s.windows.at(chat).messages[10] = newer;
    return 0;
  });
  // The faked page repeats seq 10 with rev 2 against the held rev 7. The held copy wins in the
  // window and in the event, which still lists both 9 and 10.
  Message stale = message(chat, 10, bob_id);
  stale.rev = 2;
  service->faults().add(answer("GET", path, 200, {}, page_json({message(chat, 9, bob_id), stale}, true)));
  ASSERT_EQ(code(run(load_older(parts(), chat))), "ok");
  EXPECT_EQ(window().messages.at(10).body, "edited");
  const auto events = sink.of<events::Messages>();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].messages.size(), 2u);
  EXPECT_EQ(object_of(events[0].messages[1]).at("body"), "edited");
}

TEST_F(PagesTest, AWindowGoneWhileThePageWasAskedDropsThePage) {
  post(chat_text, 20, bob);
  set_window(15, 20, true);
  // The page's answer waits until the window is gone, however slow the machine.
  auto gate = std::make_shared<vy::testing::ReplyGate>();
  auto f = answer("GET", path, 0);
  // Without a status the fault has no answer of its own; it only holds the service's real answer
  // behind the gate.
  f.status.reset();
  f.gate = gate;
  service->faults().add(f);
  auto result = std::make_shared<std::optional<Result<void>>>();
  // The lambda captures nothing and takes what it needs as parameters, which are copied into the
  // coroutine frame. Captures would live in the lambda object, which is gone after this statement
  // while the task still runs.
  auto task = runtime.spawn([](ChatParts p, Uuid c, std::shared_ptr<std::optional<Result<void>>> out) -> Task<void> {
    *out = co_await load_older(p, c);
  }(parts(), chat, result));
  // The request must be waiting before the window is erased. Erased earlier, load_older would find
  // no window and load the newest page instead.
  ASSERT_TRUE(vy::testing::wait_until([&] { return gate->held() == 1; })) << "the page was not asked";
  with_state([&](ChatState& s) { return s.windows.erase(chat); });
  gate->open();
  run(task.wait());
  ASSERT_TRUE(result->has_value());
  // Dropping the page counts as success. Storing it would bring the erased window back with only 1
  // to 14 in it.
  EXPECT_TRUE(result->value().has_value());
  EXPECT_FALSE(has_window());
  EXPECT_TRUE(sink.of<events::Messages>().empty());
}

}  // namespace
}  // namespace murmelo::core::test
