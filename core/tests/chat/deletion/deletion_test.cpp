// Deleting and clearing chats, hiding messages and deleting messages against the fake
// service: batches, their local application, partial failures and the encrypted road.

#include "chat/deletion/deletion.h"

#include "chat_fixture.h"

namespace murmelo::core::test {
namespace {

// Gives each deletion test one group that both the service and the local state know. A test
// usually calls posted() to fill the service and then hold_window() to copy those messages into
// the state, since the commands are checked on both sides. The window must come second, because it
// copies what the service holds at that moment.
class DeletionTest : public ChatFixture {
 protected:
  DeletionTest() {
    chat_text = conversation();
    chat = *Uuid::parse(chat_text);
    // Ann made the group but holds no moderator rights in it, so bob's messages are not hers to delete.
    service->with_world([&](fake::World& w) { return w.conversations.at(chat_text).member(ann)->role = "member"; });
    // Only the summary is set here. There is no window until hold_window() runs.
    with_state([&](ChatState& s) {
      s.own_user_id = ann_id;
      s.summaries[chat] = summary(chat);
      return 0;
    });
  }
  // Posts `n` texts from `from` and holds them in the chat's window as the service has them.
  std::vector<Uuid> posted(int n, const std::string& from) {
    // The new messages are the last n of the chat, so counting back from the end returns only
    // these ids, oldest first, even when earlier calls have already posted some.
    post(chat_text, n, from);
    return service->with_world([&](fake::World& w) {
      std::vector<Uuid> ids;
      auto& c = w.conversations.at(chat_text);
      for (auto it = c.messages.end() - n; it != c.messages.end(); ++it) ids.push_back(*Uuid::parse(it->id));
      return ids;
    });
  }
  // Needs at least one posted message, because the last one also becomes the summary's
  // last_message. That link lets a test see what happens to the summary when its last message
  // goes.
  void hold_window() {
    auto page = service->with_world([&](fake::World& w) {
      std::vector<Message> out;
      for (const auto& m : w.conversations.at(chat_text).messages) {
        Message local = message(chat, m.seq, *Uuid::parse(m.sender_id));
        // message() makes up an id from the chat and seq. It is replaced by the service's id, or
        // the ids in the service's answers would match nothing in the window.
        local.id = *Uuid::parse(m.id);
        out.push_back(local);
      }
      return out;
    });
    with_state([&](ChatState& s) {
      auto& window = s.windows[chat];
      for (auto& m : page) window.messages[m.seq] = m;
      s.summaries.at(chat).last_message = page.back();
      s.summaries.at(chat).last_seq = page.back().seq;
      return 0;
    });
  }
  // Throws when the chat has no window, so hold_window() has to run first.
  std::size_t held() { return with_state([&](ChatState& s) { return s.windows.at(chat).messages.size(); }); }
  // Gives the number of ids in each matching request, in the order sent. Requests that were
  // answered with an error count too, which is how the tests see where a run of batches stopped.
  std::vector<std::size_t> batch_sizes(std::string_view suffix) {
    std::vector<std::size_t> out;
    for (const auto& r : service->requests())
      if (std::string_view(r.path).ends_with(suffix))
        out.push_back(boost::json::parse(r.body).at("ids").as_array().size());
    return out;
  }

  std::string chat_text;
  Uuid chat;
};

// 250 ids go out as 100, 100 and 50, with one event for each batch.
TEST_F(DeletionTest, HidingGoesInBatchesAndRemovesWhatTheServiceHid) {
  const auto ids = posted(250, bob);
  hold_window();
  // An empty list succeeds without asking the service anything.
  ASSERT_TRUE(run(chat_hide_messages(parts(), chat, {})));
  EXPECT_TRUE(service->requests().empty());

  ASSERT_TRUE(run(chat_hide_messages(parts(), chat, ids)));
  EXPECT_EQ(batch_sizes("/hide"), (std::vector<std::size_t>{100, 100, 50}));
  EXPECT_EQ(sink.of<events::MessagesHidden>().size(), 3u);
  EXPECT_EQ(held(), 0u);
  // The last message went: the summary has none left, after the last batch's event.
  EXPECT_EQ(sink.kinds().back(), "conversation");
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.at(chat).last_message.has_value(); }));
}

