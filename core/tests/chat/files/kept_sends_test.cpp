// File sends cut off by the program's end: a core stopped in the middle of an upload
// (its chat state gone, its state.db read again by a new store) shows the send as not
// sent, with its caption, when the chat opens; a retry sends the file again from where
// it was kept, or says why it cannot; a delete gives it up for good. Real SQLCipher
// files and the fake service over TLS.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "chat/files/tus.h"
#include "chat/forget/forget.h"
#include "chat/history/pages.h"
#include "chat/pending/pending.h"
#include "chat/realtime/session.h"
#include "chat/sending/file_send.h"
#include "chat/sending/no_encryption.h"
#include "chat/sending/send.h"
#include "chat/pending/unsent_sends.h"
#include "chat/view/open.h"
#include "realtime/realtime_fixture.h"
#include "support/temp_dir.h"

namespace murmelo::core::test {
namespace {

std::string pattern(std::size_t n, int salt) {
  std::string b(n, '\0');
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>(i * 13 + salt);
  return b;
}

class KeptSendsTest : public RealtimeFixture {
 protected:
  KeptSendsTest() {
    core->config.upload_retry_delay = std::chrono::seconds(0);
    client->session.local_store = LocalFiles{dir / "data", std::make_shared<LocalStore>()};
    std::filesystem::create_directories(dir / "data");
    sign_in(ann, "ann");
    chat_text = chat_of({bob}, ann);
    chat = *Uuid::parse(chat_text);
    with_state([&](ChatState& s) {
      s.own_user_id = ann_id;
      return 0;
    });
  }

  std::filesystem::path write_file(const std::string& name, const std::string& bytes) {
    auto path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  OutgoingFile picked(const std::filesystem::path& path) {
    auto f = prepare_staged_file(upload_limits_of(core->chat_parts()), path.filename().string(),
                                 StagedSource::path(path), false, std::nullopt);
    EXPECT_TRUE(f.has_value());
    return *f;
  }
  OutgoingFile recorded(const std::string& bytes) {
    auto f = prepare_staged_file(upload_limits_of(core->chat_parts()), "note.ogg",
                                 StagedSource::bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), true,
                                 3000);
    EXPECT_TRUE(f.has_value());
    return *f;
  }
  Result<void> send(const Uuid& client_id, std::vector<OutgoingFile> files, std::string caption) {
    return run(start_file_send(core->chat_parts(), ChatId::of(chat), MessageId::of(client_id), std::move(caption), {},
                               std::move(files)));
  }

  // The send's first chunk is held at the service; the core ends while it waits.
  void cut_mid_upload(const Uuid& client_id, std::vector<OutgoingFile> files, std::string caption) {
    fake::HttpFault stall;
    stall.method = "PATCH";
    stall.path = "v1/uploads/*";
    stall.delay = std::chrono::milliseconds(3000);
    service->faults().add(stall);
    const auto patches = requests("PATCH");
    ASSERT_TRUE(send(client_id, std::move(files), std::move(caption)));
    ASSERT_TRUE(eventually([&] { return requests("PATCH") > patches; }));
    restart();
  }
  // What a new start has: no chat state, no upload running, the database opened afresh.
  void restart() {
    with_state([&](ChatState& s) {
      for (auto& [id, batch] : s.upload_batches) batch.task.cancel();
      s = ChatState{};
      s.own_user_id = ann_id;
      return 0;
    });
    // The store stays (tasks of the core still running may read it); its database closes,
    // so the next read opens the file again.
    const auto account = client->session.account_keys.copy();
    ASSERT_TRUE(account.has_value());
    client->session.local_store->store->close_local_db_for(account->user.bytes());
    sink->clear();
  }
  void open() { ASSERT_TRUE(run(chat_open(core->chat_parts(), chat))); }

