// Drafts against the fake service: what goes out and what is held back for
// encryption, the answered draft applied to the chat or the open thread, and late
// answers that another save or a draft from elsewhere overtook. An encrypted chat's
// draft kept in the real encrypted database instead, and read back after it was closed.

#include "chat/drafts/drafts.h"

#include "chat/drafts/kept_drafts.h"

#include <fstream>
#include <functional>
#include <future>
#include <map>

#include "chat_fixture.h"
#include "local_db/local_store.h"
#include "support/temp_dir.h"

namespace murmelo::core::test {
namespace {

// A coroutine of its own (not a lambda's), so that what it uses outlives the spawn.
Task<void> save_then_tell(ChatParts chat, Uuid conversation_id, DraftRequest draft, std::promise<bool>* done) {
  auto saved = co_await chat_save_draft(chat, conversation_id, std::move(draft));
  done->set_value(saved.has_value());
}

class DraftsTest : public ChatFixture {
 protected:
  DraftsTest() {
    group_text = conversation();
    group = *Uuid::parse(group_text);
    dm_text = conversation("dm");
    dm = *Uuid::parse(dm_text);
    with_state([&](ChatState& s) {
      s.own_user_id = ann_id;
      s.summaries[group] = summary(group);
      s.summaries[dm] = summary(dm, ConversationKind::dm);
      return 0;
    });
  }
  static DraftRequest text(std::string t, std::optional<Uuid> reply = std::nullopt,
                           std::optional<std::string> quote = std::nullopt) {
    return DraftRequest{std::nullopt, std::move(t), reply, std::move(quote)};
  }
  std::vector<std::string> sent_bodies() {
    std::vector<std::string> out;
    for (const auto& r : service->requests())
      if (r.path.ends_with("/draft")) out.push_back(r.body);
    return out;
  }
  std::optional<Draft> draft_of(const Uuid& chat) {
    return with_state([&](ChatState& s) { return s.summaries.at(chat).draft; });
  }

  std::string group_text, dm_text;
  Uuid group, dm;
};

TEST_F(DraftsTest, APlainChatsDraftIsStoredAndApplied) {
  ASSERT_TRUE(run(chat_save_draft(parts(), group, text("  half a thought\n"))));
  EXPECT_EQ(sent_bodies(), (std::vector<std::string>{R"({"text":"  half a thought\n","reply_to_id":null})"}));
  ASSERT_TRUE(draft_of(group));
  EXPECT_EQ(draft_of(group)->text, "  half a thought\n");
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"conversation"}));
  EXPECT_TRUE(dirty.load());

  // An empty text with a reply target is not empty; a quote without a target never goes.
  service->clear_requests();
  const Uuid target = id_of(0xe0, 1);
  ASSERT_TRUE(run(chat_save_draft(parts(), group, text("", target, "quoted"))));
  ASSERT_TRUE(run(chat_save_draft(parts(), group, text("x", std::nullopt, "quoted"))));
  EXPECT_EQ(sent_bodies(), (std::vector<std::string>{
                               R"({"text":"","reply_to_id":")" + target.to_string() + R"(","reply_quote":"quoted"})",
                               R"({"text":"x","reply_to_id":null})"}));

  // Clearing: the service answers 204 and the summary loses its draft.
  sink.clear();
  ASSERT_TRUE(run(chat_save_draft(parts(), group, text(" \n "))));
  EXPECT_FALSE(draft_of(group));
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"conversation"}));
}

TEST_F(DraftsTest, EncryptedAndDirectChatsKeepTheirDraftsHere) {
  const Uuid encrypted = *Uuid::parse(conversation());
  with_state([&](ChatState& s) {
    s.summaries[encrypted] = summary(encrypted);
    s.summaries[encrypted].encrypted = true;
    s.summaries[encrypted].draft = Draft{std::nullopt, "old", std::nullopt, std::nullopt, "2024-05-01T10:00:00Z"};
    return 0;
  });
  ASSERT_TRUE(run(chat_save_draft(parts(), encrypted, text("secret"))));
  ASSERT_TRUE(run(chat_save_draft(parts(), dm, text("not yet encrypted"))));
  EXPECT_TRUE(sent_bodies().empty());
  EXPECT_TRUE(sink.kinds().empty());

  // An empty draft always goes, so the service drops its copy.
  ASSERT_TRUE(run(chat_save_draft(parts(), encrypted, text(""))));
  EXPECT_EQ(sent_bodies(), (std::vector<std::string>{R"({"text":"","reply_to_id":null})"}));
  EXPECT_FALSE(draft_of(encrypted));
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"conversation"}));
}

