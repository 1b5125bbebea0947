// Threads against the fake service: the thread list and the followed map, following
// and reading a thread with the events that follow, the open thread (open, page,
// close) and read receipts.

#include "chat/threads/threads.h"

#include "chat_fixture.h"

namespace murmelo::core::test {
namespace {

class ThreadsTest : public ChatFixture {
 protected:
  ThreadsTest() {
    chat_text = conversation();
    chat = *Uuid::parse(chat_text);
    with_state([&](ChatState& s) {
      s.own_user_id = ann_id;
      return 0;
    });
  }
  // A root by ann with `n` replies by bob in the service; answers the root's id.
  Uuid thread_with(int n) {
    const std::string root = service->post_text(chat_text, ann, "root");
    service->with_world([&](fake::World& w) { return w.thread_marks[ann][root] = fake::ThreadMark{true, 0}; });
    for (int i = 0; i < n; ++i) {
      fake::Message m;
      m.sender_id = bob;
      m.client_msg_id = fake::new_uuid();
      m.kind = "text";
      m.body = "reply " + std::to_string(i);
      m.thread_root_id = root;
      service->with_world([&](fake::World& w) {
        return fake::deliver_message(service.service(), w, w.conversations.at(chat_text), m).seq;
      });
    }
    return *Uuid::parse(root);
  }
  std::string root_text(const Uuid& id) { return id.to_string(); }
  // The open thread as loaded: reply seqs.
  std::vector<std::int64_t> open_replies() {
    return with_state([&](ChatState& s) {
      std::vector<std::int64_t> out;
      for (const auto& [seq, m] : s.open_thread->replies) out.push_back(seq);
      return out;
    });
  }

  std::string chat_text;
  Uuid chat;
};

TEST_F(ThreadsTest, ThreadListQueriesAndTheFollowedMap) {
  const Uuid root = thread_with(2);
  auto list = run(chat_threads(parts(), std::nullopt, std::nullopt, false));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->items.size(), 1u);
  EXPECT_EQ(list->items[0].unread, 2u);
  EXPECT_EQ(list->unread_threads, 1u);
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.thread_follow.at(root); }));
  const auto written = boost::json::parse(write_thread_list_json(*list)).as_object();
  EXPECT_EQ(written.at("items").as_array()[0].as_object().at("last_replies").as_array().size(), 2u);
  EXPECT_TRUE(written.at("next_cursor").is_null());

  struct Case {
    std::optional<Uuid> conversation;
    std::optional<std::string> cursor;
    bool unread_only;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, false, "GET v1/me/threads"},
      {std::nullopt, "", true, "GET v1/me/threads?cursor=&unread_only=true"},
      {chat, "a b", true, "GET v1/conversations/" + chat_text + "/threads?cursor=a+b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    service->clear_requests();
    ASSERT_TRUE(run(chat_threads(parts(), c.conversation, c.cursor, c.unread_only)));
    EXPECT_EQ(requests_to("threads"), (std::vector<std::string>{c.sent}));
  }

  // A card that no longer follows replaces the flag; it does not remove it.
  service->with_world([&](fake::World& w) { return w.thread_marks[ann][root.to_string()].following = false; });
  const std::string card = R"({"root":)" + json::write_text(message(chat, 1, ann_id)) +
                           R"(,"last_replies":[],"unread":0,"following":false,"last_read_seq":3})";
  service->faults().add(answer("GET", "v1/me/threads", 200, {}, R"({"items":[)" + card + R"(],"unread_threads":0})"));
  auto unfollowed = run(chat_threads(parts(), std::nullopt, std::nullopt, false));
  ASSERT_TRUE(unfollowed);
  EXPECT_EQ(unfollowed->unread_threads, 0u);
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.thread_follow.at(message(chat, 1, ann_id).id); }));
}

