// File sends against the fake service's resumable uploads: a plain send and an album
// uploaded and posted, an upload cut off and resumed, a stalled one timed out and
// retried, offsets answered wrong, and the size and type refusals with their codes.

#include <gtest/gtest.h>

#include "chat/sending/file_send.h"
#include "chat/files/upload_task.h"
#include "realtime/realtime_fixture.h"
#include "chat/sending/upload_marks.h"
#include "chat/sending/send.h"
#include "chat/files/tus.h"
#include "chat/files/limits.h"
#include "chat/files/file_cache.h"
#include "chat/forget/forget.h"
#include "support/temp_dir.h"

#include <fstream>

namespace murmelo::core::test {
namespace {

// Byte i is i * 13 + 5 modulo 256, so the run starts 5, 18, 31 and byte 20 is 265 - 256 = 9. As 13
// is odd, the sequence repeats only every 256 bytes, and a chunk that is lost, doubled or joined a
// few bytes off shows up when the uploaded bytes are compared.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return b;
}

// Gives each test a signed-in ann, a chat with bob and a real core talking to the fake service.
// Sends go through the core, while results are read from two sides: the fake's world for what was
// posted or stored, and the core's chat state for what is still pending.
class UploadTest : public RealtimeFixture {
 protected:
  UploadTest() {
    // A stalled transfer is given up after a second.
    ApiClientSettings settings{"Vy-Desktop/0.5.0"};
    // This must stay well under the 3000 ms delay in AStalledChunkTimesOutAndIsRetried, or the
    // delayed answer would arrive in time and that test would prove nothing.
    settings.read_timeout = std::chrono::seconds(1);
    // The settings go in when the api context is built, so the timeout has to be set before this
    // line, and the context replaced before anything is sent.
    client->session.api = make_api_context(runtime.executor(), *parse_server_address(service.api_url()), settings);
    // With no wait between attempts, the tests that provoke several retries finish inside their
    // polling time.
    core->config.upload_retry_delay = std::chrono::seconds(0);
    sign_in(ann, "ann");
    chat_text = chat_of({bob}, ann);
    chat = *Uuid::parse(chat_text);
    with_state([&](ChatState& s) {
      s.own_user_id = ann_id;
      return 0;
    });
  }
  // Goes through the same preparation as a real send, so name, size and duration must pass the
  // core's current limits. Tests that expect a refusal call prepare_staged_file themselves and
  // look at its error.
  OutgoingFile file(std::string name, std::size_t size, bool voice = false, std::optional<std::int32_t> ms = {}) {
    auto prepared = prepare_staged_file(upload_limits_of(core->chat_parts()), name,
                                        StagedSource::bytes(pattern(size)), voice, ms);
    EXPECT_TRUE(prepared.has_value());
    return *prepared;
  }
  // Success means only that the send was accepted. Uploading and posting go on after this returns,
  // which is why callers then poll with eventually().
  Result<void> send(const Uuid& client, std::vector<OutgoingFile> files, std::string caption = "") {
    return run(start_file_send(core->chat_parts(), ChatId::of(chat), MessageId::of(client), std::move(caption), {},
                               std::move(files)));
  }
  // Returns a copy of the state, taken inside with_state, so nothing points into the chat state
  // afterwards. nullopt means that no pending entry has this id, as after a discard; a failed send
  // keeps its entry, and its error code can be read from there.
  std::optional<PendingState> state_of(const Uuid& client) {
    return with_state([&](ChatState& s) -> std::optional<PendingState> {
      for (const auto& p : s.pending)
        if (p.client_msg_id == client) return p.state;
      return std::nullopt;
    });
  }
  // Asks the service and not the core, so it turns true only once the message is really in the
  // conversation.
  bool posted(const Uuid& client) {
    return service->with_world([&](fake::World& w) {
      for (const auto& m : w.conversations.at(chat_text).messages)
        if (m.client_msg_id == client.to_string()) return true;
      return false;
    });
  }
  // The bytes the service holds for every upload, in creation order of their ids.
  std::vector<std::string> uploaded_bytes() {
    return service->with_world([&](fake::World& w) {
      std::vector<std::string> out;
      // A cancelled upload stays in the fake's map with its deleted flag set, so it has to be
      // skipped here; an empty result can therefore mean that everything was cancelled.
      for (const auto& [id, u] : w.uploads.uploads)
        if (!u.deleted) out.push_back(u.bytes);
      return out;
    });
  }
  // The prefix covers both the creating POST to v1/uploads/ and the requests to a single upload
  // below it. Reads of v1/files/limits are not counted.
  std::size_t requests(const std::string& method) {
    std::size_t n = 0;
    for (const auto& r : service->requests())
      if (r.method == method && r.path.starts_with("v1/uploads")) ++n;
    return n;
  }
  // Answers the next request to `path` only after `delay` (handled meanwhile as usual).
  static fake::HttpFault delayed(std::string method, std::string path, std::chrono::milliseconds delay) {
    fake::HttpFault f;
    f.method = std::move(method);
    f.path = std::move(path);
    f.delay = delay;
    return f;
  }
  static std::string as_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