// Only ids that were both asked for and named in the answer are removed. Here ids[0] is both,
// ids[1] was asked for but not named, and the foreign id was named but not asked for, so the
// window goes from three messages to two.
TEST_F(DeletionTest, HidingTakesOnlyTheIdsTheServiceNamedFromTheBatch) {
  const auto ids = posted(3, bob);
  hold_window();
  const Uuid foreign = id_of(0xe7, 1);
  service->faults().add(answer("POST", "v1/conversations/*/messages/hide", 200, {},
                               R"({"hidden_ids":[")" + ids[0].to_string() + R"(",")" + foreign.to_string() + R"("]})"));
  ASSERT_TRUE(run(chat_hide_messages(parts(), chat, {ids[0], ids[1]})));
  EXPECT_EQ(held(), 2u);
  EXPECT_EQ(sink.of<events::MessagesHidden>().at(0).ids, (std::vector<Uuid>{ids[0]}));

  // An open thread of another chat keeps a reply that carries a listed id.
  const Uuid other = id_of(0xc0, 1);
  // The reply shares its id with ids[2] but belongs to another conversation. Matching on the id
  // alone would remove it from the open thread.
  with_state([&](ChatState& s) {
    s.open_thread.emplace();
    s.open_thread->root = message(other, 1, bob_id);
    s.open_thread->replies[2] = message(other, 2, bob_id);
    s.open_thread->replies[2].id = ids[2];
    return 0;
  });
  // No fault is queued now, so the service really hides ids[2]: the window drops to one message
  // while the thread keeps its reply.
  ASSERT_TRUE(run(chat_hide_messages(parts(), chat, {ids[2]})));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.open_thread->replies.size(); }), 1u);
  EXPECT_EQ(held(), 1u);
}

TEST_F(DeletionTest, AFailedHidingBatchStopsTheRest) {
  const auto ids = posted(250, bob);
  hold_window();
  // A fault without a status lets its request through to the service but still uses up a turn. The
  // 429 queued after it therefore meets the second batch and not the first.
  service->faults().add([] {
    auto pass = answer("POST", "v1/conversations/*/messages/hide", 0);
    pass.status.reset();
    return pass;
  }());
  service->faults().add(answer("POST", "v1/conversations/*/messages/hide", 429, "rate_limited"));
  auto failed = run(chat_hide_messages(parts(), chat, ids));
  ASSERT_FALSE(failed);
  EXPECT_EQ(client_error_code(failed.error()), "rate_limited");
  EXPECT_EQ(batch_sizes("/hide").size(), 2u);
  // The first batch stays applied: 250 held less 100 hidden leaves 150. A failure does not bring
  // back what earlier batches removed.
  EXPECT_EQ(held(), 150u);

  session.session.token.reset();
  auto signed_out = run(chat_hide_messages(parts(), chat, ids));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(client_error_code(signed_out.error()), "client.wrong_state");
}

// The command succeeds as a whole even when single messages are refused, so a caller has to look
// at each outcome.
TEST_F(DeletionTest, DeletingManyAnswersOneOutcomeEach) {
  ASSERT_TRUE(run(chat_delete_many(parts(), chat, {}))->empty());
  EXPECT_TRUE(service->requests().empty());

  // Ann's messages take seqs 1 to 248 and bob's 249 and 250, so the refused ids come at the end of
  // the last batch and at the end of the outcomes.
  auto ids = posted(248, ann);
  const auto others = posted(2, bob);  // bob's, which ann may not delete
  ids.insert(ids.end(), others.begin(), others.end());
  hold_window();
  auto outcomes = run(chat_delete_many(parts(), chat, ids));
  ASSERT_TRUE(outcomes);
  EXPECT_EQ(batch_sizes("/messages/delete"), (std::vector<std::size_t>{100, 100, 50}));
  ASSERT_EQ(outcomes->size(), 250u);
  EXPECT_EQ((*outcomes)[0].id, ids[0]);
  EXPECT_TRUE((*outcomes)[0].deleted);
  EXPECT_FALSE(outcomes->back().deleted);
  EXPECT_EQ(outcomes->back().code, "message.not_own");
  const std::string written = json::write_text(*outcomes);
  // An outcome without a code is written without the key, not with a null.
  EXPECT_TRUE(written.starts_with(R"([{"id":")" + ids[0].to_string() + R"(","deleted":true},)")) << written.substr(0, 80);
  // Deleted copies lose their text; bob's stay.
  EXPECT_TRUE(with_state([&](ChatState& s) {
    const auto& w = s.windows.at(chat).messages;
    // Deleted messages stay in the window as marked copies without a body, unlike hidden ones,
    // which are taken out.
    return w.at(1).deleted_at && !w.at(1).body && !w.at(250).deleted_at;
  }));

  // Marking again changes nothing and emits nothing.
  sink.clear();
  // The service reports ids[0] as deleted once more. Its copy is already marked, so there is no
  // change to announce.
  service->faults().add(answer("POST", "v1/conversations/*/messages/delete", 200, {},
                               R"({"items":[{"id":")" + ids[0].to_string() + R"(","deleted":true}]})"));
  ASSERT_TRUE(run(chat_delete_many(parts(), chat, {ids[0]})));
  EXPECT_TRUE(sink.of<events::Messages>().empty());
}