// A chat whose summary does not say it is encrypted may still be: this computer's
// decrypted history is the other witness. When that history cannot be read the draft
// stays here, never in clear on the service.
TEST_F(DraftsTest, ADraftStaysHereWhenTheLocalHistoryCannotTellWhetherTheChatIsEncrypted) {
  vy::testing::TempDir dir;
  // The account's folder is a file: every read of its local history fails.
  std::ofstream(dir.path() / ann_id.to_string()) << "not a folder";
  session.local_store = LocalFiles{dir.path(), std::make_shared<LocalStore>()};
  std::array<std::uint8_t, 32> key{};
  key.fill(7);
  session.account_keys.account = SessionAccount{ann_id, KeyBytes(key)};

  ASSERT_TRUE(run(chat_save_draft(parts(), group, text("maybe secret"))));
  EXPECT_TRUE(sent_bodies().empty()) << "the draft went to the service though the chat may be encrypted";
  EXPECT_FALSE(draft_of(group));
}

// The account's encrypted database, as a signed-in computer has it.
struct LocalDatabase {
  vy::testing::TempDir dir;
  explicit LocalDatabase(SessionCore& session, const Uuid& user) {
    session.local_store = LocalFiles{dir.path(), std::make_shared<LocalStore>()};
    std::array<std::uint8_t, 32> key{};
    key.fill(9);
    session.account_keys.account = SessionAccount{user, KeyBytes(key)};
  }
};

TEST_F(DraftsTest, AnEncryptedChatsDraftIsKeptInTheLocalDatabaseAndNeverAtTheService) {
  LocalDatabase local(session, ann_id);
  const Uuid encrypted = *Uuid::parse(conversation());
  with_state([&](ChatState& s) {
    s.summaries[encrypted] = summary(encrypted);
    s.summaries[encrypted].encrypted = true;
    return 0;
  });
  const Uuid target = id_of(0xe0, 2);
  ASSERT_TRUE(run(chat_keep_draft(parts(), encrypted, text("between us", target, "the plan"))));
  ASSERT_TRUE(run(chat_keep_draft(parts(), dm, text("not yet encrypted"))));
  // a plain group's draft goes to the service, not here
  ASSERT_TRUE(run(chat_keep_draft(parts(), group, text("plain"))));
  // a thread's draft is not kept here
  EXPECT_FALSE(run(chat_keep_draft(parts(), encrypted, DraftRequest{target, "in a thread", std::nullopt, std::nullopt})));
  EXPECT_TRUE(sent_bodies().empty());
  EXPECT_TRUE(sink.kinds().empty());

  // Closed and opened again, as at the next start.
  session.local_store->store->close_local_db_for(ann_id.bytes());
  auto kept = run(chat_kept_drafts(parts()));
  ASSERT_TRUE(kept);
  std::map<Uuid, KeptDraft> by_chat;
  for (auto& k : *kept) by_chat.emplace(k.conversation_id, std::move(k));
  ASSERT_EQ(by_chat.size(), 2u);
  EXPECT_EQ(by_chat.at(encrypted).text, "between us");
  EXPECT_EQ(by_chat.at(encrypted).reply_to_id, target);
  EXPECT_EQ(by_chat.at(encrypted).reply_quote, "the plan");
  EXPECT_EQ(by_chat.at(dm).text, "not yet encrypted");
  EXPECT_FALSE(by_chat.at(dm).reply_quote);

  // A newer draft replaces the kept one; blank text forgets it.
  ASSERT_TRUE(run(chat_keep_draft(parts(), dm, text("second thought"))));
  ASSERT_TRUE(run(chat_keep_draft(parts(), encrypted, text(" \n "))));
  kept = run(chat_kept_drafts(parts()));
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ(kept->front().conversation_id, dm);
  EXPECT_EQ(kept->front().text, "second thought");
  EXPECT_TRUE(sent_bodies().empty());
}

TEST_F(DraftsTest, WithoutALocalDatabaseAnEncryptedChatsDraftIsRefusedAndNothingIsRead) {
  auto kept = run(chat_keep_draft(parts(), dm, text("secret")));
  ASSERT_FALSE(kept);
  EXPECT_EQ(client_error_code(kept.error()), "client.storage");
  auto read = run(chat_kept_drafts(parts()));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->empty());
  EXPECT_TRUE(sent_bodies().empty());
}

