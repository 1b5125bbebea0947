// A chat the chat state calls plain may still be encrypted: this computer's local
// history of decrypted messages says so. When that history cannot be read, nothing is
// sent on a guess: the send, the change, the poll and the forward are refused with
// "e2e.local" and the service receives nothing.

#include <gtest/gtest.h>

#include <filesystem>

#include "chat/forward/forward.h"
#include "chat/history/pages.h"
#include "history_store/rows.h"
#include "chat_fixture.h"
#include "local_db/local_db.h"
#include "local_db/local_store.h"
#include "chat/sending/changes.h"
#include "chat/sending/send.h"
#include "support/temp_dir.h"

namespace murmelo::core::test {
namespace {

class UnreadableHistoryTest : public ChatFixture {
 protected:
  UnreadableHistoryTest() {
    chat_text = conversation();
    chat = *Uuid::parse(chat_text);
    other = *Uuid::parse(conversation());
    service->post_text(chat_text, bob, "from bob");
    with_state([&](ChatState& s) {
      s.summaries[chat] = summary(chat);
      s.summaries[other] = summary(other);
      return 0;
    });
    EXPECT_TRUE(run(load_history_page(parts(), chat)));
    held = with_state([&](ChatState& s) { return s.windows[chat].messages.begin()->second.id; });
    session.local_store = LocalFiles{files.path(), std::make_shared<LocalStore>()};
    std::array<std::uint8_t, 32> key{};
    key.fill(9);
    session.account_keys.account = SessionAccount{ann_id, KeyBytes(key)};
  }
  // state.db cannot be opened: a folder stands where the file belongs.
  void break_history() {
    std::filesystem::create_directories(files.path() / user_folder_name(ann_id.bytes()) / "state.db");
  }
  std::size_t service_changes() {
    return service->with_world([&](fake::World& w) {
      std::size_t n = 0;
      for (const auto& [id, c] : w.conversations) {
        n += c.messages.size();
        for (const auto& m : c.messages) n += m.reactions.size() + (m.edited_at ? 1 : 0);
      }
      return n;
    });
  }

  vy::testing::TempDir files;
  std::string chat_text;
  Uuid chat;
  Uuid other;
  Uuid held;
};

TEST_F(UnreadableHistoryTest, NothingGoesOutWhileTheHistoryCannotTellWhetherTheChatIsEncrypted) {
  break_history();
  const auto before = service_changes();
  struct Case {
    std::string name;
    std::function<Task<Result<void>>()> act;
  };
  const std::vector<Case> cases = {
      {"edit", [&] { return edit_message(parts(), MessageId::of(held), "changed"); }},
      {"reaction", [&] { return react_to_message(parts(), MessageId::of(held), "👍", true); }},
      {"vote", [&] { return vote_in_poll(parts(), MessageId::of(held), {0}); }},
      {"poll", [&] { return send_poll(parts(), ChatId::of(chat), "Lunch?", {"soup", "salad"}, false); }},
      {"forward",
       [&]() -> Task<Result<void>> {
         std::vector<ForwardItem> items{ForwardItem{held, id_of(1, 2)}};
         auto r = co_await forward_messages(parts(), other, std::move(items), false);
         if (!r) co_return std::unexpected(std::move(r.error()));
         co_return Result<void>{};
       }},
  };
  for (const auto& c : cases) {
    auto r = run(c.act());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(client_error_code(r.error()), "e2e.local") << c.name;
  }
  // The text's entry is made, and its send refused: it waits as failed with the code,
  // for a retry once the history reads.
  (void)run(send_text(parts(), ChatId::of(chat), MessageId::of(id_of(1, 1)), "hello", SendOptions{}));
  EXPECT_EQ(service_changes(), before);
  auto entry = with_state([&](ChatState& s) { return s.pending.at(0).state; });
  EXPECT_EQ(entry.kind, PendingState::Kind::failed);
  EXPECT_EQ(entry.code, "e2e.local");
}

TEST_F(UnreadableHistoryTest, AMessageOfAChatTheHistoryCallsEncryptedIsNotForwarded) {
  std::vector<ForwardItem> plain{ForwardItem{held, id_of(1, 2)}};
  ASSERT_TRUE(run(forward_messages(parts(), other, std::move(plain), false))) << "a plain chat's message forwards";
  // The chat list has not caught up: the chat still reads as plain, but this computer
  // holds decrypted messages of it.
  auto account = *history_account(session);
  const NewLocalMessage decrypted{id_of(0xe0, 1), chat, 2, "chat:" + bob + ":" + id_of(0xd0, 1).to_string(), 1000,
                                  R"({"text":"secret plans"})", "secret plans", 2};
  ASSERT_EQ(insert_local_message(account, decrypted), true);
  const auto before = service_changes();
  for (const Uuid& message : {held, decrypted.id}) {
    std::vector<ForwardItem> items{ForwardItem{message, id_of(1, 3)}};
    auto r = run(forward_messages(parts(), other, std::move(items), false));
    ASSERT_FALSE(r);
    EXPECT_EQ(client_error_code(r.error()), "e2e.not_allowed");
  }
  EXPECT_EQ(service_changes(), before);
}

TEST_F(UnreadableHistoryTest, AReadableEmptyHistoryLetsThePlainChatSend) {
  ASSERT_TRUE(run(send_text(parts(), ChatId::of(chat), MessageId::of(id_of(1, 1)), "hello", SendOptions{})));
  ASSERT_TRUE(run(react_to_message(parts(), MessageId::of(held), "👍", true)));
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.pending.empty(); }));
}

}  // namespace
}  // namespace murmelo::core::test