TEST_F(ThreadsTest, AnUnreadableThreadListChangesNothing) {
  const std::string root = json::write_text(message(chat, 1, ann_id));
  for (const auto& body : {std::string(R"({"next_cursor":null})"),
                           R"({"items":[{"root":)" + root + R"(,"last_replies":[],"unread":0,"following":true,"last_read_seq":null}]})",
                           R"({"items":[{"root":)" + root + R"(,"last_replies":[],"unread":-1,"following":true,"last_read_seq":0}]})"}) {
    SCOPED_TRACE(body);
    service->faults().add(answer("GET", "v1/me/threads", 200, {}, body));
    auto list = run(chat_threads(parts(), std::nullopt, std::nullopt, false));
    ASSERT_FALSE(list);
    EXPECT_EQ(client_error_code(list.error()), "client.protocol");
  }
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.thread_follow.empty(); }));
}

TEST_F(ThreadsTest, FollowingUpdatesEveryCopy) {
  const Uuid root = thread_with(1);
  Message held = message(chat, 1, ann_id);
  held.id = root;
  held.thread = thread_summary(1, true, std::nullopt);
  Message plain = message(chat, 3, ann_id);
  with_state([&](ChatState& s) {
    s.windows[chat].messages[1] = held;
    s.windows[chat].messages[3] = plain;
    return 0;
  });
  // Not open: the map and the window's root change; no thread event.
  ASSERT_TRUE(run(chat_follow_thread(parts(), chat, root, false)));
  EXPECT_EQ(service->requests().back().body, R"({"following":false})");
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"messages", "thread_state"}));
  EXPECT_FALSE(with_state([&](ChatState& s) { return *s.windows.at(chat).messages.at(1).thread->following; }));
  const auto state_event = sink.of<events::ThreadState>().at(0);
  EXPECT_EQ(state_event.following, false);
  EXPECT_FALSE(state_event.last_read_seq.has_value());

  // A root without a summary stays without one, with no messages event.
  sink.clear();
  with_state([&](ChatState& s) { return s.windows.at(chat).messages.at(1).thread.reset(), 0; });
  ASSERT_TRUE(run(chat_follow_thread(parts(), chat, root, true)));
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"thread_state"}));

  // Open and already followed: no thread event, the state event still goes.
  ASSERT_TRUE(run(chat_open_thread(parts(), root, std::nullopt)));
  sink.clear();
  ASSERT_TRUE(run(chat_follow_thread(parts(), chat, root, true)));
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"thread_state"}));
  ASSERT_TRUE(run(chat_follow_thread(parts(), chat, root, false)));
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"thread_state", "thread", "thread_state"}));

  sink.clear();
  service->faults().add(answer("PUT", "v1/messages/*/thread/follow", 404, "message.not_found"));
  auto failed = run(chat_follow_thread(parts(), chat, root, true));
  ASSERT_FALSE(failed);
  EXPECT_EQ(client_error_code(failed.error()), "message.not_found");
  EXPECT_TRUE(sink.kinds().empty());
}

TEST_F(ThreadsTest, ReadingMovesOnlyForward) {
  const Uuid root = thread_with(3);
  Message held = message(chat, 1, ann_id);
  held.id = root;
  held.thread = thread_summary(3);
  with_state([&](ChatState& s) { return s.windows[chat].messages[1] = held, 0; });
  ASSERT_TRUE(run(chat_open_thread(parts(), root, std::nullopt)));
  ASSERT_TRUE(run(chat_read_thread(parts(), root, 3)));
  service->clear_requests();
  sink.clear();
  // At or below the open thread's position: nothing is sent, even signed out.
  session.session.token.reset();
  ASSERT_TRUE(run(chat_read_thread(parts(), root, 3)));
  ASSERT_TRUE(run(chat_read_thread(parts(), root, 2)));
  EXPECT_TRUE(service->requests().empty());
  session.session.token = SecretText(token);

  ASSERT_TRUE(run(chat_read_thread(parts(), root, 4)));
  EXPECT_EQ(service->requests().back().body, R"({"seq":4})");
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"thread", "messages", "thread_state"}));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.open_thread->last_read_seq; }), 4);
  EXPECT_EQ(with_state([&](ChatState& s) { return *s.windows.at(chat).messages.at(1).thread->last_read_seq; }), 4);

  // A thread that is not open: sent, nothing local.
  run(chat_close_thread(parts()));
  sink.clear();
  ASSERT_TRUE(run(chat_read_thread(parts(), root, 9)));
  EXPECT_EQ(service->requests().back().path, "v1/messages/" + root.to_string() + "/thread/read");
  EXPECT_TRUE(sink.kinds().empty());

  // An absent position counts as 0 when a lower one comes.
  with_state([&](ChatState& s) { return s.windows.at(chat).messages.at(1).thread->last_read_seq.reset(), 0; });
  run(update_thread_root_state(parts(), chat, root, std::nullopt, -1));
  EXPECT_EQ(with_state([&](ChatState& s) { return *s.windows.at(chat).messages.at(1).thread->last_read_seq; }), 0);
}