  // The same chat id in two forms: the text is the key into the fake's conversations, the Uuid is
  // what the core's calls take.
  std::string chat_text;
  Uuid chat;
};

TEST_F(UploadTest, AFileIsUploadedInChunksAndPosted) {
  // One full chunk and a short one of 1000 bytes, which is where the two PATCH requests expected
  // below come from.
  const std::size_t size = kUploadChunkBytes + 1000;  // two chunks
  ASSERT_TRUE(send(id_of(1, 1), {file("report.pdf", size)}, "the report"));
  ASSERT_TRUE(eventually([&] { return posted(id_of(1, 1)); }));
  auto bytes = uploaded_bytes();
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0], as_text(pattern(size)));
  EXPECT_EQ(requests("PATCH"), 2u);
  // Progress events are throttled, so intermediate ones may be missing, but the last must report
  // the full size or a progress bar would stop short. The counts must also never step back.
  auto progress = sink->of<events::UploadProgress>();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().sent_bytes, size);
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].sent_bytes, progress[i - 1].sent_bytes);
  auto message = service->with_world([&](fake::World& w) { return w.conversations.at(chat_text).messages.back(); });
  EXPECT_EQ(message.kind, "file");
  EXPECT_EQ(message.parts.at("attachment").as_object().at("filename").as_string(), "report.pdf");
  EXPECT_EQ(message.parts.at("attachment").as_object().at("content_type").as_string(), "application/pdf");
}

// A sent file's kept copy counts against the cache's budget: the least recently used
// file goes, the copy just kept stays.
TEST_F(UploadTest, AKeptSentFilePrunesTheCache) {
  vy::testing::TempDir dir;
  // The budget holds one of the two 100000-byte files but not both: 200000 is over 150000, and
  // dropping one gets back under it.
  core->files->cache = FileCache{dir.path(), 150000};
  const Uuid old_id = id_of(9, 9);
  // A true result here stands for an error, hence ASSERT_FALSE. The directory must exist before
  // the old file is written into it by hand.
  ASSERT_FALSE(ensure_cache_dir_now(*core->files->cache, ann_id));
  const auto old_path = cached_file_path(dir.path(), ann_id, old_id);
  std::ofstream(old_path, std::ios::binary) << std::string(100000, 'o');
  // Backdating by a day makes this file clearly the least recently used; without it both files
  // would have almost the same time and the choice between them would be unsure.
  std::filesystem::last_write_time(old_path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));

  ASSERT_TRUE(send(id_of(1, 7), {file("photo.jpg", 100000)}));
  ASSERT_TRUE(eventually([&] { return posted(id_of(1, 7)); }));
  // Pruning can come after the message is posted, so the removal event is awaited before the disk
  // is looked at.
  ASSERT_TRUE(eventually([&] {
    for (const auto& e : sink->of<events::Cached>())
      if (!e.cached) return true;
    return false;
  })) << "nothing was pruned";
  // The kept copy is filed under the attachment id from the service, not the client's message id,
  // so the id is read back from the posted message.
  const auto kept = service->with_world([&](fake::World& w) {
    for (const auto& m : w.conversations.at(chat_text).messages)
      if (m.client_msg_id == id_of(1, 7).to_string()) return std::string(m.parts.at("attachment").at("id").as_string());
    return std::string();
  });
  ASSERT_FALSE(kept.empty());
  EXPECT_FALSE(std::filesystem::exists(old_path));
  EXPECT_TRUE(std::filesystem::exists(cached_file_path(dir.path(), ann_id, *Uuid::parse(kept))));
  std::vector<Uuid> removed;
  for (const auto& e : sink->of<events::Cached>())
    if (!e.cached) removed.insert(removed.end(), e.attachment_ids.begin(), e.attachment_ids.end());
  // Exactly one id: the new copy must not be reported as removed, nor the old one twice.
  EXPECT_EQ(removed, std::vector<Uuid>{old_id});
}

