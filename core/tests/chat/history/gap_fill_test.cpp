// The gap fill's limits: a gap longer than its page budget reloads the newest page,
// and a failed fill leaves the hole, is logged, and a later message fills from the
// window's top.

#include "chat/history/windows.h"

#include "chat_fixture.h"

namespace murmelo::core::test {
namespace {

// Merges messages into a window that ends at seq 10 and checks which pages the gap fill asks for
// and which seqs are held afterwards. chat_with_window writes the window straight into the chat
// state and clears the request log, so page_queries lists only what update_history_window asked.
// The service's history is set up separately with post, and that decides what a fill can fetch.
class GapFillTest : public ChatFixture {
 protected:
  // A chat in the list with a window of seqs 1..10 (local copies).
  Uuid chat_with_window(const std::string& chat_text) {
    const Uuid chat = *Uuid::parse(chat_text);
    put_read_window(chat, 10, false);
    service->clear_requests();
    return chat;
  }
  std::vector<std::string> page_queries(const std::string& chat_text) {
    std::vector<std::string> out;
    for (const auto& r : service->requests())
      if (r.path == "v1/conversations/" + chat_text + "/messages") out.push_back(r.raw_query);
    return out;
  }
  std::vector<std::int64_t> held(const Uuid& chat) {
    return with_state([&](ChatState& s) {
      std::vector<std::int64_t> out;
      for (const auto& [seq, m] : s.windows.at(chat).messages) out.push_back(seq);
      return out;
    });
  }
};

TEST_F(GapFillTest, AGapBeyondThePageBudgetReloadsTheNewestPage) {
  const std::string chat_text = conversation();
  post(chat_text, 1100, bob);
  const Uuid chat = chat_with_window(chat_text);

  run(update_history_window(parts(), message(chat, 1100, bob_id), false));

  const auto queries = page_queries(chat_text);
  // Each full page moves the fill on by 50: it asks after 10, 60 and so on up to 960, twenty pages
  // that reach seq 1010. That is still short of 1099, so one more request, without a position,
  // fetches the newest page.
  ASSERT_EQ(queries.size(), static_cast<std::size_t>(kGapFillPages) + 1);
  EXPECT_EQ(queries.front(), "limit=50&after_seq=10");
  EXPECT_EQ(queries[static_cast<std::size_t>(kGapFillPages) - 1], "limit=50&after_seq=960");
  EXPECT_EQ(queries.back(), "limit=50");
  // The reloaded page replaces the window, so 1 to 10 go as well; keeping them would leave a hole
  // before 1051.
  const auto window = held(chat);
  ASSERT_EQ(window.size(), 50u);
  EXPECT_EQ(window.front(), 1051);
  EXPECT_EQ(window.back(), 1100);
  const auto pages = sink.of<events::Messages>();
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(pages.back().reset);
  EXPECT_TRUE(pages.back().has_more_before);
}

TEST_F(GapFillTest, AFailedFillLeavesTheHoleAndTheNextMessageFillsFromTheTop) {
  const std::string chat_text = conversation();
  post(chat_text, 15, bob);
  const Uuid chat = chat_with_window(chat_text);
  LogCapture log;
  service->faults().add(answer("GET", "v1/conversations/*/messages", 500, "server.error"));

  run(update_history_window(parts(), message(chat, 13, bob_id), true));
  EXPECT_TRUE(log.has("could not fill a gap in the history code=server.error"));
  EXPECT_EQ(held(chat), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13}));
  // 13 is held, yet newest_seq stays at 10: neither the merge nor the failed fill moves it, so it
  // is not the highest seq in the window.
  EXPECT_EQ(with_state([&](ChatState& s) { return s.windows.at(chat).newest_seq; }), 10);

  run(update_history_window(parts(), message(chat, 15, bob_id), true));
  const auto queries = page_queries(chat_text);
  ASSERT_GE(queries.size(), 2u);
  EXPECT_EQ(queries[0], "limit=50&after_seq=10");
  // The second gap is measured from the highest seq held, 13. The page brings 14 and 15, while 11
  // and 12 stay missing.
  EXPECT_EQ(queries[1], "limit=50&after_seq=13");
  EXPECT_EQ(held(chat), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15}));
}

TEST_F(GapFillTest, APageThatDoesNotMoveOnEndsTheFill) {
  const std::string chat_text = conversation();
  const Uuid chat = chat_with_window(chat_text);
  // Says there is more, but only repeats what the window already holds.
  service->faults().add(answer("GET", "v1/conversations/*/messages", 200, {},
                               page_json({message(chat, 9, bob_id), message(chat, 10, bob_id)}, true)));

  // The fill starts after 10 and the page ends at 10, so nothing was gained. Going by has_more
  // alone would repeat the same query; 13 is merged all the same.
  run(update_history_window(parts(), message(chat, 13, bob_id), false));
  EXPECT_EQ(page_queries(chat_text), (std::vector<std::string>{"limit=50&after_seq=10"}));
  EXPECT_EQ(held(chat).back(), 13);
}

TEST_F(GapFillTest, SeqsAtTheEndsOfTheRangeAskNothing) {
  const std::string chat_text = conversation();
  const Uuid chat = chat_with_window(chat_text);
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  run(update_history_window(parts(), message(chat, kMax, bob_id), false));  // a gap from 10
  service->clear_requests();
  // The window now ends at the highest int64, where adding one to find the next seq would
  // overflow. The repeat has to pass as a duplicate without a gap.
  run(update_history_window(parts(), message(chat, kMax, bob_id), false));
  Message reply = message(chat, std::numeric_limits<std::int64_t>::min(), ann_id);
  reply.thread_root_id = message(chat, 5, bob_id).id;
  run(update_history_window(parts(), reply, false));
  EXPECT_TRUE(page_queries(chat_text).empty());
  EXPECT_EQ(held(chat).back(), kMax);
}

TEST_F(GapFillTest, AnOwnThreadReplyFollowsAndReadsTheRootInTheWindow) {
  const std::string chat_text = conversation();
  const Uuid chat = chat_with_window(chat_text);
  with_state([&](ChatState& s) {
    s.windows.at(chat).messages.at(5).thread = thread_summary(2);
    return 0;
  });
  Message reply = message(chat, 11, ann_id);
  // message() yields the same id again for this chat and seq, so the reply points at the root
  // already held.
  reply.thread_root_id = message(chat, 5, bob_id).id;
  run(update_history_window(parts(), reply, false));
  with_state([&](ChatState& s) {
    const auto& root = s.windows.at(chat).messages.at(5);
    EXPECT_EQ(root.thread->following, true);
    EXPECT_EQ(root.thread->last_read_seq, 11);
    EXPECT_TRUE(s.thread_follow.at(root.id));
    return 0;
  });
}

}  // namespace
}  // namespace murmelo::core::test