TEST_F(ThreadsTest, OpeningAndPagingTheThread) {
  const Uuid root = thread_with(120);
  service->clear_requests();
  auto opened = run(chat_open_thread(parts(), root, std::nullopt));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->found);
  EXPECT_EQ(requests_to("/thread"), (std::vector<std::string>{"GET v1/messages/" + root.to_string() + "/thread?limit=50"}));
  EXPECT_EQ(open_replies().size(), 50u);
  EXPECT_EQ(open_replies().front(), 72);
  auto thread = sink.of<events::Thread>().at(0);
  EXPECT_TRUE(thread.reset);
  EXPECT_TRUE(thread.has_more_before);
  EXPECT_TRUE(thread.following);

  // Older pages merge in; at the start nothing more is asked for.
  sink.clear();
  ASSERT_TRUE(run(chat_load_thread(parts(), root, true)));
  ASSERT_TRUE(run(chat_load_thread(parts(), root, true)));
  EXPECT_EQ(open_replies().size(), 120u);
  service->clear_requests();
  ASSERT_TRUE(run(chat_load_thread(parts(), root, true)));
  ASSERT_TRUE(run(chat_load_thread(parts(), root, false)));
  ASSERT_TRUE(run(chat_load_thread(parts(), id_of(0xe5, 1), true)));
  EXPECT_TRUE(service->requests().empty());
  EXPECT_EQ(sink.of<events::Thread>().size(), 2u);
  EXPECT_FALSE(sink.of<events::Thread>().at(0).reset);

  // Around a reply: found, or not (the root's own number does not count).
  auto around = run(chat_open_thread(parts(), root, 30));
  ASSERT_TRUE(around);
  EXPECT_TRUE(around->found);
  EXPECT_EQ(requests_to("/thread").back(), "GET v1/messages/" + root.to_string() + "/thread?limit=50&around_seq=30");
  auto at_root = run(chat_open_thread(parts(), root, 1));
  ASSERT_TRUE(at_root);
  EXPECT_FALSE(at_root->found);
  EXPECT_EQ(open_replies().front(), 2);  // reopened: earlier pages dropped

  // A failed open of another root leaves this one open.
  service->faults().add(answer("GET", "v1/messages/*/thread", 500, "server.error"));
  ASSERT_FALSE(run(chat_open_thread(parts(), id_of(0xe5, 1), std::nullopt)));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.open_thread->root.id; }), root);

  run(chat_close_thread(parts()));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.open_thread.has_value(); }));
  session.session.token.reset();
  run(chat_close_thread(parts()));  // no session needed
  auto signed_out = run(chat_open_thread(parts(), root, std::nullopt));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(client_error_code(signed_out.error()), "client.wrong_state");
}