// Several files go out as one message with an "attachments" array, where a single file uses
// "attachment". The third file is one byte long, so its size at index 2 shows that the order was
// kept.
TEST_F(UploadTest, AnAlbumNamesEveryUploadInOrder) {
  ASSERT_TRUE(send(id_of(1, 2), {file("a.png", 3000), file("b.png", 5000), file("c.jpg", 1)}));
  ASSERT_TRUE(eventually([&] { return posted(id_of(1, 2)); }));
  auto message = service->with_world([&](fake::World& w) { return w.conversations.at(chat_text).messages.back(); });
  const auto& list = message.parts.at("attachments").as_array();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].as_object().at("filename").as_string(), "a.png");
  EXPECT_EQ(list[2].as_object().at("size_bytes").as_int64(), 1);
}

TEST_F(UploadTest, AVoiceNoteCarriesItsDuration) {
  // The name is left empty on purpose: a voice note then gets the name voice.m4a, and its content
  // type goes with that name.
  ASSERT_TRUE(send(id_of(1, 3), {file("", 2000, true, 1500)}));
  ASSERT_TRUE(eventually([&] { return posted(id_of(1, 3)); }));
  auto meta = service->with_world([&](fake::World& w) { return w.uploads.uploads.begin()->second.metadata; });
  EXPECT_EQ(meta["filename"], "voice.m4a");
  EXPECT_EQ(meta["filetype"], "audio/mp4");
  EXPECT_EQ(meta["kind"], "voice");
  EXPECT_EQ(meta["duration_ms"], "1500");
}

TEST_F(UploadTest, ACutOffChunkIsResumedFromTheServiceOffset) {
  service->with_world([](fake::World& w) {
    // The fault breaks the transfer after 100000 of the 600000 bytes. Resuming from anything but
    // the service's own offset would repeat or skip bytes, which the comparison with the pattern
    // below would catch.
    w.uploads.faults.cut_after = 100000;
    return 0;
  });
  const std::size_t size = 600000;
  ASSERT_TRUE(send(id_of(2, 1), {file("big.bin", size)}));
  ASSERT_TRUE(eventually([&] { return posted(id_of(2, 1)); }, std::chrono::seconds(5)))
      << (state_of(id_of(2, 1)) ? state_of(id_of(2, 1))->code : "gone") << " " << requests("PATCH") << " "
      << requests("HEAD");
  auto bytes = uploaded_bytes();
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0], as_text(pattern(size)));
  EXPECT_EQ(requests("POST"), 1u);   // the same upload, resumed
  EXPECT_GE(requests("HEAD"), 1u);   // asked where it stood
}

