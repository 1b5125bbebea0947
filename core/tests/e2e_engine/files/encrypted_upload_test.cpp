// Encrypted file messages on the engine's road against the fake service, one computer
// per account each with its own e2e.db and state.db: what the service learns (a
// neutral name and type, sealed bytes only), what the other computer reads and
// decrypts from its local history, a tampered blob refused, the refusals before
// anything is uploaded, a failed post kept in the journal and posted again without a
// second upload, and the uploads deleted when a send stops.

#include "e2e_engine/files/encrypted_upload.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "chat/chat_list/refresh.h"
#include "chat/sending/file_send.h"
#include "chat/files/at_rest.h"
#include "chat/files/download.h"
#include "chat/files/encrypted_fetch.h"
#include "chat/files/fetch_lookups.h"
#include "e2e_engine/port.h"
#include "e2e_engine/files/file_message.h"
#include "e2e_engine/worker/worker.h"
#include "e2e_engine/groups/stored_messages.h"
#include "fake_service/fake_service.h"
#include "groups/group_store.h"
#include "history_store/apply.h"
#include "chat/local_history/encrypted_history.h"
#include "history_store/rows.h"
#include "chat/sending/encrypted_road.h"
#include "chat/sending/send.h"
#include "signed_in_computer.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tls/test_ca.h"
#include "chat/files/tus.h"

namespace murmelo::core::test {
namespace {

namespace fs = std::filesystem;
namespace fake = vy::testing::fake;
using namespace std::chrono_literals;

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed = 5) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return b;
}
std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
std::string code_of(const ClientError& e) { return client_error_code(e); }
Uuid msg_id(int n) {
  return *Uuid::parse("c0000000-0000-4000-8000-" + std::string(12 - std::to_string(n).size(), '0') +
                      std::to_string(n));
}

class EncryptedUploadTest : public ::testing::Test {
 protected:
  EncryptedUploadTest() {
    service->with_world([&](fake::World& w) {
      w.e2e.suite = 1;
      w.e2e.mode = "all";
      return 0;
    });
    ann_id = add("ann");
    bob_id = add("bob");
    ann = computer(ann_id, "ann", 1);
    bob = computer(bob_id, "bob", 2);
    dm = *Uuid::parse(service->add_conversation(
        {.kind = "dm", .title = std::nullopt, .created_by = ann_id, .member_ids = {bob_id}, .channel = {}}));
    EXPECT_TRUE(run(refresh_chat_list(ann->chat->chat_parts())));
    EXPECT_TRUE(run(refresh_chat_list(bob->chat->chat_parts())));
  }
  ~EncryptedUploadTest() override { runtime.shutdown(); }

  template <class T>
  T run(Task<T> task) {
    return runtime.block_on(std::move(task));
  }
  std::string add(const std::string& name) { return add_member_account(service, name); }
  // A computer of the account with its encryption set up and a files folder.
  std::unique_ptr<Computer> computer(const std::string& user, const std::string& name, std::uint8_t key) {
    auto c = signed_in_computer(runtime, service, dir / name, user, key);
    use_engine(*c->chat);
    // The sent messages are read back from the local history, as the program reads them.
    c->chat->local_history = std::make_shared<EncryptedHistory>(c->client->session);
    c->chat->files_dir = dir / name / "files";
    c->chat->files = make_file_store(c->chat->files_dir);
    auto done = set_up_computer_encryption(runtime, *c);
    EXPECT_TRUE(done) << code_of(done.error());
    return c;
  }