// Once one batch has succeeded, a later failure becomes the outcome of the remaining ids and not
// an error of the command, so the caller still learns what was deleted.
TEST_F(DeletionTest, AFailedBatchKeepsTheOutcomesOfTheBatchesDone) {
  const auto ids = posted(250, ann);
  hold_window();
  service->faults().add([] {
    auto pass = answer("POST", "v1/conversations/*/messages/delete", 0);
    pass.status.reset();
    return pass;
  }());
  service->faults().add(answer("POST", "v1/conversations/*/messages/delete", 503, "network.server_unavailable"));
  auto outcomes = run(chat_delete_many(parts(), chat, ids));
  ASSERT_TRUE(outcomes);
  EXPECT_EQ(batch_sizes("/messages/delete").size(), 2u);  // the third never went
  ASSERT_EQ(outcomes->size(), 250u);
  // Index 99 is the last id of the first batch and index 100 the first of the failed one. Index
  // 249 was never sent, yet it carries the same code. In the window these seqs are one higher, so
  // 100 is marked and 101 is not.
  EXPECT_TRUE((*outcomes)[99].deleted);
  EXPECT_FALSE((*outcomes)[100].deleted);
  EXPECT_EQ((*outcomes)[100].code, "network.server_unavailable");
  EXPECT_EQ((*outcomes)[249].code, "network.server_unavailable");
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.windows.at(chat).messages.at(100).deleted_at.has_value(); }));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.windows.at(chat).messages.at(101).deleted_at.has_value(); }));

  // Failing before any outcome is the command's error.
  service->faults().add(answer("POST", "v1/conversations/*/messages/delete", 401, "auth.unauthenticated"));
  // The first batch fails here, so there are no outcomes to keep and the error is returned. This
  // 401 also ends the session, which signed_in() then sees.
  auto failed = run(chat_delete_many(parts(), chat, ids));
  ASSERT_FALSE(failed);
  EXPECT_EQ(client_error_code(failed.error()), "auth.unauthenticated");
  EXPECT_FALSE(signed_in());
}

