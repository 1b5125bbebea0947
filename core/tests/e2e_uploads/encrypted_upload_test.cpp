// Encrypted file sends against the fake service's resumable uploads: what the service
// learns (a neutral name and type, sealed bytes only), what the payload carries, the
// kept plain copies, the refusals before anything is uploaded, and which uploads are
// deleted when a send stops or its post fails.

#include "e2e_uploads/encrypted_upload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "downloads/encrypted_fetch.h"
#include "e2e_uploads/hooks.h"
#include "file_crypto/encrypted_file.h"
#include "realtime/realtime_fixture.h"
#include "support/temp_dir.h"
#include "transfer/tus.h"

namespace murmelo::core::test {
namespace {

namespace fs = std::filesystem;

// Byte i is i * 13 + seed cut to eight bits, so seed 5 gives 5, 18, 31 and so on. As 13 is odd,
// all 256 byte values come up before the run repeats, and the same arguments give the same bytes
// again, which lets a test rebuild the expected content instead of keeping it.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed = 5) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return b;
}

// What a post was handed, copied out of the payload.
struct PostedFile {
  Uuid upload;
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 32> sha256{};
  std::uint64_t size = 0;
  std::string name;
  std::string mime;
  std::optional<std::uint64_t> duration_ms;
};
struct Posted {
  std::mutex mutex;
  std::vector<PostedFile> files;
  std::optional<std::string> caption;
  bool voice = false;
  int posts = 0;
};

class EncryptedUploadTest : public RealtimeFixture {
 protected:
  EncryptedUploadTest() {
    // The kept copies land below this directory, in a folder named after the user id, which is
    // where the first test looks for them.
    core->files_dir = folder.path();
    sign_in(ann, "ann");
    chat_text = chat_of({bob}, ann);
    chat = *Uuid::parse(chat_text);
    with_state([&](ChatState& s) {
      s.own_user_id = ann_id;
      return 0;
    });
    answer_posts(Result<void>{});
  }
  ~EncryptedUploadTest() override { set_encrypted_road_stand_in(nullptr); }