TEST_F(DraftsTest, AChatNotKnownHereIsLookedUpBeforeItsDraftGoes) {
  const std::string other_dm = conversation("dm", {account("carol", "Carol")});
  const std::string other_group = conversation();
  // A direct chat the state did not hold: looked up, found direct, held back.
  ASSERT_TRUE(run(chat_save_draft(parts(), *Uuid::parse(other_dm), text("hi"))));
  EXPECT_TRUE(sent_bodies().empty());
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.details.contains(*Uuid::parse(other_dm)); }));
  // A group: looked up, then sent; no summary, so nothing is applied.
  ASSERT_TRUE(run(chat_save_draft(parts(), *Uuid::parse(other_group), text("hi"))));
  EXPECT_EQ(sent_bodies().size(), 1u);
  // A chat the service does not show: the look-up's error, nothing sent.
  service->clear_requests();
  auto unknown = run(chat_save_draft(parts(), id_of(0xc0, 9), text("hi")));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(client_error_code(unknown.error()), "conversation.not_found");
  EXPECT_TRUE(sent_bodies().empty());
}

TEST_F(DraftsTest, ALaterChangeOvertakesAnAnswer) {
  // The first save's answer comes late; whatever moved the chat's counter meanwhile
  // (a later save, a draft from elsewhere) wins.
  struct Case {
    std::string name;
    std::function<void()> meanwhile;
    std::string left;
  };
  const std::vector<Case> cases = {
      {"a later save", [&] { ASSERT_TRUE(run(chat_save_draft(parts(), group, text("second")))); }, "second"},
      {"a draft from elsewhere", [&] { with_state([&](ChatState& s) { return ++s.draft_generations[group]; }); },
       "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto slow = answer("PUT", "v1/conversations/*/draft", 0);
    slow.status.reset();
    slow.delay = std::chrono::milliseconds(400);
    service->faults().add(slow);
    std::promise<bool> first_done;
    runtime.spawn(save_then_tell(parts(), group, text("first " + c.name), &first_done));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c.meanwhile();
    ASSERT_TRUE(first_done.get_future().get());
    EXPECT_EQ(draft_of(group)->text, c.left);
  }

  // A failed save still moves the counter, and changes no draft.
  const auto before = with_state([&](ChatState& s) { return s.draft_generations.at(group); });
  service->faults().add(answer("PUT", "v1/conversations/*/draft", 500, "server.error"));
  ASSERT_FALSE(run(chat_save_draft(parts(), group, text("lost"))));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.draft_generations.at(group); }), before + 1);
  EXPECT_EQ(draft_of(group)->text, "second");

  session.session.token.reset();
  auto signed_out = run(chat_save_draft(parts(), group, text("x")));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(client_error_code(signed_out.error()), "client.wrong_state");
}

TEST_F(DraftsTest, AThreadDraftGoesToTheOpenThreadOnly) {
  const Uuid root = *Uuid::parse(service->post_text(group_text, ann, "root"));
  DraftRequest d{root, "in the thread", std::nullopt, std::nullopt};
  ASSERT_TRUE(run(chat_save_draft(parts(), group, d)));
  EXPECT_EQ(sent_bodies(), (std::vector<std::string>{R"({"thread_root_id":")" + root.to_string() +
                                                     R"(","text":"in the thread","reply_to_id":null})"}));
  EXPECT_TRUE(sink.kinds().empty());
  EXPECT_FALSE(draft_of(group));

  with_state([&](ChatState& s) {
    s.open_thread.emplace();
    s.open_thread->root = message(group, 1, ann_id);
    s.open_thread->root.id = root;
    return 0;
  });
  ASSERT_TRUE(run(chat_save_draft(parts(), group, d)));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.open_thread->draft->text; }), "in the thread");
  EXPECT_TRUE(sink.kinds().empty());
}

TEST_F(DraftsTest, AnAnswerThatIsNoDraftFails) {
  service->faults().add(answer("PUT", "v1/conversations/*/draft", 200, {}, R"({"text":"x"} trailing)"));
  auto bad = run(chat_save_draft(parts(), group, text("x")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(client_error_code(bad.error()), "client.protocol");
  EXPECT_FALSE(draft_of(group));
}

}  // namespace
}  // namespace murmelo::core::test