// The answer claims that ids[1] is deleted, though only ids[0] was asked for. That claim must
// neither appear among the outcomes nor mark the copy at seq 2.
TEST_F(DeletionTest, OutcomesOfIdsNotAskedForAreIgnored) {
  const auto ids = posted(2, ann);
  hold_window();
  service->faults().add(answer("POST", "v1/conversations/*/messages/delete", 200, {},
                               R"({"items":[{"id":")" + ids[1].to_string() + R"(","deleted":true,"code":null},)"
                               R"({"id":")" + ids[0].to_string() + R"(","deleted":false}]})"));
  auto outcomes = run(chat_delete_many(parts(), chat, {ids[0]}));
  ASSERT_TRUE(outcomes);
  ASSERT_EQ(outcomes->size(), 1u);
  EXPECT_EQ(json::write_text(*outcomes), R"([{"id":")" + ids[0].to_string() + R"(","deleted":false}])");
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.windows.at(chat).messages.at(2).deleted_at.has_value(); }));

  // An id that is not a UUID makes the whole answer unreadable. As no earlier batch gave outcomes,
  // this is the command's error.
  service->faults().add(answer("POST", "v1/conversations/*/messages/delete", 200, {}, R"({"items":[{"id":"x"}]})"));
  auto bad = run(chat_delete_many(parts(), chat, {ids[0]}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(client_error_code(bad.error()), "client.protocol");
}

TEST_F(DeletionTest, InAnEncryptedChatOwnMessagesTakeTheEncryptedRoad) {
  auto own = posted(3, ann);
  const auto others = posted(2, bob);
  hold_window();
  // Both sides need the flag: the client picks the road from its own summary, and the service has
  // its own record of the chat.
  with_state([&](ChatState& s) { return s.summaries.at(chat).encrypted = true; });
  service->with_world([&](fake::World& w) { return w.conversations.at(chat_text).encrypted = true; });
  // Own and other ids alternate, so the outcomes show the regrouping: own[0], own[1], own[2],
  // others[0], others[1]. A caller must match outcomes by id and not by position.
  std::vector<Uuid> ids = {own[0], others[0], own[1], others[1], own[2]};
  auto outcomes = run(chat_delete_many(parts(), chat, ids));
  ASSERT_TRUE(outcomes);
  // The encrypted road's outcomes first, in order; then the service's for the others.
  ASSERT_EQ(outcomes->size(), 5u);
  EXPECT_EQ((*outcomes)[0].id, own[0]);
  EXPECT_EQ((*outcomes)[2].id, own[2]);
  EXPECT_EQ((*outcomes)[0].code, "e2e.unavailable");  // these parts carry no encryption port
  EXPECT_EQ((*outcomes)[3].id, others[0]);
  // Only bob's two ids reach the plain request. An own message that fails on the encrypted road
  // does not fall back to it.
  EXPECT_EQ(batch_sizes("/messages/delete"), (std::vector<std::size_t>{2}));

  service->clear_requests();
  ASSERT_TRUE(run(chat_delete_many(parts(), chat, own)));
  EXPECT_TRUE(batch_sizes("/messages/delete").empty());

  // One message: an own one never reaches DELETE v1/messages/{id}; another user's does.
  service->clear_requests();
  // chat_delete gets no chat id, so it has to learn from the local state that this message is
  // ann's and that its chat is encrypted.
  auto own_one = run(chat_delete(parts(), own[0]));
  ASSERT_FALSE(own_one);
  EXPECT_EQ(client_error_code(own_one.error()), "e2e.unavailable");
  EXPECT_TRUE(service->requests().empty());
  auto other_one = run(chat_delete(parts(), others[0]));
  ASSERT_FALSE(other_one);
  EXPECT_EQ(client_error_code(other_one.error()), "message.not_own");
  EXPECT_EQ(requests_to(others[0].to_string()), (std::vector<std::string>{"DELETE v1/messages/" + others[0].to_string()}));
}

TEST_F(DeletionTest, DeletingOneMessage) {
  const auto ids = posted(2, ann);
  hold_window();
  // ids[1] has seq 2, the copy checked next. ids[0] stays undeleted for the check of the delete
  // window at the end.
  ASSERT_TRUE(run(chat_delete(parts(), ids[1])));
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.windows.at(chat).messages.at(2).deleted_at.has_value(); }));
  EXPECT_FALSE(sink.of<events::Messages>().empty());

  struct Case {
    Uuid id;
    std::string code;
  };
  // ids[1] was deleted just above, so a second try is refused as already deleted. The other id
  // exists nowhere.
  for (const auto& c : std::vector<Case>{{ids[1], "message.deleted"}, {id_of(0xe8, 1), "message.not_found"}}) {
    SCOPED_TRACE(c.code);
    auto failed = run(chat_delete(parts(), c.id));
    ASSERT_FALSE(failed);
    EXPECT_EQ(client_error_code(failed.error()), c.code);
  }
  // Past the delete window.
  service->with_world([&](fake::World& w) { return w.clock_offset += std::chrono::hours(72); });
  // ids[0] is ann's own and not yet deleted, so the service's clock, moved on by 72 hours, is the
  // only reason left to refuse.
  auto late = run(chat_delete(parts(), ids[0]));
  ASSERT_FALSE(late);
  EXPECT_EQ(client_error_code(late.error()), "message.delete_window_expired");
}