  // The files as the composer stages them, sent on the real path of a file send.
  Result<void> send_files(const Uuid& client_msg_id, std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files,
                          std::string caption = "caption", bool voice = false, std::optional<std::int32_t> ms = {}) {
    ChatParts chat = ann->chat->chat_parts();
    const UploadLimits limits = upload_limits_of(chat);
    std::vector<OutgoingFile> out;
    for (auto& [name, bytes] : files) {
      auto f = prepare_staged_file(limits, name, StagedSource::bytes(std::move(bytes)), voice, ms);
      if (!f) return std::unexpected(f.error());
      out.push_back(std::move(*f));
    }
    return run(start_file_send(chat, ChatId::of(dm), MessageId::of(client_msg_id), std::move(caption), SendOptions{},
                               std::move(out)));
  }
  // The direct upload step, for the checks and stops it makes itself.
  Result<void> upload(std::vector<EncryptedSendFile> files, std::shared_ptr<std::atomic<bool>> cancel = nullptr) {
    ChatParts chat = ann->chat->chat_parts();
    EncryptedFileSend s{dm, msg_id(900 + ++uploads_made), std::move(files), std::string("caption"), std::nullopt,
                        upload_limits_of(chat), std::move(cancel)};
    return run(upload_encrypted_files(ann->chat->chat_parts(), std::move(s)));
  }
  static EncryptedSendFile file(std::string name, std::vector<std::uint8_t> bytes, bool voice = false,
                                std::optional<std::int32_t> ms = {}) {
    return EncryptedSendFile{std::move(name), "application/octet-stream", ms, StagedSource::bytes(std::move(bytes)),
                             voice};
  }

  std::optional<PendingMessage> pending(Computer& c, const Uuid& client_msg_id) {
    return run([&]() -> Task<std::optional<PendingMessage>> {
      auto state = co_await c.chat->chat_state.lock();
      for (const auto& p : state->pending)
        if (p.client_msg_id == client_msg_id) co_return p;
      co_return std::nullopt;
    }());
  }
  // Waits until the send task of the message has ended: its entry gone, or no longer uploading.
  std::optional<PendingMessage> settled(const Uuid& client_msg_id) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      auto p = pending(*ann, client_msg_id);
      if (!p || (p->state.kind != PendingState::Kind::uploading && p->state.kind != PendingState::Kind::sending) ||
          std::chrono::steady_clock::now() > until)
        return p;
      std::this_thread::sleep_for(20ms);
    }
  }
  // Waits until the message's send task is over: its files are no longer held for it.
  bool send_ended(const Uuid& client_msg_id) {
    return vy::testing::wait_until([&] {
      const auto q = queued_encrypted_file_messages(engine_of(*ann->chat).file_sends());
      return std::ranges::find(q, client_msg_id) == q.end();
    });
  }
  std::optional<Uuid> service_id_of(const Uuid& client_msg_id) {
    return service->with_world([&](fake::World& w) -> std::optional<Uuid> {
      for (const auto& m : w.conversations.at(dm.to_string()).messages)
        if (m.client_msg_id == client_msg_id.to_string()) return Uuid::parse(m.id);
      return std::nullopt;
    });
  }
  std::size_t on_service(const Uuid& client_msg_id) {
    return service->with_world([&](fake::World& w) {
      std::size_t n = 0;
      for (const auto& m : w.conversations.at(dm.to_string()).messages)
        if (m.client_msg_id == client_msg_id.to_string()) ++n;
      return n;
    });
  }
  std::vector<fake::Upload> live_uploads() {
    return service->with_world([&](fake::World& w) {
      std::vector<fake::Upload> out;
      for (const auto& [id, u] : w.uploads.uploads)
        if (!u.deleted) out.push_back(u);
      return out;
    });
  }
  std::size_t created() {
    std::size_t n = 0;
    for (const auto& r : service->requests())
      if (r.method == "POST" && r.path.starts_with("v1/uploads")) ++n;
    return n;
  }
  std::size_t outbox_rows(Computer& c) {
    return run([&]() -> Task<std::size_t> {
      auto slot = co_await open_engine(*c.client);
      auto guard = co_await lock_engine(*slot);
      co_return e2e::groups::list_outbox_messages(guard.engine()->store)->size();
    }());
  }
  // One inbox pass on Bob's computer: the messages land in his local history.
  void bob_reads() {
    auto got = run([&]() -> Task<InboxPass> {
      auto slot = co_await open_engine(*bob->client);
      EXPECT_TRUE(slot);
      auto guard = co_await lock_engine(*slot);
      co_return co_await run_inbox_pass(bob->client->session, guard, bob->token);
    }());
    ASSERT_FALSE(got.error) << code_of(*got.error);
  }
  std::optional<Content> stored_on(Computer& c, const Uuid& message_id) {
    auto account = history_account(c.client->session);
    if (!account) return std::nullopt;
    auto loaded = load_stored_content(*account, message_id);
    if (!loaded || !*loaded) return std::nullopt;
    return (*loaded)->second;
  }
  // A kept copy's plaintext, read as serving it reads it: the copies are sealed at rest.
  std::string kept_plaintext(Computer& c, const fs::path& path, const Uuid& upload, std::uint64_t size) {
    auto key = kept_copy_key(c.client->session, upload);
    if (!key) return "(no key: " + code_of(key.error()) + ")";
    KeptCopy copy;
    copy.path = path;
    copy.size = size;
    copy.key = *key;
    auto back = read_kept_range(copy, 0, size);
    if (!back) return "(" + code_of(back.error()) + ")";
    return std::string(back->begin(), back->end());
  }
  // Bob's computer fetches the message's file at `position` as opening it would.
  Result<fs::path> bob_fetches(const Uuid& message_id, std::size_t position, const Uuid& upload) {
    FileParts files = bob->chat->file_parts();
    {
      std::lock_guard lock(files.chat.out.attachment_index.mutex);
      files.chat.out.attachment_index.entries[upload] = AttachmentPlace{message_id, position};
    }
    return run(fetch_attachment_file(files, upload));
  }

  vy::testing::TempDir dir;
  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  std::string ann_id;
  std::string bob_id;
  std::unique_ptr<Computer> ann;
  std::unique_ptr<Computer> bob;
  Uuid dm;
  int uploads_made = 0;
};