  std::optional<PendingMessage> pending(const Uuid& client_id) {
    return with_state([&](ChatState& s) -> std::optional<PendingMessage> {
      for (const auto& p : s.pending)
        if (p.client_msg_id == client_id) return p;
      return std::nullopt;
    });
  }
  std::optional<fake::Message> posted(const Uuid& client_id) {
    return service->with_world([&](fake::World& w) -> std::optional<fake::Message> {
      for (const auto& m : w.conversations.at(chat_text).messages)
        if (m.client_msg_id == client_id.to_string()) return m;
      return std::nullopt;
    });
  }
  // The bytes of the upload the posted message names.
  std::string posted_bytes(const fake::Message& m) {
    const std::string id(m.parts.at("attachment").as_object().at("id").as_string());
    return service->with_world([&](fake::World& w) { return w.uploads.uploads.at(id).bytes; });
  }
  std::size_t requests(const std::string& method) {
    std::size_t n = 0;
    for (const auto& r : service->requests())
      if (r.method == method && r.path.starts_with("v1/uploads")) ++n;
    return n;
  }
  bool pending_event_shows(const Uuid& client_id) {
    for (const auto& e : sink->of<events::Pending>())
      for (const auto& item : e.items)
        if (item.json.find(client_id.to_string()) != std::string::npos) return true;
    return false;
  }

  vy::testing::TempDir dir;
  std::string chat_text;
  Uuid chat;
};

TEST_F(KeptSendsTest, ASendCutMidUploadShowsAsNotSentWithItsCaptionAndRetrySendsIt) {
  const std::string bytes = pattern(kUploadChunkBytes + 5000, 3);
  const auto path = write_file("plan.pdf", bytes);
  cut_mid_upload(id_of(1, 1), {picked(path)}, "caption two");

  open();
  auto shown = pending(id_of(1, 1));
  ASSERT_TRUE(shown) << "the cut send vanished";
  EXPECT_EQ(shown->state.kind, PendingState::Kind::failed);
  EXPECT_EQ(shown->state.code, "file.upload_incomplete");
  EXPECT_EQ(shown->body, "caption two");
  ASSERT_TRUE(shown->attachment);
  EXPECT_EQ(shown->attachment->filename, "plan.pdf");
  EXPECT_EQ(shown->attachment->size_bytes, bytes.size());
  EXPECT_TRUE(pending_event_shows(id_of(1, 1)));
  EXPECT_FALSE(posted(id_of(1, 1)));

  service->faults().clear();
  run(retry_pending(core->chat_parts(), MessageId::of(id_of(1, 1))));
  ASSERT_TRUE(eventually([&] { return posted(id_of(1, 1)).has_value(); }));
  const auto message = *posted(id_of(1, 1));
  EXPECT_EQ(message.body.value_or(""), "caption two");
  EXPECT_EQ(posted_bytes(message), bytes);
  EXPECT_TRUE(eventually([&] { return !pending(id_of(1, 1)); }));

  // Sent: the next start has nothing of it left to show.
  restart();
  open();
  EXPECT_FALSE(pending(id_of(1, 1)));
}

// Bytes that were only in memory (a recorded note) are kept themselves.
TEST_F(KeptSendsTest, AVoiceNoteCutMidUploadIsSentAgainFromItsKeptBytes) {
  const std::string bytes = pattern(40000, 9);
  cut_mid_upload(id_of(2, 1), {recorded(bytes)}, "");
  open();
  auto shown = pending(id_of(2, 1));
  ASSERT_TRUE(shown);
  ASSERT_TRUE(shown->attachment);
  EXPECT_EQ(shown->attachment->kind, AttachmentKind::voice);
  EXPECT_EQ(shown->attachment->duration_ms, 3000);

  service->faults().clear();
  run(retry_pending(core->chat_parts(), MessageId::of(id_of(2, 1))));
  ASSERT_TRUE(eventually([&] { return posted(id_of(2, 1)).has_value(); }));
  EXPECT_EQ(posted_bytes(*posted(id_of(2, 1))), bytes);
}

// A retry whose file is gone or changed says so and sends nothing; the send stays.
TEST_F(KeptSendsTest, ARetryOfAFileThatIsGoneOrChangedSaysWhy) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
    const char* code;
  };
  const Case cases[] = {
      {"deleted", [](const std::filesystem::path& p) { std::filesystem::remove(p); }, "file.missing"},
      {"grown", [](const std::filesystem::path& p) { std::ofstream(p, std::ios::app) << "more"; }, "file.changed"},
      {"a folder now", [](const std::filesystem::path& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       }, "file.not_a_file"},
      {"rewritten, same size", [](const std::filesystem::path& p) {
         std::ofstream(p, std::ios::binary | std::ios::trunc) << pattern(2000, 99);
       }, "file.changed"},
      {"another file of the same size put in its place", [](const std::filesystem::path& p) {
         std::ofstream(p.string() + ".new", std::ios::binary) << pattern(2000, 98);
         std::filesystem::rename(p.string() + ".new", p);
       }, "file.changed"},
      {"a link now", [](const std::filesystem::path& p) {
         std::ofstream(p.string() + ".other") << "other";
         std::filesystem::remove(p);
         std::filesystem::create_symlink(p.string() + ".other", p);
       }, "file.changed"},
  };
  std::uint32_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Uuid id = id_of(3, ++n);
    const auto path = write_file("doc" + std::to_string(n) + ".txt", pattern(2000, static_cast<int>(n)));
    cut_mid_upload(id, {picked(path)}, "see this");
    open();
    ASSERT_TRUE(pending(id));
    c.change(path);
    service->faults().clear();
    const auto creates = requests("POST");
    run(retry_pending(core->chat_parts(), MessageId::of(id)));
    auto after = pending(id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state.kind, PendingState::Kind::failed);
    EXPECT_EQ(after->state.code, c.code);
    EXPECT_EQ(after->body, "see this");
    EXPECT_EQ(requests("POST"), creates) << "nothing is uploaded";
    // Still kept: the next start shows it again.
    restart();
    open();
    EXPECT_TRUE(pending(id));
  }
}