// Both halves send a 5000-byte file and differ in how often the service gives a wrong offset:
// three times is tolerated, a fourth in a row ends the send.
TEST_F(UploadTest, WrongOffsetsAreConflictsWithinTheCap) {
  // Three answers of an offset that does not move: resynchronised each time, then done.
  service->with_world([](fake::World& w) {
    w.uploads.faults.wrong_offset = 0;
    w.uploads.faults.wrong_offset_times = 3;
    return 0;
  });
  ASSERT_TRUE(send(id_of(3, 1), {file("a.txt", 5000)}));
  ASSERT_TRUE(eventually([&] { return posted(id_of(3, 1)); }));

  // An offset past the file's end is never taken as done; four in a row fail the file.
  service->with_world([](fake::World& w) {
    // 999999 lies far past the 5000 bytes of the file, and 100 repeats outlast the cap, so the
    // send cannot recover by chance.
    w.uploads.faults.wrong_offset = 999999;
    w.uploads.faults.wrong_offset_times = 100;
    return 0;
  });
  ASSERT_TRUE(send(id_of(3, 2), {file("b.txt", 5000)}));
  ASSERT_TRUE(eventually([&] { return state_of(id_of(3, 2)) && state_of(id_of(3, 2))->kind == PendingState::Kind::failed; }));
  EXPECT_EQ(state_of(id_of(3, 2))->code, "client.protocol");
  EXPECT_FALSE(posted(id_of(3, 2)));
  // The incomplete upload is cancelled on the service.
  EXPECT_TRUE(eventually([&] { return requests("DELETE") == 1; }));
}

TEST_F(UploadTest, TheServiceRefusalsFailTheSendWithTheirCodes) {
  // The service's limit drops to 4000 while the core still holds its earlier limits. That lets
  // file() accept 5000 bytes, so the refusal comes from the service and not from the core's own
  // check.
  service->set_limits([] {
    fake::UploadLimits l;
    l.max_file_bytes = 4000;
    return l;
  }());
  ASSERT_TRUE(send(id_of(4, 1), {file("big.bin", 5000)}));
  ASSERT_TRUE(eventually([&] { return state_of(id_of(4, 1)) && state_of(id_of(4, 1))->kind == PendingState::Kind::failed; }));
  EXPECT_EQ(state_of(id_of(4, 1))->code, "file.too_large");
  // A size refusal refreshes the limits from the service and tells the UI.
  EXPECT_TRUE(eventually([&] { return core->upload_limits.snapshot().max_file_bytes == 4000; }));
  EXPECT_TRUE(eventually([&] { return !sink->of<events::Limits>().empty(); }));

  // The core's own check refuses a blocked type before anything is pending.
  auto blocked = prepare_staged_file(upload_limits_of(core->chat_parts()), "setup.EXE",
                                     StagedSource::bytes(pattern(10)), false, std::nullopt);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(client_error_code(blocked.error()), "file.type_blocked");
  // Depends on the refreshed limit awaited above: 4001 is one byte over 4000 and is now refused
  // locally, with the same code the service gave.
  auto oversize = prepare_staged_file(upload_limits_of(core->chat_parts()), "x.bin",
                                      StagedSource::bytes(pattern(4001)), false, std::nullopt);
  ASSERT_FALSE(oversize.has_value());
  EXPECT_EQ(client_error_code(oversize.error()), "file.too_large");
}

TEST_F(UploadTest, AStalledChunkTimesOutAndIsRetried) {
  // The answer comes after 3000 ms but the client gives up after 1000. The service still handles
  // the request meanwhile, so the retry may find bytes already stored; the final comparison shows
  // that none were stored twice.
  service->faults().add(delayed("PATCH", "v1/uploads/*", std::chrono::milliseconds(3000)));
  ASSERT_TRUE(send(id_of(5, 1), {file("slow.bin", 3000)}));
  ASSERT_TRUE(eventually([&] { return posted(id_of(5, 1)); }, std::chrono::seconds(60)));
  EXPECT_EQ(uploaded_bytes().at(0), as_text(pattern(3000)));
}