// The upload progress a computer shows of one message.
struct ProgressSink : EventSink {
  void handle_chat_event(ChatEvent event) override {
    std::lock_guard lock(mutex);
    if (const auto* p = std::get_if<events::UploadProgress>(&event)) sent.push_back(p->sent_bytes);
  }
  std::mutex mutex;
  std::vector<std::uint64_t> sent;
};

TEST_F(EncryptedUploadTest, AnAlbumSentByOneComputerIsReadAndDecryptedByTheOther) {
  const auto a = pattern(kUploadChunkBytes + 77);  // two chunks
  const auto b = pattern(3000, 9);
  auto progress = std::make_shared<ProgressSink>();
  ann->chat->sink = progress;
  ASSERT_TRUE(send_files(msg_id(1), {{"plan.pdf", a}, {"photo.png", b}}));
  // The entry is there at once, uploading; it goes once the message is posted.
  EXPECT_FALSE(settled(msg_id(1)).has_value());
  EXPECT_EQ(on_service(msg_id(1)), 1u);
  EXPECT_EQ(outbox_rows(*ann), 0u);

  auto uploads = live_uploads();
  ASSERT_EQ(uploads.size(), 2u);
  for (const auto& u : uploads) {
    EXPECT_EQ(u.metadata.at("filename"), "encrypted");
    EXPECT_EQ(u.metadata.at("filetype"), "application/octet-stream");
    EXPECT_EQ(u.metadata.at("encrypted"), "1");
    EXPECT_EQ(u.bytes.size(), u.length);
    EXPECT_EQ(u.bytes.find(text(b).substr(0, 64)), std::string::npos) << "the service holds plain bytes";
  }

  bob_reads();
  const Uuid message = *service_id_of(msg_id(1));
  auto content = stored_on(*bob, message);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->text, "caption");
  ASSERT_EQ(content->files.size(), 2u);
  EXPECT_EQ(content->files[0].name.as_received(), "plan.pdf");
  EXPECT_EQ(content->files[1].name.as_received(), "photo.png");
  EXPECT_EQ(content->files[1].size, 3000);
  EXPECT_NE(content->files[0].key, content->files[1].key);

  for (std::size_t i = 0; i < 2; ++i) {
    const Uuid upload = content->files[i].upload;
    const auto size = static_cast<std::uint64_t>(content->files[i].size);
    const std::string plain = text(i == 0 ? a : b);
    auto path = bob_fetches(message, i, upload);
    ASSERT_TRUE(path) << code_of(path.error());
    EXPECT_EQ(read_all(*path).find(plain.substr(0, 32)), std::string::npos) << "a decrypted copy lies in clear";
    EXPECT_EQ(kept_plaintext(*bob, *path, upload, size), plain);
    // The sender keeps a copy of what it sent, sealed, where opening it needs no download.
    const fs::path kept = e2e_file_cache_path(dir / "ann" / "files" / ann_id / "e2e-files",
                                              content->files[i].name.as_received(), upload);
    // Sealed once the message is posted, beside the send's own end: waited for.
    ASSERT_TRUE(vy::testing::wait_until([&] { return fs::exists(kept); })) << kept;
    EXPECT_EQ(read_all(kept).find(plain.substr(0, 32)), std::string::npos) << "the sender's copy lies in clear";
    EXPECT_EQ(kept_plaintext(*ann, kept, upload, size), plain);
  }
  const auto temporaries = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir / "ann" / "files" / ann_id / "e2e-files"))
      n += e.path().extension() == ".up";
    return n;
  };
  EXPECT_TRUE(vy::testing::wait_until([&] { return temporaries() == 0; })) << "a temporary sealed file was left";

  // The pending message showed its bytes going, in plain bytes, rising to the whole.
  const std::vector<std::uint64_t> sent = [&] {
    std::lock_guard lock(progress->mutex);
    return progress->sent;
  }();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
  EXPECT_EQ(sent.back(), a.size() + b.size());
}