TEST_F(ThreadsTest, APageWithARepeatedReplyKeepsTheLaterOne) {
  const Uuid root = thread_with(0);
  Message r = message(chat, 5, bob_id);
  r.thread_root_id = root;
  Message later = r;
  later.id = id_of(0xe6, 1);
  later.body = "later";
  Message root_message = message(chat, 1, ann_id);
  root_message.id = root;
  json::Writer w;
  write_message_list_json({r, later}, w);
  const std::string page = R"({"root":)" + json::write_text(root_message) + R"(,"items":)" + w.take() +
                           R"(,"has_more_before":false,"has_more_after":true,"following":false,"last_read_seq":2,)"
                           R"("draft":{"thread_root_id":")" + root.to_string() +
                           R"(","text":"half","reply_to_id":null,"reply_quote":null,"updated_at":"2024-05-01T10:00:00Z"})";
  service->faults().add(answer("GET", "v1/messages/*/thread", 200, {}, page + "}"));
  auto opened = run(chat_open_thread(parts(), root, std::nullopt));
  ASSERT_TRUE(opened);
  ASSERT_TRUE(opened->draft);
  EXPECT_EQ(opened->draft->text, "half");
  const auto written = boost::json::parse(write_opened_thread_json(*opened)).as_object();
  EXPECT_EQ(written.at("draft").as_object().at("text").as_string(), "half");
  EXPECT_TRUE(written.at("found").as_bool());
  const auto event = sink.of<events::Thread>().at(0);
  ASSERT_EQ(event.messages.size(), 1u);
  EXPECT_EQ(object_of(event.messages[0]).at("body").as_string(), "later");
  EXPECT_FALSE(object_of(event.root).at("thread").is_object());  // no summary made up
  EXPECT_EQ(event.last_read_seq, 2);

  // A loaded page lists its items as they came, duplicates included.
  sink.clear();
  Message newer = message(chat, 6, bob_id);
  newer.thread_root_id = root;
  json::Writer w2;
  write_message_list_json({newer, newer}, w2);
  service->faults().add(answer("GET", "v1/messages/*/thread", 200, {},
                               R"({"root":)" + json::write_text(root_message) + R"(,"items":)" + w2.take() +
                                   R"(,"has_more_before":false,"has_more_after":false,"following":true,"last_read_seq":9})"));
  ASSERT_TRUE(run(chat_load_thread(parts(), root, false)));
  EXPECT_EQ(sink.of<events::Thread>().at(0).messages.size(), 2u);
  EXPECT_EQ(open_replies(), (std::vector<std::int64_t>{5, 6}));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.open_thread->following; }));  // the page's flags are not taken
}

TEST_F(ThreadsTest, Receipts) {
  const std::string id = service->post_text(chat_text, ann, "seen?");
  const Uuid message_id = *Uuid::parse(id);
  struct Case {
    std::optional<ReceiptsTab> tab;
    std::optional<std::string> cursor;
    bool counts_only;
    std::string query;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, false, ""},
      {ReceiptsTab::not_read, "C 1", true, "?tab=not_read&cursor=C+1&counts_only=true"},
      {ReceiptsTab::read, "", false, "?tab=read&cursor="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    service->clear_requests();
    auto got = run(chat_receipts(parts(), message_id, c.tab, c.cursor, c.counts_only));
    ASSERT_TRUE(got);
    EXPECT_EQ(requests_to("/receipts"), (std::vector<std::string>{"GET v1/messages/" + id + "/receipts" + c.query}));
  }
  auto whole = run(chat_receipts(parts(), message_id, std::nullopt, std::nullopt, false));
  ASSERT_TRUE(whole);
  EXPECT_EQ(json::write_text(*whole), R"({"message_id":")" + id + R"(","read":[],"not_read":[")" + bob +
                                          R"("],"read_count":null,"not_read_count":null,"next_cursor":null})");

  for (const auto& body : {std::string(R"({"message_id":")" + id + R"(","read":[]})"),
                           R"({"message_id":")" + id + R"(","read":[],"not_read":[],"read_count":-1})"}) {
    SCOPED_TRACE(body);
    service->faults().add(answer("GET", "v1/messages/*/receipts", 200, {}, body));
    auto bad = run(chat_receipts(parts(), message_id, std::nullopt, std::nullopt, false));
    ASSERT_FALSE(bad);
    EXPECT_EQ(client_error_code(bad.error()), "client.protocol");
  }
  service->with_world([&](fake::World& w) { return w.policy.read_receipts = "off"; });
  auto off = run(chat_receipts(parts(), message_id, ReceiptsTab::read, std::nullopt, false));
  ASSERT_FALSE(off);
  EXPECT_EQ(client_error_code(off.error()), "receipts.disabled");
}

}  // namespace
}  // namespace murmelo::core::test