TEST_F(UploadTest, AChecksFailureLeavesNothingPendingAndADuplicateIsRefused) {
  // 999 ms is too short for a voice note, while the 1500 ms used in AVoiceNoteCarriesItsDuration
  // passes. The upper edge is exact: 900000 is accepted and 900001 refused.
  auto bad_voice = prepare_staged_file(upload_limits_of(core->chat_parts()), "v.ogg",
                                       StagedSource::bytes(pattern(10)), true, 999);
  ASSERT_FALSE(bad_voice.has_value());
  EXPECT_EQ(client_error_code(bad_voice.error()), "voice.duration_invalid");
  EXPECT_TRUE(prepare_staged_file(upload_limits_of(core->chat_parts()), "v.ogg", StagedSource::bytes(pattern(10)),
                                  true, 900000).has_value());
  EXPECT_FALSE(prepare_staged_file(upload_limits_of(core->chat_parts()), "v.ogg", StagedSource::bytes(pattern(10)),
                                   true, 900001).has_value());

  // Holding back the answer to the creating POST keeps the first send pending while the second
  // arrives. The second carries another file, so it is refused for its message id alone.
  service->faults().add(delayed("POST", "v1/uploads/", std::chrono::milliseconds(1500)));
  ASSERT_TRUE(send(id_of(6, 1), {file("a.txt", 10)}));
  auto again = send(id_of(6, 1), {file("b.txt", 10)});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), ClientError::wrong_state());
  ASSERT_TRUE(eventually([&] { return posted(id_of(6, 1)); }));
}

TEST_F(UploadTest, TheLimitsAreReadFromTheServiceAndKeptOnFailures) {
  fake::UploadLimits l;
  l.max_file_bytes = 1234;
  l.blocked_extensions = {"EXE", ".Bat"};
  service->set_limits(l);
  // A cell of its own, apart from the core's, so that only the refreshes made here can change it.
  UploadLimitsCell cell;
  run(refresh_upload_limits(client->session, cell));
  EXPECT_EQ(cell.snapshot().max_file_bytes, 1234u);
  // Extensions are normalised when read: lower case, no leading dot, sorted. "EXE" and ".Bat"
  // become "bat" and "exe".
  EXPECT_EQ(cell.snapshot().blocked_extensions, (std::vector<std::string>{"bat", "exe"}));

  for (unsigned status : {404u, 500u}) {
    service->faults().add(fault("GET", "v1/files/limits", status, "server.error"));
    // The service now offers 99, so a refresh that stored limits despite the error would show 99
    // instead of 1234.
    l.max_file_bytes = 99;
    service->set_limits(l);
    run(refresh_upload_limits(client->session, cell));
    EXPECT_EQ(cell.snapshot().max_file_bytes, 1234u) << status;
  }
  fake::HttpFault unreadable;
  unreadable.path = "v1/files/limits";
  // One negative value makes the whole answer unusable, and the limits read earlier stay in place.
  unreadable.raw_body = R"({"max_voice_ms":-1})";
  service->faults().add(unreadable);
  run(refresh_upload_limits(client->session, cell));
  EXPECT_EQ(cell.snapshot().max_file_bytes, 1234u);

  sign_out();
  // Counted after sign_out, so that requests made by signing out itself do not matter. Without a
  // session the refresh must send nothing.
  const auto before = service->requests().size();
  run(refresh_upload_limits(client->session, cell));
  EXPECT_EQ(service->requests().size(), before);
}