TEST_F(EncryptedUploadTest, ATamperedBlobAWrongPlaceAndABlockedTypeAreRefusedOnTheOtherComputer) {
  const auto a = pattern(5000);
  ASSERT_TRUE(send_files(msg_id(1), {{"notes.txt", a}}));
  ASSERT_FALSE(settled(msg_id(1)).has_value());
  bob_reads();
  const Uuid message = *service_id_of(msg_id(1));
  auto content = stored_on(*bob, message);
  ASSERT_TRUE(content);
  const Uuid upload = content->files.at(0).upload;

  struct Case {
    const char* what;
    Uuid message;
    std::size_t position;
    const char* code;
  };
  const Case cases[] = {
      {"a position past the message's files", message, 1, "e2e.not_found"},
      {"a message the history does not hold", msg_id(77), 0, "e2e.not_found"},
  };
  for (const auto& c : cases) {
    auto r = bob_fetches(c.message, c.position, upload);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(code_of(r.error()), c.code) << c.what;
  }

  // A type the receiver's limits block now is refused before anything is fetched.
  {
    UploadLimits blocking = bob->chat->upload_limits.snapshot();
    blocking.blocked_extensions.push_back("txt");
    bob->chat->upload_limits.replace(blocking);
    const auto served = [&] {
      return service->with_world([&](fake::World& w) { return w.downloads.files.at(upload.to_string()).served; });
    };
    const int before = served();
    auto blocked = bob_fetches(message, 0, upload);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(code_of(blocked.error()), "file.type_blocked");
    EXPECT_EQ(served(), before);
    bob->chat->upload_limits.reset();
  }

  // One flipped byte of the sealed file on the service: refused, and no copy is kept.
  service->with_world([&](fake::World& w) {
    w.downloads.files.at(upload.to_string()).bytes[40] ^= 0x01;
    return 0;
  });
  auto tampered = bob_fetches(message, 0, upload);
  ASSERT_FALSE(tampered);
  EXPECT_EQ(code_of(tampered.error()), "e2e.file_damaged");
  const fs::path e2e_dir = dir / "bob" / "files" / bob_id / "e2e-files";
  EXPECT_FALSE(fs::exists(e2e_file_cache_path(e2e_dir, "notes.txt", upload)));
}