// Delete gives the send up: gone now and after the next start. A forgotten chat takes
// its kept sends with it.
TEST_F(KeptSendsTest, DeleteAndAForgottenChatGiveTheKeptSendUp) {
  cut_mid_upload(id_of(4, 1), {picked(write_file("a.txt", pattern(3000, 1)))}, "one");
  open();
  ASSERT_TRUE(pending(id_of(4, 1)));
  run(discard_pending(core->chat_parts(), MessageId::of(id_of(4, 1))));
  EXPECT_FALSE(pending(id_of(4, 1)));
  restart();
  open();
  EXPECT_FALSE(pending(id_of(4, 1))) << "a deleted send came back";

  cut_mid_upload(id_of(4, 2), {picked(write_file("b.txt", pattern(3000, 2)))}, "two");
  open();
  ASSERT_TRUE(pending(id_of(4, 2)));
  run(forget_conversation(core->chat_parts(), chat));
  restart();
  open();
  EXPECT_FALSE(pending(id_of(4, 2)));
}

// A send the service accepted before the program ended is not shown as not sent: the
// chat's page shows it sent, and its kept copy goes.
TEST_F(KeptSendsTest, ASendAcceptedBeforeTheEndIsNotShownAgain) {
  const auto path = write_file("c.txt", pattern(3000, 4));
  ASSERT_TRUE(send(id_of(5, 1), {picked(path)}, "went out"));
  ASSERT_TRUE(eventually([&] { return posted(id_of(5, 1)).has_value(); }));
  // The end came before the answer was taken in: the kept copy is still on disk.
  ASSERT_TRUE(run(store_unsent_send(core->chat_parts(), UnsentFileSend{id_of(5, 1), chat, "went out", {}, {picked(path)}})));
  restart();
  open();
  EXPECT_FALSE(pending(id_of(5, 1)));
  restart();
  ASSERT_TRUE(run(read_unsent_sends(client->session)));
  EXPECT_TRUE(run(read_unsent_sends(client->session))->empty());
}

// Bytes that were only in memory lie sealed in a file of their own beside state.db, never
// in the clear, and go with the send; a delete costs no rewrite of the database.
TEST_F(KeptSendsTest, BytesOnlyInMemoryAreKeptSealedBesideTheDatabaseAndGoWithTheSend) {
  const auto kept_files = [&] {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir / "data" / ann))
      if (e.path().filename().string().starts_with("state.db-unsent-")) out.push_back(e.path());
    return out;
  };
  const std::string bytes = pattern(40000, 11);
  cut_mid_upload(id_of(9, 1), {recorded(bytes)}, "");
  auto files = kept_files();
  ASSERT_EQ(files.size(), 1u) << "the bytes are not in a file of their own";
  std::ifstream in(files[0], std::ios::binary);
  const std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(on_disk.find(bytes.substr(1000, 64)), std::string::npos) << "the bytes lie in the clear";

  open();
  ASSERT_TRUE(pending(id_of(9, 1)));
  run(discard_pending(core->chat_parts(), MessageId::of(id_of(9, 1))));
  EXPECT_TRUE(kept_files().empty()) << "the bytes stayed after the send was given up";
}