TEST_F(UploadTest, ADiscardedSendStopsAndCancelsItsUpload) {
  service->faults().add(delayed("PATCH", "v1/uploads/*", std::chrono::milliseconds(1500)));
  ASSERT_TRUE(send(id_of(7, 1), {file("a.txt", 100)}));
  // Waiting for the PATCH makes sure the upload already exists on the service; discarded any
  // earlier, there might be nothing to cancel and no DELETE to see.
  ASSERT_TRUE(eventually([&] { return requests("PATCH") == 1; }));
  run(discard_pending(core->chat_parts(), MessageId::of(id_of(7, 1))));
  EXPECT_FALSE(state_of(id_of(7, 1)).has_value());
  // The batch must be gone as soon as discard_pending has finished, so this is checked without
  // polling. The DELETE may follow later and is polled for.
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.upload_batches.empty(); }));
  EXPECT_TRUE(eventually([&] { return requests("DELETE") == 1; }));
  // Something that must not happen cannot be polled for, so the test sleeps past the 1500 ms delay
  // and then checks that the late chunk answer did not lead to a post.
  std::this_thread::sleep_for(std::chrono::milliseconds(1700));
  EXPECT_FALSE(posted(id_of(7, 1)));
}

// Forgetting the chat takes its unsent files off the service too: nothing would ever
// send or cancel them afterwards.
TEST_F(UploadTest, AForgottenChatCancelsTheUploadsOfItsUnsentFiles) {
  service->faults().add(delayed("PATCH", "v1/uploads/*", std::chrono::milliseconds(1500)));
  ASSERT_TRUE(send(id_of(7, 2), {file("a.txt", 100)}));
  ASSERT_TRUE(eventually([&] { return requests("PATCH") == 1; }));
  run(forget_conversation(core->chat_parts(), chat));
  EXPECT_FALSE(state_of(id_of(7, 2)).has_value());
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.upload_batches.empty(); }));
  EXPECT_TRUE(eventually([&] { return requests("DELETE") == 1; }));
  // Goes further than the DELETE count: the fake must have marked the upload as deleted, not just
  // received the request.
  EXPECT_TRUE(eventually([&] { return uploaded_bytes().empty(); }));
}

// Ticks are at least 100 ms apart, measured from the last one that was due. The refused tick at 99
// ms does not restart the wait, so 100 ms passes. The flag set to true lets a tick through after 1
// ms, and a time before the last tick is simply not due.
TEST(UploadRules, ProgressThrottle) {
  ProgressThrottle t;
  auto now = std::chrono::steady_clock::now();
  EXPECT_TRUE(progress_tick_due(t, false, now));
  EXPECT_FALSE(progress_tick_due(t, false, now + std::chrono::milliseconds(99)));
  EXPECT_TRUE(progress_tick_due(t, false, now + std::chrono::milliseconds(100)));
  EXPECT_TRUE(progress_tick_due(t, true, now + std::chrono::milliseconds(101)));
  EXPECT_FALSE(progress_tick_due(t, false, now));  // the clock went back
}