TEST_F(EncryptedUploadTest, AVoiceNoteCarriesItsDurationOnlyInThePayload) {
  ASSERT_TRUE(send_files(msg_id(1), {{"note.ogg", pattern(4000)}}, "", true, 5000));
  ASSERT_FALSE(settled(msg_id(1)).has_value());
  auto uploads = live_uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].metadata.at("kind"), "voice");
  EXPECT_FALSE(uploads[0].metadata.contains("duration_ms"));
  bob_reads();
  auto content = stored_on(*bob, *service_id_of(msg_id(1)));
  ASSERT_TRUE(content);
  EXPECT_TRUE(content->voice);
  EXPECT_EQ(content->files.at(0).duration_ms, 5000);
}

TEST_F(EncryptedUploadTest, RefusalsComeBeforeAnythingIsUploaded) {
  std::vector<EncryptedSendFile> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back(file("f" + std::to_string(i) + ".txt", pattern(10)));
  struct Case {
    const char* name;
    std::vector<EncryptedSendFile> files;
    const char* code;
  };
  std::vector<Case> cases;
  cases.push_back({"no file", {}, "e2e.not_allowed"});
  cases.push_back({"eleven files", std::move(eleven), "e2e.not_allowed"});
  std::vector<EncryptedSendFile> album_with_voice;
  album_with_voice.push_back(file("a.txt", pattern(10)));
  album_with_voice.push_back(file("n.ogg", pattern(10), true, 2000));
  cases.push_back({"a voice note among several", std::move(album_with_voice), "e2e.not_allowed"});
  std::vector<EncryptedSendFile> empty;
  empty.push_back(file("empty.txt", {}));
  cases.push_back({"an empty file", std::move(empty), "file.empty"});
  std::vector<EncryptedSendFile> blocked;
  blocked.push_back(file("run.exe", pattern(10)));
  cases.push_back({"a blocked type", std::move(blocked), "file.type_blocked"});
  std::vector<EncryptedSendFile> short_voice;
  short_voice.push_back(file("n.ogg", pattern(10), true, 500));
  cases.push_back({"a voice note too short", std::move(short_voice), "voice.duration_invalid"});
  std::vector<EncryptedSendFile> no_duration;
  no_duration.push_back(file("n.ogg", pattern(10), true));
  cases.push_back({"a voice note without duration", std::move(no_duration), "voice.duration_invalid"});
  for (auto& c : cases) {
    auto r = upload(std::move(c.files));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(client_error_code(r.error()), c.code) << c.name;
    EXPECT_FALSE(std::holds_alternative<ClientError::Server>(r.error().value())) << c.name << ": code only";
  }
  EXPECT_EQ(created(), 0u);
  EXPECT_EQ(outbox_rows(*ann), 0u);
}

TEST_F(EncryptedUploadTest, AFailedPostIsKeptInTheJournalAndARetryPostsItWithoutUploadingAgain) {
  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/messages", .times = 1, .status = 503,
                         .code = "service.unavailable"});
  ASSERT_TRUE(send_files(msg_id(1), {{"a.txt", pattern(100)}, {"b.txt", pattern(200)}}));
  auto waiting = settled(msg_id(1));
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->state.kind, PendingState::Kind::waiting) << waiting->state.code;
  EXPECT_EQ(outbox_rows(*ann), 1u);
  EXPECT_EQ(live_uploads().size(), 2u) << "a journaled message keeps its uploads";
  EXPECT_EQ(on_service(msg_id(1)), 0u);

  service->clear_requests();
  run(retry_pending(ann->chat->chat_parts(), MessageId::of(msg_id(1))));
  EXPECT_FALSE(settled(msg_id(1)).has_value());
  EXPECT_EQ(created(), 0u);
  EXPECT_EQ(on_service(msg_id(1)), 1u);
  EXPECT_EQ(outbox_rows(*ann), 0u);
  bob_reads();
  auto content = stored_on(*bob, *service_id_of(msg_id(1)));
  ASSERT_TRUE(content);
  EXPECT_EQ(content->files.size(), 2u);
}

