// The chat-list refresh against the fake service: the list replaced, vanished chats
// forgotten (not from a reply of 500), cleared history applied, an emptied list
// written to the local copy, and the change feed: its pages, its cap, and its resuming
// after a failed page.

#include "chat/chat_list/refresh.h"

#include "chat/cleared/change_feed.h"
#include "chat/forget/forget.h"
#include "view_fixture.h"

namespace murmelo::core::test {
namespace {

class ChatListTest : public ViewFixture {
 protected:
  Result<void> refresh() { return run(refresh_chat_list(chat())); }
  std::set<Uuid> listed() {
    return with_state([&](ChatState& s) {
      std::set<Uuid> out;
      for (const auto& [id, e] : s.summaries) out.insert(id);
      return out;
    });
  }
  // Hides the chat's message at `seq` for ann on the service, raising revisions.
  std::string hide_on_service(const std::string& chat, std::size_t index) {
    return service->with_world([&](fake::World& w) {
      auto& c = w.conversations.at(chat);
      auto& m = c.messages.at(index);
      m.hidden_for.insert(ann);
      m.rev = ++c.last_rev;
      return m.id;
    });
  }
  void leave_on_service(const std::string& chat) {
    service->with_world([&](fake::World& w) {
      auto& members = w.conversations.at(chat).members;
      std::erase_if(members, [&](const fake::Member& m) { return m.user_id == ann; });
      return 0;
    });
  }
  std::vector<Uuid> hidden_seen() {
    std::vector<Uuid> out;
    for (const auto& e : sink.of<events::MessagesHidden>()) out.insert(out.end(), e.ids.begin(), e.ids.end());
    return out;
  }
  static std::string list_json(std::size_t n) {
    std::string out = "{\"items\":[";
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += ',';
      out += json::write_text(summary(id_of(0xc5, static_cast<std::uint32_t>(i))));
    }
    return out + "]}";
  }
};

TEST_F(ChatListTest, SignedOutOrARefusalChangesNothing) {
  with_state([&](ChatState& s) {
    s.summaries[id_of(0xc5, 1)] = summary(id_of(0xc5, 1));
    return 0;
  });
  session.session.token.reset();
  auto r = refresh();
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "client.wrong_state");
  session.session.token = SecretText(token);
  service->faults().add(answer("GET", "v1/conversations", 200, {}, std::string("{\"list\":[]}")));
  r = refresh();
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "client.protocol");
  service->faults().add(answer("GET", "v1/conversations", 401, "auth.session_revoked"));
  r = refresh();
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "auth.session_revoked");
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(listed(), std::set<Uuid>{id_of(0xc5, 1)});
  EXPECT_TRUE(kinds().empty());
}

TEST_F(ChatListTest, ChatsNoLongerListedAreForgottenAndNewOnesJoin) {
  const std::string kept = conversation(), left = conversation();
  ASSERT_TRUE(refresh());
  with_state([&](ChatState& s) {
    s.windows[id_of(0xc5, 77)] = HistoryWindow{};  // a window without a chat-list entry
    return 0;
  });
  leave_on_service(left);
  const std::string fresh = conversation();
  sink.clear();
  ASSERT_TRUE(refresh());
  EXPECT_EQ(listed(), (std::set<Uuid>{*Uuid::parse(kept), *Uuid::parse(fresh)}));
  std::set<Uuid> removed;
  for (const auto& e : sink.of<events::ConversationRemoved>()) removed.insert(e.id);
  EXPECT_EQ(removed, (std::set<Uuid>{*Uuid::parse(left), id_of(0xc5, 77)}));
  EXPECT_EQ(kinds().front(), "conversations");
}

TEST_F(ChatListTest, AReplyOf500ForgetsNothingWhile499Does) {
  for (std::size_t n : {499u, 500u}) {
    SCOPED_TRACE(n);
    sink.clear();
    const Uuid stray = id_of(0xc6, static_cast<std::uint32_t>(n));
    with_state([&](ChatState& s) {
      s.windows[stray] = HistoryWindow{};
      return 0;
    });
    service->faults().add(answer("GET", "v1/conversations", 200, {}, list_json(n)));
    ASSERT_TRUE(refresh());
    EXPECT_EQ(listed().size(), n);
    EXPECT_EQ(with_state([&](ChatState& s) { return s.windows.contains(stray); }), n == 500);
    EXPECT_EQ(sink.of<events::ConversationRemoved>().size(), n == 500 ? 0u : 1u);
  }
}

TEST_F(ChatListTest, TheSameChatTwiceKeepsTheLaterEntryWhileTheEventCarriesBoth) {
  ConversationSummary first = summary(id_of(0xc5, 1)), second = first;
  first.title = "first";
  second.title = "second";
  service->faults().add(answer("GET", "v1/conversations", 200, {},
                               "{\"items\":[" + json::write_text(first) + "," + json::write_text(second) + "]}"));
  ASSERT_TRUE(refresh());
  EXPECT_EQ(with_state([&](ChatState& s) { return s.summaries.at(first.id).title; }), "second");
  EXPECT_EQ(sink.of<events::Conversations>().at(0).items.size(), 2u);
}