TEST(UploadRules, TransferAnswers) {
  // Feeds hand-made responses straight into check_transfer_response; no service or session takes
  // part.
  auto answer = [](unsigned status, std::string body = {}, std::vector<std::pair<std::string, std::string>> h = {}) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(h);
    return check_transfer_response(std::move(r));
  };
  EXPECT_TRUE(answer(204).has_value());
  // The wait is 5 seconds when the header is missing or is not a number, as with a date. A zero is
  // kept, and 120 is cut to 60 so that the service cannot park an upload for long.
  EXPECT_EQ(answer(429).error(), TransferError{TransferError::RetryAfter{5}});
  EXPECT_EQ(answer(429, {}, {{"retry-after", "0"}}).error(), TransferError{TransferError::RetryAfter{0}});
  EXPECT_EQ(answer(429, {}, {{"retry-after", "120"}}).error(), TransferError{TransferError::RetryAfter{60}});
  EXPECT_EQ(answer(429, {}, {{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}}).error(),
            TransferError{TransferError::RetryAfter{5}});
  // With an empty body the status alone decides. With a problem record its code counts more:
  // file.not_found means a lost upload even under status 400.
  EXPECT_TRUE(answer(404).error().is<TransferError::UploadGone>());
  EXPECT_TRUE(answer(409).error().is<TransferError::OffsetConflict>());
  EXPECT_TRUE(answer(460).error().is<TransferError::OffsetConflict>());
  EXPECT_TRUE(answer(400, R"({"status":404,"code":"file.not_found"})").error().is<TransferError::UploadGone>());
  // A problem record with another code is an ordinary server error, not a lost upload.
  EXPECT_EQ(*answer(404, R"({"status":404,"code":"x.y"})").error().api(), ClientError::server("x.y", std::nullopt, 404));
  EXPECT_EQ(*answer(409, R"({"status":409,"code":"x.y"})").error().api(), ClientError::server("x.y", std::nullopt, 409));
  EXPECT_EQ(client_error_code(*answer(413).error().api()), "file.over_ceiling");
  EXPECT_EQ(client_error_code(*answer(503).error().api()), "network.server_unavailable");
  EXPECT_EQ(client_error_code(*answer(500).error().api()), "server.error");
  EXPECT_EQ(client_error_code(*answer(401).error().api()), "auth.unauthenticated");
  EXPECT_EQ(client_error_code(*answer(418).error().api()), "server.unexpected");

  HttpResponse r;
  r.headers = {{"upload-offset", "+12"}};
  EXPECT_EQ(read_upload_offset(r), 12u);
  // One leading plus is accepted, as above, but blanks, a bare sign, a negative number, trailing
  // letters and a value beyond 64 bits are not. Each gives no offset at all rather than a partly
  // read one.
  for (const char* bad : {" 12", "", "+", "-1", "12a", "99999999999999999999999"}) {
    r.headers = {{"upload-offset", bad}};
    EXPECT_FALSE(read_upload_offset(r).has_value()) << bad;
  }
}

TEST(UploadRules, UploadAddressesStayOnTheServer) {
  // The base has a path of its own, /api/, which accepted addresses must keep. A bare id is placed
  // under the uploads path, and a path from the root is completed with the host.
  const Url base = *parse_server_address("https://chat.example.com/api/");
  const std::string id = "0b9f6d0c-0d7e-4a4e-9a43-3c8f2f1e2a10";
  EXPECT_EQ(check_upload_address(base, id), "https://chat.example.com/api/v1/uploads/" + id);
  EXPECT_EQ(check_upload_address(base, "/api/v1/uploads/" + id), "https://chat.example.com/api/v1/uploads/" + id);
  // 443 is the default port of https, so naming it still means the same server; 8443 in the list
  // below does not.
  EXPECT_TRUE(check_upload_address(base, "https://chat.example.com:443/api/v1/uploads/" + id).has_value());
  // In turn: the /api prefix missing, another host, another port, a query, a user name, a further
  // path segment, and an empty address.
  for (std::string bad : {"/v1/uploads/" + id, "https://other.example.com/api/v1/uploads/" + id,
                          "https://chat.example.com:8443/api/v1/uploads/" + id, id + "?x=1",
                          "https://me@chat.example.com/api/v1/uploads/" + id, id + "/more", std::string("")}) {
    auto r = check_upload_address(base, bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error(), ClientError::protocol("upload address is not on the server")) << bad;
  }
  // Whatever follows the id after a plus sign is ignored; a last segment that is no id gives
  // nullopt.
  EXPECT_EQ(attachment_id_from_upload_url("https://h/v1/uploads/" + id + "+extra"), Uuid::parse(id));
  EXPECT_EQ(attachment_id_from_upload_url("https://h/v1/uploads/nope"), std::nullopt);

  // The values are base64, as tus asks for in its metadata, so the space in the file name cannot
  // be mistaken for a separator. An empty type keeps its key, followed by a space and no value.
  UploadMeta meta{"a b.txt", "", 1500, 10, true, true};
  EXPECT_EQ(upload_metadata(meta), "filename YSBiLnR4dA==,filetype ,kind dm9pY2U=,duration_ms MTUwMA==,encrypted MQ==");
}

}  // namespace
}  // namespace murmelo::core::test