TEST_F(EncryptedUploadTest, AJournaledFileMessageKeepsItsCopiesAndLeavesWhenTheWorkerPostsIt) {
  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/messages", .times = 1, .status = 503,
                         .code = "service.unavailable"});
  const auto a = pattern(100);
  ASSERT_TRUE(send_files(msg_id(1), {{"a.txt", a}}));
  auto waiting = settled(msg_id(1));
  ASSERT_TRUE(waiting);
  ASSERT_EQ(outbox_rows(*ann), 1u);
  // The sealed copy is kept with the journaled message, not only after a post that worked.
  const auto uploads = live_uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const Uuid upload = *Uuid::parse(uploads[0].id);
  const fs::path kept = e2e_file_cache_path(dir / "ann" / "files" / ann_id / "e2e-files", "a.txt", upload);
  EXPECT_EQ(kept_plaintext(*ann, kept, upload, a.size()), text(a));

  // The worker's post of the journal, not a retry of the user's, sends it.
  service->clear_requests();
  ASSERT_TRUE(run(e2e_worker_loop(engine_of(*ann->chat).worker(), ann->chat->chat_parts())));
  EXPECT_EQ(on_service(msg_id(1)), 1u);
  EXPECT_EQ(created(), 0u);
  EXPECT_FALSE(pending(*ann, msg_id(1)).has_value()) << "the entry of a message that went out stays";
  const auto held = queued_encrypted_file_messages(engine_of(*ann->chat).file_sends());
  EXPECT_TRUE(std::ranges::find(held, msg_id(1)) == held.end())
      << "the files of a message that went out are still held for a retry";
  EXPECT_EQ(kept_plaintext(*ann, kept, upload, a.size()), text(a));
}