// A row an earlier build wrote has no stamp of its file: the file is checked by its size
// alone, as then, and a rewrite of the same size is sent as it is now.
TEST_F(KeptSendsTest, ARowWithoutAStampIsCheckedByItsSizeAsBefore) {
  const auto path = write_file("old.txt", pattern(2000, 5));
  OutgoingFile file = picked(path);
  file.stamp.reset();
  ASSERT_TRUE(run(store_unsent_send(core->chat_parts(), UnsentFileSend{id_of(6, 1), chat, "old row", {}, {file}})));
  restart();
  open();
  ASSERT_TRUE(pending(id_of(6, 1)));
  const std::string now = pattern(2000, 77);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << now;
  run(retry_pending(core->chat_parts(), MessageId::of(id_of(6, 1))));
  ASSERT_TRUE(eventually([&] { return posted(id_of(6, 1)).has_value(); }));
  EXPECT_EQ(posted_bytes(*posted(id_of(6, 1))), now);
}

// The service took the send but its answer never came: the next start finds the message
// among the chat's messages and does not show it as not sent, whether the chat's page was
// read before the chat opened or the send is in a chat not opened at all; its kept row goes.
TEST_F(KeptSendsTest, ASendTheServiceTookIsFoundByItsClientIdAndNotShownAsNotSent) {
  const std::string other_text = chat_of({bob}, ann);
  const Uuid other = *Uuid::parse(other_text);
  const auto path = write_file("d.txt", pattern(3000, 6));
  ASSERT_TRUE(send(id_of(7, 1), {picked(path)}, "page read first"));
  ASSERT_TRUE(run(start_file_send(core->chat_parts(), ChatId::of(other), MessageId::of(id_of(7, 2)), "other chat", {},
                                  {picked(path)})));
  ASSERT_TRUE(eventually([&] {
    return posted(id_of(7, 1)).has_value() && service->with_world([&](fake::World& w) {
      return w.conversations.at(other_text).messages.size() == 1;
    });
  }));
  // And one the service never had.
  ASSERT_TRUE(run(store_unsent_send(core->chat_parts(), UnsentFileSend{id_of(7, 3), chat, "never went", {}, {picked(path)}})));
  for (int i : {1, 2})
    ASSERT_TRUE(run(store_unsent_send(core->chat_parts(), UnsentFileSend{id_of(7, i), i == 1 ? chat : other, "", {},
                                                                    {picked(path)}})));
  restart();
  // The chat's page came in before the chat opened.
  ASSERT_TRUE(run(load_history_page(core->chat_parts(), chat, false)));
  open();
  EXPECT_FALSE(pending(id_of(7, 1))) << "a send the page shows stands as not sent";
  EXPECT_FALSE(pending(id_of(7, 2))) << "a send the service has in another chat stands as not sent";
  auto never = pending(id_of(7, 3));
  ASSERT_TRUE(never);
  EXPECT_EQ(never->state.code, "file.upload_incomplete");
  restart();
  auto kept = run(read_unsent_sends(client->session));
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].client_msg_id, id_of(7, 3));
}