// Clearing empties the window and records the service's cleared point in the summary, here 3 after
// three posts. The group stays in the list, so the second event is an update and not a removal.
TEST_F(DeletionTest, ClearingAChat) {
  posted(3, bob);
  hold_window();
  ASSERT_TRUE(run(chat_clear(parts(), chat, false)));
  EXPECT_EQ(service->requests().back().body, R"({"for_both":false})");
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"history_cleared", "conversation"}));
  EXPECT_EQ(held(), 0u);
  EXPECT_EQ(with_state([&](ChatState& s) { return s.summaries.at(chat).cleared_seq; }), 3);

  // The same cleared point again, or none: no event.
  sink.clear();
  ASSERT_TRUE(run(chat_clear(parts(), chat, false)));
  // A cleared point of 0 stands for nothing cleared and must not move the stored 3 backwards.
  service->faults().add(answer("POST", "v1/conversations/*/clear", 200, {}, R"({"cleared_seq":0})"));
  ASSERT_TRUE(run(chat_clear(parts(), chat, false)));
  EXPECT_TRUE(sink.kinds().empty());

  // Clearing for both sides works only in a direct chat, so the service refuses it for this group.
  auto for_both = run(chat_clear(parts(), chat, true));
  ASSERT_FALSE(for_both);
  EXPECT_EQ(client_error_code(for_both.error()), "conversation.clear_both_dm_only");

  // A direct chat with nothing left leaves the list.
  const std::string dm_text = conversation("dm");
  const Uuid dm = *Uuid::parse(dm_text);
  service->post_text(dm_text, bob, "hi");
  with_state([&](ChatState& s) {
    // The direct chat gets a summary but no window, so clearing has to work without one.
    s.summaries[dm] = summary(dm, ConversationKind::dm);
    s.summaries[dm].last_seq = 1;
    return 0;
  });
  sink.clear();
  ASSERT_TRUE(run(chat_clear(parts(), dm, true)));
  // The list entry is removed here, so the chat is announced as gone and not as updated.
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"history_cleared", "conversation_removed"}));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.contains(dm); }));

  service->with_world([&](fake::World& w) { return w.policy.delete_chats_for_everyone = "off"; });
  auto disabled = run(chat_clear(parts(), dm, true));
  ASSERT_FALSE(disabled);
  EXPECT_EQ(client_error_code(disabled.error()), "conversation.clear_both_disabled");

  // The answer lacks cleared_seq. A missing key is an unreadable answer, not a cleared point of 0.
  service->faults().add(answer("POST", "v1/conversations/*/clear", 200, {}, R"({"cleared":1})"));
  auto unreadable = run(chat_clear(parts(), chat, false));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(client_error_code(unreadable.error()), "client.protocol");
}

TEST_F(DeletionTest, DeletingAGroupForgetsIt) {
  // The fixture made ann a plain member, so the service refuses. The state changes only after a
  // successful answer, hence no event.
  auto not_owner = run(chat_delete_group(parts(), chat));
  ASSERT_FALSE(not_owner);
  EXPECT_EQ(client_error_code(not_owner.error()), "conversation.admins_only");
  EXPECT_TRUE(sink.kinds().empty());
  service->with_world([&](fake::World& w) { return w.conversations.at(chat_text).member(ann)->role = "owner"; });
  ASSERT_TRUE(run(chat_delete_group(parts(), chat)));
  // Deleting emits the removal alone, without the history_cleared event that clearing sends first.
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"conversation_removed"}));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.contains(chat); }));
  EXPECT_FALSE(service->with_world([&](fake::World& w) { return w.conversations.contains(chat_text); }));

  // A group the state does not hold: still fine.
  ASSERT_TRUE(run(chat_delete_group(parts(), *Uuid::parse(conversation()))));

  // Drops the events recorded so far, so that the check below sees only what the refused call
  // emits.
  sink.clear();
  const Uuid dm = *Uuid::parse(conversation("dm"));
  auto not_group = run(chat_delete_group(parts(), dm));
  ASSERT_FALSE(not_group);
  EXPECT_EQ(client_error_code(not_group.error()), "conversation.delete_group_only");
  EXPECT_TRUE(sink.kinds().empty());

  // The call is the same as the one just refused for being a direct chat. Without a token it fails
  // with client.wrong_state instead, so the session is checked before the service can judge the
  // chat.
  session.session.token.reset();
  auto signed_out = run(chat_delete_group(parts(), dm));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(client_error_code(signed_out.error()), "client.wrong_state");
}

}  // namespace
}  // namespace murmelo::core::test