// The sender's own copy is sealed from the source again after the post: a file changed
// on disk meanwhile is not kept as what was sent (it downloads when opened instead).
TEST_F(EncryptedUploadTest, ASourceChangedAfterItsUploadIsNotKeptAsTheSentCopy) {
  const fs::path source = dir / "notes.txt";
  const auto sent = pattern(4000);
  std::ofstream(source, std::ios::binary) << text(sent);
  // The post is answered late, so the file changes after it was read and sent.
  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/messages", .times = 1, .delay = 3000ms});
  ChatParts chat = ann->chat->chat_parts();
  auto f = prepare_staged_file(upload_limits_of(chat), "notes.txt", StagedSource::path(source), false, std::nullopt);
  ASSERT_TRUE(f);
  std::vector<OutgoingFile> files;
  files.push_back(std::move(*f));
  ASSERT_TRUE(
      run(start_file_send(chat, ChatId::of(dm), MessageId::of(msg_id(1)), "", SendOptions{}, std::move(files))));
  ASSERT_TRUE(vy::testing::wait_until([&] { return on_service(msg_id(1)) == 1; }));
  std::ofstream(source, std::ios::binary | std::ios::trunc) << text(pattern(4000, 77));
  EXPECT_FALSE(settled(msg_id(1)).has_value());
  // The send's task ends after it kept (or did not keep) its copy.
  ASSERT_TRUE(send_ended(msg_id(1)));

  const auto uploads = live_uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const Uuid upload = *Uuid::parse(uploads[0].id);
  const fs::path kept = e2e_file_cache_path(dir / "ann" / "files" / ann_id / "e2e-files", "notes.txt", upload);
  if (fs::exists(kept)) { EXPECT_EQ(kept_plaintext(*ann, kept, upload, sent.size()), text(sent)); }
  for (const auto& e : fs::directory_iterator(dir / "ann" / "files" / ann_id / "e2e-files"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "a working copy was left";
}

// A post the service took without naming the message: the entry waits as being sent
// (a retry sends nothing) until a post of the journaled copy is named and its copy
// takes the entry's place; it never vanishes from the sender's view meanwhile.
TEST_F(EncryptedUploadTest, AFileMessageTakenWithoutAnIdWaitsAsBeingSent) {
  // Every answer comes without the id until the test says otherwise (the worker posts
  // the journaled copy again meanwhile).
  service->with_world([](fake::World& w) { w.e2e.omit_message_id = 1000; });
  ASSERT_TRUE(send_files(msg_id(1), {{"a.txt", pattern(100)}}));
  ASSERT_TRUE(send_ended(msg_id(1)));
  EXPECT_EQ(on_service(msg_id(1)), 1u);
  auto waiting = pending(*ann, msg_id(1));
  ASSERT_TRUE(waiting) << "the message vanished from the sender's view";
  EXPECT_EQ(waiting->state.kind, PendingState::Kind::sending);
  EXPECT_EQ(outbox_rows(*ann), 1u);

  service->clear_requests();
  run(retry_pending(ann->chat->chat_parts(), MessageId::of(msg_id(1))));
  EXPECT_EQ(created(), 0u);
  ASSERT_TRUE(pending(*ann, msg_id(1)).has_value());
  // Named at last: the worker's post shows it in the entry's place.
  service->with_world([](fake::World& w) { w.e2e.omit_message_id = 0; });
  EXPECT_TRUE(vy::testing::wait_until([&] {
    EXPECT_TRUE(run(e2e_worker_loop(engine_of(*ann->chat).worker(), ann->chat->chat_parts())));
    return !pending(*ann, msg_id(1)).has_value();
  }));
  EXPECT_EQ(on_service(msg_id(1)), 1u);
  EXPECT_EQ(outbox_rows(*ann), 0u);
}

TEST_F(EncryptedUploadTest, ADiscardWhileTheFilesUploadDeletesThemAndPostsNothing) {
  // The chunk is answered late, so the discard lands while it uploads.
  service->faults().add({.method = "PATCH", .path = "v1/uploads/*", .times = 1, .delay = 1500ms});
  ASSERT_TRUE(send_files(msg_id(1), {{"a.txt", pattern(100)}}));
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (created() < 1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  run(discard_pending(ann->chat->chat_parts(), MessageId::of(msg_id(1))));
  EXPECT_FALSE(pending(*ann, msg_id(1)).has_value());
  const auto gone = std::chrono::steady_clock::now() + 10s;
  while (!live_uploads().empty() && std::chrono::steady_clock::now() < gone) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(live_uploads().empty());
  EXPECT_EQ(on_service(msg_id(1)), 0u);
  EXPECT_EQ(outbox_rows(*ann), 0u);
}

TEST_F(EncryptedUploadTest, ACancelledUploadDeletesWhatItUploaded) {
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  auto stopped = upload({file("a.txt", pattern(100))}, cancel);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(code_of(stopped.error()), "e2e.cancelled");
  EXPECT_EQ(created(), 0u);
  // Set while the last file uploads: the file is finished, then every upload deleted.
  cancel->store(false);
  service->faults().add({.method = "PATCH", .path = "v1/uploads/*", .times = 2, .delay = 1500ms});
  std::thread stopper([&] {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (created() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    cancel->store(true);
  });
  auto r = upload({file("a.txt", pattern(100)), file("b.txt", pattern(kUploadChunkBytes + 5))}, cancel);
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(code_of(r.error()), "e2e.cancelled");
  EXPECT_TRUE(live_uploads().empty());
}

TEST_F(EncryptedUploadTest, WrongOffsetsAreAskedAgainAndAnOffsetThatNeverMovesGivesUp) {
  ASSERT_TRUE(run(ensure_chat_encrypted(ann->chat->chat_parts(), ChatId::of(dm))));
  service->with_world([](fake::World& w) {
    w.uploads.faults.wrong_offset = 0;
    w.uploads.faults.wrong_offset_times = 2;
    return 0;
  });
  auto asked_again = upload({file("a.bin", pattern(kUploadChunkBytes + 10))});
  ASSERT_TRUE(asked_again) << code_of(asked_again.error());
  auto uploads = live_uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].bytes.size(), uploads[0].length);

  service->with_world([](fake::World& w) {
    w.uploads.faults.wrong_offset = 0;
    w.uploads.faults.wrong_offset_times = 100;
    return 0;
  });
  auto stuck = upload({file("b.bin", pattern(1000))});
  ASSERT_FALSE(stuck);
  EXPECT_EQ(code_of(stuck.error()), "client.protocol");
  EXPECT_EQ(live_uploads().size(), 1u);
}

}  // namespace
}  // namespace murmelo::core::test