// The service took the send, but its chat's page could not be read when the kept sends
// came up (another chat was opened first): the page that brings the chat's kept copy
// up to date after the connect settles it, so opening the chat later, which reads no
// page of its own, does not show it as not sent; its kept row goes.
TEST_F(KeptSendsTest, ASendTheServiceTookIsSettledByThePageThatBringsItsKeptCopyUpToDate) {
  const Uuid first = *Uuid::parse(chat_of({bob}, ann));
  const auto path = write_file("f.txt", pattern(3000, 9));
  ASSERT_TRUE(send(id_of(9, 1), {picked(path)}, "taken"));
  // Answered and settled; the row is kept again as a run killed before the answer left it.
  ASSERT_TRUE(eventually([&] {
    auto kept = run(read_unsent_sends(client->session));
    return posted(id_of(9, 1)).has_value() && kept && kept->empty();
  }));
  ASSERT_TRUE(run(store_unsent_send(core->chat_parts(), UnsentFileSend{id_of(9, 1), chat, "taken", {}, {picked(path)}})));
  restart();
  // The chat's copy as the last run kept it, from before the send.
  with_state([&](ChatState& s) {
    ConversationSummary summary;
    summary.id = chat;
    summary.kind = ConversationKind::group;
    s.summaries[chat] = summary;
    s.windows[chat];
    s.restored_windows.insert(chat);
    return 0;
  });
  fake::HttpFault down;
  down.method = "GET";
  down.path = "v1/conversations/" + chat_text + "/messages";
  down.status = 500;
  down.code = "internal";
  service->faults().add(down);
  ASSERT_TRUE(run(chat_open(core->chat_parts(), first)));
  ASSERT_TRUE(pending(id_of(9, 1))) << "the kept send was settled without a page";
  run(refresh_kept_histories(core));
  EXPECT_FALSE(pending(id_of(9, 1))) << "the chat's page shows the send, which still stands as not sent";
  open();
  EXPECT_FALSE(pending(id_of(9, 1))) << "a send the chat shows stands as not sent";
  restart();
  auto kept = run(read_unsent_sends(client->session));
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->empty()) << "the sent file's row stays kept";
}

// The unsent sends come back at the session's start: a send the last run did not finish
// is shown as not sent before any chat opens.
TEST_F(KeptSendsTest, AnUnsentSendComesBackAtTheSessionsStartBeforeAnyChatOpens) {
  const auto path = write_file("g.txt", pattern(3000, 12));
  ASSERT_TRUE(run(store_unsent_send(core->chat_parts(),
                                    UnsentFileSend{id_of(10, 1), chat, "from the last run", {}, {picked(path)}})));
  restart();
  start();
  ASSERT_TRUE(online_count_reaches(1));
  auto shown = pending(id_of(10, 1));
  ASSERT_TRUE(shown) << "the unsent send waits for its chat to open";
  EXPECT_EQ(shown->state.code, "file.upload_incomplete");
  EXPECT_EQ(shown->body, "from the last run");
  EXPECT_TRUE(pending_event_shows(id_of(10, 1)));
  EXPECT_FALSE(posted(id_of(10, 1)));
}

// An encrypted chat's send task may post the message and drop its entry before the send
// it was handed by returns: the kept row still goes, so the next start does not show it
// as not sent (and a retry does not send it twice).
TEST_F(KeptSendsTest, AnEncryptedSendPostedBeforeItsHandOverReturnsLeavesNoKeptRow) {
  struct PostsAtOnce : NoEncryption {
    Task<Result<void>> ensure_chat_encrypted(ChatParts, ChatId) override { co_return Result<void>{}; }
    Task<Result<void>> send_files(ChatParts chat, EncryptedFileMessage m) override {
      {
        auto state = co_await chat.state.lock();
        state->pending.push_back(file_send_entry(m.conversation_id, m.client_msg_id, m.caption, m.options, m.files));
      }
      // Posted: the entry goes and the kept sends are settled, as the engine's send task does.
      {
        auto state = co_await chat.state.lock();
        std::erase_if(state->pending, [&](const PendingMessage& p) { return p.client_msg_id == m.client_msg_id.uuid(); });
      }
      co_await settle_unsent_sends(chat);
      co_return Result<void>{};
    }
  };
  core->e2e = std::make_shared<PostsAtOnce>();
  with_state([&](ChatState& s) {
    s.summaries[chat].encrypted = true;
    return 0;
  });
  ASSERT_TRUE(send(id_of(8, 1), {picked(write_file("e.txt", pattern(3000, 8)))}, "sealed"));
  restart();
  auto kept = run(read_unsent_sends(client->session));
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->empty()) << "the posted send stays kept";
}

}  // namespace
}  // namespace murmelo::core::test
