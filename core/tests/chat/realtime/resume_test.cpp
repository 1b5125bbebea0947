// What the realtime connection does once it is back, against the fake service: the
// kept histories brought up to date (the most recently active stale chats reloaded,
// messages that arrived meanwhile kept, the rest dropped, a failed fetch ending the
// run) and the sends left pending sent again.

#include <boost/json.hpp>

#include "chat/realtime/session.h"
#include "realtime_fixture.h"
#include "tls/tls_server.h"
#include "chat/sending/send.h"

namespace murmelo::core::test {
namespace {

std::vector<std::int64_t> seqs_in(const std::vector<events::RecordJson>& items) {
  std::vector<std::int64_t> out;
  for (const auto& i : items) out.push_back(boost::json::parse(i.json).at("seq").as_int64());
  return out;
}

class ResumeTest : public RealtimeFixture {
 protected:
  ResumeTest() { sign_in(ann, "ann"); }
  // A chat with `n` messages on the service, known to the chat list, whose kept window
  // holds one old message and is stale.
  Uuid stale_chat(int n, std::optional<std::string> last_message_at) {
    const std::string id = chat_of({bob}, ann);
    for (int i = 0; i < n; ++i) service->post_text(id, bob, "text " + std::to_string(i));
    const Uuid chat = *Uuid::parse(id);
    with_state([&](ChatState& s) {
      ConversationSummary summary;
      summary.id = chat;
      summary.kind = ConversationKind::group;
      summary.last_message_at = std::move(last_message_at);
      s.summaries[chat] = summary;
      Message old;
      old.id = id_of(0xe0, 900);
      old.conversation_id = chat;
      old.seq = 1;
      old.body = "old copy";
      s.windows[chat].messages[1] = old;
      s.restored_windows.insert(chat);
      return 0;
    });
    return chat;
  }
  std::size_t fetches() {
    std::size_t n = 0;
    for (const auto& r : service->requests())
      if (r.method == "GET" && r.path.ends_with("/messages")) ++n;
    return n;
  }
  bool has_window(const Uuid& chat) {
    return with_state([&](ChatState& s) { return s.windows.contains(chat); });
  }
  bool stale(const Uuid& chat) {
    return with_state([&](ChatState& s) { return s.restored_windows.contains(chat); });
  }
};

TEST_F(ResumeTest, StaleChatsAreReloadedNewestFirstAndTheRestIsDropped) {
  const Uuid older = stale_chat(3, "2026-01-01T10:00:00Z");
  const Uuid newer = stale_chat(2, "2026-02-01T10:00:00Z");
  const Uuid never = stale_chat(1, std::nullopt);
  // Stale but not in the chat list: not reloaded, dropped at the end.
  const Uuid unlisted = id_of(0xc0, 77);
  // The open chat is never dropped.
  const Uuid open = id_of(0xc0, 78);
  with_state([&](ChatState& s) {
    s.windows[unlisted];
    s.windows[open];
    s.restored_windows.insert(unlisted);
    s.open_conversation = open;
    return 0;
  });
  service->clear_requests();
  run(refresh_kept_histories(core));

  std::vector<Uuid> order;
  for (const auto& e : sink->of<events::Messages>()) {
    EXPECT_TRUE(e.reset);
    order.push_back(e.conversation_id);
  }
  EXPECT_EQ(order, (std::vector<Uuid>{newer, older, never}));
  EXPECT_EQ(fetches(), 3u);
  with_state([&](ChatState& s) {
    EXPECT_EQ(s.windows.at(older).messages.size(), 3u);
    EXPECT_EQ(s.windows.at(older).messages.at(1).body, "text 0");  // the page's copy, not the old one
    EXPECT_EQ(s.windows.at(older).newest_seq, 3);
    EXPECT_FALSE(s.windows.contains(unlisted));
    EXPECT_TRUE(s.windows.contains(open));
    EXPECT_TRUE(s.restored_windows.empty());
    return 0;
  });
}

TEST_F(ResumeTest, AMessageThatArrivesWhileThePageIsOnItsWayIsKept) {
  const Uuid chat = stale_chat(2, "2026-01-01T10:00:00Z");
  // The page's answer waits until the message has come, however slow the machine.
  auto gate = std::make_shared<vy::testing::ReplyGate>();
  service->faults().add({.method = "GET", .path = "v1/conversations/*/messages", .times = 1, .gate = gate});
  auto task = runtime.spawn(refresh_kept_histories(core), "refresh");
  ASSERT_TRUE(eventually([&] { return gate->held() == 1; })) << "the page was not asked";
  with_state([&](ChatState& s) {
    Message late;
    late.id = id_of(0xe0, 901);
    late.conversation_id = chat;
    late.seq = 50;
    s.windows[chat].messages[50] = late;
    return 0;
  });
  gate->open();
  ASSERT_TRUE(eventually([&] { return !stale(chat); }));
  ASSERT_TRUE(eventually([&] { return !sink->of<events::Messages>().empty(); }));
  const auto events = sink->of<events::Messages>();
  EXPECT_EQ(seqs_in(events.back().messages), (std::vector<std::int64_t>{1, 2, 50}));
  with_state([&](ChatState& s) {
    EXPECT_EQ(s.windows.at(chat).newest_seq, 2);  // not raised for the kept message
    return 0;
  });
}

TEST_F(ResumeTest, AFailedFetchEndsTheRunAndLeavesTheOthersStale) {
  const Uuid first = stale_chat(1, "2026-03-01T10:00:00Z");
  const Uuid second = stale_chat(1, "2026-01-01T10:00:00Z");
  service->faults().add({.method = "GET", .path = "v1/conversations/*/messages", .times = 1, .status = 503,
                         .code = "service.unavailable"});
  service->clear_requests();
  run(refresh_kept_histories(core));
  EXPECT_EQ(fetches(), 1u);
  for (const auto& chat : {first, second}) {
    EXPECT_TRUE(stale(chat));
    EXPECT_TRUE(has_window(chat));  // not dropped: reloaded when opened
  }
  EXPECT_TRUE(sink->of<events::Messages>().empty());
}

TEST_F(ResumeTest, AtMostThirtyChatsAreReloadedInOneRun) {
  std::vector<Uuid> chats;
  for (int i = 0; i < 31; ++i) {
    char at[32];
    std::snprintf(at, sizeof at, "2026-01-%02dT10:00:00Z", i + 1);
    chats.push_back(stale_chat(0, at));
  }
  service->clear_requests();
  run(refresh_kept_histories(core));
  EXPECT_EQ(fetches(), 30u);
  EXPECT_FALSE(has_window(chats.front()));  // the least recently active: dropped
  EXPECT_TRUE(has_window(chats.back()));
}

TEST_F(ResumeTest, PendingTextsAreSentAgainAndFailedOrUploadingOnesAreLeftAlone) {
  const std::string id = chat_of({bob}, ann);
  const Uuid chat = *Uuid::parse(id);
  using K = PendingState::Kind;
  const std::vector<std::pair<Uuid, K>> entries = {
      {id_of(0xf0, 1), K::waiting}, {id_of(0xf0, 2), K::sending}, {id_of(0xf0, 3), K::failed}, {id_of(0xf0, 4), K::uploading}};
  with_state([&](ChatState& s) {
    for (const auto& [client, kind] : entries) {
      PendingMessage p;
      p.client_msg_id = client;
      p.conversation_id = chat;
      p.body = "pending " + client.to_string();
      p.state = PendingState{kind, kind == K::failed ? "message.too_long" : ""};
      s.pending.push_back(p);
    }
    return 0;
  });
  run(resume_pending_sends(core->chat_parts()));
  // One pending event for the chat before the first send, with both marked sending.
  const auto kinds = sink->kinds();
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), "pending");
  const auto sent = service->with_world([&](fake::World& w) {
    std::vector<std::string> out;
    for (const auto& m : w.conversations.at(id).messages) out.push_back(m.client_msg_id);
    return out;
  });
  EXPECT_EQ(sent, (std::vector<std::string>{id_of(0xf0, 1).to_string(), id_of(0xf0, 2).to_string()}));
  const auto left = with_state([&](ChatState& s) { return s.pending; });
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].state.kind, K::failed);
  EXPECT_EQ(left[1].state.kind, K::uploading);
}

}  // namespace
}  // namespace murmelo::core::test