  // The answer is returned only after the call has been recorded, so a post told to fail still
  // shows up in posted. With journaled set, the send takes the message as already journaled and
  // posts it without uploading.
  void answer_posts(Result<void> answer, bool journaled = false) {
    set_encrypted_road_stand_in(
        [this, answer](const Uuid&, const e2e::payload::Body* body) -> Result<void> {
          std::lock_guard lock(posted.mutex);
          ++posted.posts;
          // A null body, as a journaled retry has, or a body of another kind is counted above but
          // leaves the recorded files untouched.
          if (const auto* f = body ? std::get_if<e2e::payload::Body::Files>(&body->value) : nullptr) {
            posted.files.clear();
            for (const auto& r : f->files) {
              // The key starts as zeros here and is filled by the copy on the next line, since it
              // is reached through a view and not as an array.
              PostedFile p{Uuid(r.upload.bytes), {}, r.sha256.bytes, r.size, r.name.display_text(), r.mime, r.duration_ms};
              std::copy(r.key.view().begin(), r.key.view().end(), p.key.begin());
              posted.files.push_back(std::move(p));
            }
            posted.caption = f->caption;
            posted.voice = f->voice;
          }
          return answer;
        },
        journaled);
  }
  // The voice flag sets both the type and the flag of the file. Leaving ms out gives a file with
  // no duration, which is normal for a document and a reason for refusal for a voice note.
  EncryptedSendFile file(std::string name, std::vector<std::uint8_t> bytes, bool voice = false,
                         std::optional<std::int32_t> ms = {}) {
    return EncryptedSendFile{std::move(name), voice ? "audio/ogg" : "application/octet-stream", ms,
                             StagedSource::bytes(std::move(bytes)), voice};
  }
  // The counter goes up on each call, so two sends in one test do not ask for the same message id.
  // The upload limits are taken as they stand at the moment of the call.
  Result<void> send(std::vector<EncryptedSendFile> files, std::shared_ptr<std::atomic<bool>> cancel = nullptr) {
    EncryptedFileSend s{chat, id_of(7, ++sends), std::move(files), std::string("caption"), std::nullopt,
                        core->upload_limits.snapshot(), std::move(cancel)};
    return run(upload_encrypted_files(core, std::move(s)));
  }
  // Returns copies, so a test can look at them after with_world has returned. Their order is that
  // of the service's map, not of the send, so match them to posted files by id.
  std::vector<fake::Upload> live_uploads() {
    return service->with_world([&](fake::World& w) {
      std::vector<fake::Upload> out;
      for (const auto& [id, u] : w.uploads.uploads)
        if (!u.deleted) out.push_back(u);
      return out;
    });
  }
  // Counts the requests that open an upload, from the request log. An upload deleted later still
  // counts, so zero here means none was ever begun, while an empty live_uploads() may also mean
  // that all were deleted.
  std::size_t created() {
    std::size_t n = 0;
    for (const auto& r : service->requests())
      if (r.method == "POST" && r.path.starts_with("v1/uploads")) ++n;
    return n;
  }
  // Opens what the service holds using only the key, size and digest from the payload, so a match
  // with the source bytes shows that a receiver has all it needs. If decryption fails, whatever
  // reached the sink is dropped and a marker is returned that equals none of the test contents.
  static std::string open_sealed(const std::string& sealed, const PostedFile& f) {
    file_crypto::MemorySource in(std::span(reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()));
    struct Sink : file_crypto::ByteSink {
      std::string out;
      std::expected<void, std::error_code> write(std::span<const std::uint8_t> b) override {
        out.append(reinterpret_cast<const char*>(b.data()), b.size());
        return {};
      }
      std::expected<void, std::error_code> flush() override { return {}; }
    } sink;
    file_crypto::Digest digest;
    std::copy(f.sha256.begin(), f.sha256.end(), digest.begin());
    if (!file_crypto::decrypt_stream(in, sink, f.key, f.size, digest)) return "<refused>";
    return sink.out;
  }
  static std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }
  std::string error_of(const Result<void>& r) { return r ? "ok" : client_error_code(r.error()); }

  vy::testing::TempDir folder;
  Posted posted;
  std::string chat_text;
  Uuid chat;
  int sends = 0;
};

TEST_F(EncryptedUploadTest, TheServiceLearnsNeitherNameNorTypeAndThePayloadCarriesTheKeys) {
  const auto a = pattern(kUploadChunkBytes + 77);  // two chunks
  // Another seed makes the contents differ from the first byte, 9 against 5, so files paired with
  // the wrong key or upload cannot pass.
  const auto b = pattern(3000, 9);
  ASSERT_EQ(error_of(send({file("plan.pdf", a), file("photo.png", b)})), "ok");
  auto uploads = live_uploads();
  ASSERT_EQ(uploads.size(), 2u);
  for (const auto& u : uploads) {
    EXPECT_EQ(u.metadata.at("filename"), "encrypted");
    EXPECT_EQ(u.metadata.at("filetype"), "application/octet-stream");
    EXPECT_EQ(u.metadata.at("encrypted"), "1");
    EXPECT_FALSE(u.metadata.contains("duration_ms"));
    // The length was declared when the upload was opened, so equality means that every sealed byte
    // arrived.
    EXPECT_EQ(u.bytes.size(), u.length);
  }
  std::lock_guard lock(posted.mutex);
  ASSERT_EQ(posted.files.size(), 2u);
  EXPECT_EQ(posted.caption, "caption");
  EXPECT_FALSE(posted.voice);
  EXPECT_EQ(posted.files[0].name, "plan.pdf");
  EXPECT_EQ(posted.files[1].size, 3000u);
  EXPECT_NE(posted.files[0].key, posted.files[1].key);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& f = posted.files[i];
    // The id in the payload is the only link between a posted file and its upload.
    auto u = std::find_if(uploads.begin(), uploads.end(), [&](const fake::Upload& x) { return x.id == f.upload.to_string(); });
    ASSERT_NE(u, uploads.end());
    EXPECT_EQ(open_sealed(u->bytes, f), text(i == 0 ? a : b));
    // The sender's copy is kept, sealed under the local key, where opening it needs no download.
    const fs::path kept = e2e_file_cache_path(folder.path() / ann_id.to_string() / "e2e-files", f.name, f.upload);
    std::ifstream in(kept, std::ios::binary);
    const std::string on_disk(std::istreambuf_iterator<char>(in), {});
    const std::string plain = text(i == 0 ? a : b);
    // The pattern repeats every 256 bytes, so its first 32 bytes come back at 256, 512 and so on.
    // Any plain stretch of 287 bytes in the kept file would contain them, wherever it began.
    EXPECT_EQ(on_disk.find(plain.substr(0, 32)), std::string::npos);
    auto key = kept_copy_key(client->session, f.upload);
    ASSERT_TRUE(key);
    auto copy = check_kept_copy(kept, *key, f.size, f.sha256);
    ASSERT_TRUE(copy && *copy);
    auto back = read_kept_range(**copy, 0, f.size);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), plain);
  }
  for (const auto& e : fs::directory_iterator(folder.path() / ann_id.to_string() / "e2e-files"))
    EXPECT_NE(e.path().extension(), ".up") << "a temporary sealed file was left";
}