TEST_F(ChatListTest, AnEmptiedListIsWrittenSoOldChatsDoNotComeBack) {
  const std::string c = conversation();
  ASSERT_TRUE(refresh());
  {
    // A previous run's copy that still holds the chat.
    auto snapshot = run(take_snapshot(local_copy_of(chat())));
    ASSERT_TRUE(snapshot);
    run(write_local_copy(session, std::move(*snapshot)));
  }
  ASSERT_EQ(stored()->conversations.size(), 1u);
  // A fresh start before the copy was applied: the state knows no chat at all.
  with_state([&](ChatState& s) {
    s = ChatState{};
    return 0;
  });
  leave_on_service(c);
  ASSERT_TRUE(refresh());
  auto copy = stored();
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->conversations.empty());
}

TEST_F(ChatListTest, PositiveClearedSeqsAreAppliedOnEveryRefresh) {
  const std::string c = conversation();
  post(c, 5, bob);
  service->with_world([&](fake::World& w) {
    w.conversations.at(c).cleared_seq = 3;
    return 0;
  });
  ASSERT_TRUE(refresh());
  EXPECT_EQ(sink.of<events::HistoryCleared>().size(), 1u);
  EXPECT_EQ(with_state([&](ChatState& s) { return s.cleared_through.at(*Uuid::parse(c)); }), 3);
}

TEST_F(ChatListTest, TheFeedAppliesHiddenIdsOfChatsWhoseRevisionMovedOn) {
  const std::string c = conversation(), quiet = conversation();
  post(c, 4, bob);
  post(quiet, 2, bob);
  ASSERT_TRUE(refresh());
  EXPECT_TRUE(requests_to("/changes").empty()) << "a chat new to the list has no catch-up";
  const std::string gone = hide_on_service(c, 1);
  ASSERT_TRUE(refresh());
  ASSERT_TRUE(eventually([&] { return !hidden_seen().empty(); }));
  EXPECT_EQ(hidden_seen(), std::vector<Uuid>{*Uuid::parse(gone)});
  auto asked = requests_to("/changes");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "GET v1/conversations/" + c + "/changes?after_rev=4&limit=100");
}

TEST_F(ChatListTest, AFailedPageIsAskedAgainAtTheNextRefresh) {
  const std::string c = conversation();
  post(c, 3, bob);
  ASSERT_TRUE(refresh());
  const std::string gone = hide_on_service(c, 0);
  service->faults().add(answer("GET", "v1/conversations/*/changes", 503, "server.unavailable"));
  TargetLog log("murmelo_core::chat::delete");
  ASSERT_TRUE(refresh());
  ASSERT_TRUE(eventually([&] { return log.has("could not read a chat's changes"); }));
  EXPECT_TRUE(hidden_seen().empty());
  // The service's revision has not moved since, but the chat's changes were never read.
  ASSERT_TRUE(refresh());
  ASSERT_TRUE(eventually([&] { return !hidden_seen().empty(); }));
  EXPECT_EQ(hidden_seen(), std::vector<Uuid>{*Uuid::parse(gone)});
  ASSERT_TRUE(eventually([&] { return requests_to("/changes").size() == 2; }));
  ASSERT_TRUE(eventually([&] {
    return with_state([&](ChatState& s) { return s.applied_rev[*Uuid::parse(c)] == 4; });
  }));
  // Once applied, a further refresh asks nothing.
  ASSERT_TRUE(refresh());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(requests_to("/changes").size(), 2u);
}

TEST_F(ChatListTest, TheFeedStopsAtTwentyPagesAndResumesWhereItStopped) {
  const std::string text = conversation();
  const Uuid c = *Uuid::parse(text);
  for (int i = 1; i <= 21; ++i)
    service->faults().add(answer("GET", "v1/conversations/*/changes", 200, {},
                                 "{\"items\":[],\"hidden_ids\":[],\"has_more\":true,\"last_rev\":" +
                                     std::to_string(100 + i) + "}"));
  run(run_change_feed(chat(), {{c, 7}}));
  auto asked = requests_to("/changes");
  ASSERT_EQ(asked.size(), 20u);
  EXPECT_TRUE(asked.front().ends_with("after_rev=7&limit=100"));
  EXPECT_TRUE(asked.back().ends_with("after_rev=119&limit=100"));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.applied_rev.at(c); }), 120);
}

TEST_F(ChatListTest, APageThatDoesNotAdvanceEndsTheChatAndAFailureSkipsOnlyItsChat) {
  const Uuid a = *Uuid::parse(conversation()), b = *Uuid::parse(conversation()), c = *Uuid::parse(conversation());
  service->faults().add(answer("GET", "v1/conversations/" + a.to_string() + "/changes", 200, {},
                               std::string("{\"items\":[],\"hidden_ids\":[],\"has_more\":true,\"last_rev\":5}")));
  service->faults().add(answer("GET", "v1/conversations/" + b.to_string() + "/changes", 200, {},
                               std::string("{\"items\":[{}],\"hidden_ids\":[],\"has_more\":false,\"last_rev\":9}")));
  run(run_change_feed(chat(), {{a, 5}, {b, -2}, {c, 0}}));
  auto asked = requests_to("/changes");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_TRUE(asked[0].find(a.to_string()) != std::string::npos);
  EXPECT_TRUE(asked[1].ends_with("after_rev=-2&limit=100"));
  EXPECT_TRUE(asked[2].find(c.to_string()) != std::string::npos);
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.applied_rev.contains(b); })) << "a failed page applies nothing";
}

}  // namespace
}  // namespace murmelo::core::test