TEST_F(EncryptedUploadTest, AVoiceNoteCarriesItsDurationOnlyInThePayload) {
  ASSERT_EQ(error_of(send({file("note.ogg", pattern(4000), true, 5000)})), "ok");
  auto uploads = live_uploads();
  ASSERT_EQ(uploads.size(), 1u);
  // The service does learn that this is a voice note, but not that it lasts 5000 ms.
  EXPECT_EQ(uploads[0].metadata.at("kind"), "voice");
  EXPECT_FALSE(uploads[0].metadata.contains("duration_ms"));
  std::lock_guard lock(posted.mutex);
  EXPECT_TRUE(posted.voice);
  EXPECT_EQ(posted.files.at(0).duration_ms, 5000u);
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
  // file() gives this the same type as the other documents here, so only the name can bring the
  // refusal.
  blocked.push_back(file("run.exe", pattern(10)));
  cases.push_back({"a blocked type", std::move(blocked), "file.type_blocked"});
  std::vector<EncryptedSendFile> short_voice;
  short_voice.push_back(file("n.ogg", pattern(10), true, 500));
  cases.push_back({"a voice note too short", std::move(short_voice), "voice.duration_invalid"});
  std::vector<EncryptedSendFile> no_duration;
  no_duration.push_back(file("n.ogg", pattern(10), true));
  cases.push_back({"a voice note without duration", std::move(no_duration), "voice.duration_invalid"});
  for (auto& c : cases) {
    auto r = send(std::move(c.files));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(client_error_code(r.error()), c.code) << c.name;
    EXPECT_FALSE(std::holds_alternative<ClientError::Server>(r.error().value())) << c.name << ": code only";
  }
  // The request log and the post counter run on through the whole loop, so one check at the end
  // covers every case.
  EXPECT_EQ(created(), 0u);
  std::lock_guard lock(posted.mutex);
  EXPECT_EQ(posted.posts, 0);
}

TEST_F(EncryptedUploadTest, AFailedPostDeletesTheUploadsUnlessTheMessageIsJournaled) {
  answer_posts(std::unexpected(ClientError::offline()));
  EXPECT_EQ(error_of(send({file("a.txt", pattern(100)), file("b.txt", pattern(200))})), "network.offline");
  // Two uploads opened and none left live: they were made and then deleted, not refused
  // beforehand.
  EXPECT_EQ(created(), 2u);
  EXPECT_TRUE(live_uploads().empty());

  // Journaled by the post before it failed: the outbox posts it again, so its uploads stay.
  set_encrypted_road_stand_in([](const Uuid&, const e2e::payload::Body*) -> Result<void> {
    set_encrypted_road_stand_in(
        [](const Uuid&, const e2e::payload::Body*) -> Result<void> { return std::unexpected(ClientError::offline()); },
        true);
    return std::unexpected(ClientError::offline());
  });
  EXPECT_EQ(error_of(send({file("c.txt", pattern(300))})), "network.offline");
  // The uploads of the first send were deleted, so the one left is that of c.txt.
  EXPECT_EQ(live_uploads().size(), 1u);
}

TEST_F(EncryptedUploadTest, AJournaledRetryUploadsNothingAndPostsAgain) {
  set_encrypted_road_stand_in(
      [this](const Uuid&, const e2e::payload::Body* body) -> Result<void> {
        std::lock_guard lock(posted.mutex);
        ++posted.posts;
        // Nothing was uploaded in this send, so there are no new file references to hand over.
        EXPECT_EQ(body, nullptr);
        return {};
      },
      true);
  EXPECT_EQ(error_of(send({file("a.txt", pattern(100))})), "ok");
  EXPECT_EQ(created(), 0u);
  std::lock_guard lock(posted.mutex);
  EXPECT_EQ(posted.posts, 1);
}

TEST_F(EncryptedUploadTest, ACancelledSendDeletesWhatItUploaded) {
  // The flag is already set when the send starts, so it must stop before opening an upload.
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  EXPECT_EQ(error_of(send({file("a.txt", pattern(100))}, cancel)), "e2e.cancelled");
  EXPECT_EQ(created(), 0u);
  // Set while the last file uploads: the file is finished, then every upload deleted.
  cancel->store(false);
  // The second file's chunk is answered late, so the flag is set while it uploads.
  fake::HttpFault slow;
  slow.method = "PATCH";
  slow.path = "v1/uploads/*";
  slow.delay = std::chrono::milliseconds(1500);
  service->faults().add(slow);
  service->faults().add(slow);
  // Waits until two uploads have been opened, which means b.txt has begun. The count was zero just
  // above, so both belong to the send below.
  std::thread stopper([&] {
    (void)eventually([&] { return created() >= 2u; }, std::chrono::seconds(10));
    cancel->store(true);
  });
  auto r = send({file("a.txt", pattern(100)), file("b.txt", pattern(kUploadChunkBytes + 5))}, cancel);
  // Joined before the checks, because the thread uses locals of this test by reference and a
  // thread destroyed unjoined ends the process.
  stopper.join();
  EXPECT_EQ(error_of(r), "e2e.cancelled");
  EXPECT_TRUE(live_uploads().empty());
}

TEST_F(EncryptedUploadTest, WrongOffsetsAreAskedAgainAndTheUploadCompletes) {
  service->with_world([](fake::World& w) {
    w.uploads.faults.wrong_offset = 0;
    w.uploads.faults.wrong_offset_times = 2;
    return 0;
  });
  ASSERT_EQ(error_of(send({file("a.bin", pattern(kUploadChunkBytes + 10))})), "ok");
  auto uploads = live_uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].bytes.size(), uploads[0].length);
  std::lock_guard lock(posted.mutex);
  // Equal lengths would not reveal a chunk written at the wrong place; opening the sealed bytes
  // does.
  EXPECT_EQ(open_sealed(uploads[0].bytes, posted.files.at(0)), text(pattern(kUploadChunkBytes + 10)));
}

TEST_F(EncryptedUploadTest, AnOffsetThatNeverMovesGivesUpWithinTheCap) {
  service->with_world([](fake::World& w) {
    w.uploads.faults.wrong_offset = 0;
    // A hundred wrong answers outlast the client's attempts, so the send has to end with an error
    // instead of asking forever, and the upload it began is deleted.
    w.uploads.faults.wrong_offset_times = 100;
    return 0;
  });
  EXPECT_EQ(error_of(send({file("a.bin", pattern(1000))})), "client.protocol");
  EXPECT_TRUE(live_uploads().empty());
}

}  // namespace
}  // namespace murmelo::core::test
