// Attachment downloads against the fake service: the download and its events, the
// cache hit, one transfer for many fetches, cut-offs, wrong lengths and digests, the
// record's status, cancelling, pruning beside a running download, saving under
// hostile names, the cached-file query and the encrypted fetch.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <boost/asio/steady_timer.hpp>

#include <csignal>
#include <fstream>
#include <thread>
#include <sstream>

#include "chat_fixture.h"
#include "chat/files/download.h"
#include "files/user_umask.h"
#include "chat/files/encrypted_fetch.h"
#include "chat/files/inline_file.h"
#include "fake_service/state.h"
#include "chat/forget/forget.h"
#include "seal.h"
#include "support/temp_dir.h"

namespace murmelo::core::test {
namespace {

namespace fs = std::filesystem;

std::string hex_sha256(std::string_view bytes) {
  unsigned char d[32];
  unsigned n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

std::string read_all(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p, std::ios::binary).rdbuf();
  return s.str();
}

// Fetches into *out (a coroutine of its own: a lambda's captures would not outlive a spawn).
Task<void> fetch_into(FileParts files, Uuid id, std::string* out) {
  auto r = co_await fetch_attachment_file(std::move(files), id);
  *out = r ? "ok" : client_error_code(r.error());
}

class FetchTest : public ChatFixture {
 protected:
  vy::testing::TempDir tmp;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  std::shared_ptr<FileStore> store = make_file_store(tmp.path());
  std::string chat = conversation();

  FetchTest() { store->progress_interval = std::chrono::milliseconds(0); }

  FileParts files() {
    ChatParts p = parts();
    p.files_dir = tmp.path();
    p.owner = alive;
    return FileParts{p, store};
  }
  // A ready attachment of `bytes` in the chat; `size` overrides the record's size.
  Uuid seed(std::uint32_t n, const std::string& bytes, std::optional<std::int64_t> size = std::nullopt,
            std::string status = "ready", std::optional<std::string> sha = std::nullopt, std::string conv = {}) {
    const Uuid id = id_of(0xa0, n);
    fake::Attachment a;
    a.id = id.to_string();
    a.filename = "report.pdf";
    a.content_type = "application/pdf";
    a.size_bytes = size.value_or(static_cast<std::int64_t>(bytes.size()));
    a.status = std::move(status);
    a.sha256 = sha ? *sha : hex_sha256(bytes);
    a.created_at = "2024-05-01T10:00:00Z";
    service->with_world([&](fake::World& w) { fake::seed_download(w, a, conv.empty() ? chat : conv, bytes); return 0; });
    return id;
  }
  Result<fs::path> fetch(const Uuid& id) { return run(fetch_attachment_file(files(), id)); }
  fs::path cached(const Uuid& id) { return cached_file_path(tmp.path(), ann_id, id); }
  // What the local history says of an encrypted file uploaded as `upload`.
  static EncryptedFileRef ref_of(const Uuid& upload, std::string name, const FileKey& key, const std::string& plain) {
    EncryptedFileRef ref;
    ref.upload = upload;
    ref.name = std::move(name);
    ref.key = key;
    ref.sha256 = sha256_of(plain);
    ref.size = plain.size();
    return ref;
  }
  static std::string code(const Result<fs::path>& r) { return r ? "ok" : client_error_code(r.error()); }
  int served(const Uuid& id) {
    return service->with_world([&](fake::World& w) { return w.downloads.files.at(id.to_string()).served; });
  }
  void cut_next(const Uuid& id, std::size_t after, int times = 1) {
    service->with_world([&](fake::World& w) {
      auto& f = w.downloads.files.at(id.to_string());
      f.cut_after = after;
      f.cut_times = times;
      return 0;
    });
  }
  void delay_files(std::chrono::milliseconds d) {
    fake::HttpFault f;
    f.method = "GET";
    f.path = "v1/files/*";
    f.delay = d;
    service->faults().add(f);
  }
};

TEST_F(FetchTest, DownloadsIntoTheCacheReportsProgressAndThenHits) {
  const std::string bytes(300000, 'q');
  const Uuid id = seed(1, bytes);
  auto path = fetch(id);
  ASSERT_TRUE(path) << code(path);
  EXPECT_EQ(*path, cached(id));
  EXPECT_EQ(read_all(*path), bytes);
  EXPECT_FALSE(fs::exists(cached_file_part_path(tmp.path(), ann_id, id)));
  auto progress = sink.of<events::DownloadProgress>();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().received_bytes, bytes.size());
  EXPECT_EQ(progress.back().total_bytes, std::optional<std::uint64_t>(bytes.size()));
  auto cached_events = sink.of<events::Cached>();
  ASSERT_EQ(cached_events.size(), 1u);
  EXPECT_EQ(cached_events[0].attachment_ids, std::vector<Uuid>{id});
  EXPECT_TRUE(cached_events[0].cached);

  // A second fetch asks for the record again but finds the file.
  ASSERT_TRUE(fetch(id));
  EXPECT_EQ(served(id), 1);
  EXPECT_EQ(requests_to("v1/attachments/" + id.to_string()).size(), 2u);
  EXPECT_EQ(sink.of<events::Cached>().size(), 2u);
}

TEST_F(FetchTest, ManyFetchesShareOneTransfer) {
  const Uuid id = seed(2, std::string(100000, 'z'));
  delay_files(std::chrono::milliseconds(300));
  auto both = run([&]() -> Task<std::pair<std::string, std::string>> {
    auto ex = co_await boost::asio::this_coro::executor;
    std::string a, b;
    auto t1 = spawn(ex, fetch_into(files(), id, &a));
    auto t2 = spawn(ex, fetch_into(files(), id, &b));
    co_await t1.wait();
    co_await t2.wait();
    co_return std::make_pair(a, b);
  }());
  EXPECT_EQ(both.first, "ok");
  EXPECT_EQ(both.second, "ok");
  EXPECT_EQ(served(id), 1);
}

TEST_F(FetchTest, CutOffAndWrongAnswersLeaveNoFileAndAFreshFetchStartsOver) {
  const std::string bytes(200000, 'c');
  const Uuid id = seed(3, bytes);
  cut_next(id, 70000);
  auto cut = fetch(id);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(code(cut).starts_with("network.")) << code(cut);
  EXPECT_FALSE(fs::exists(cached_file_part_path(tmp.path(), ann_id, id)));
  EXPECT_FALSE(fs::exists(cached(id)));
  ASSERT_TRUE(fetch(id));  // the next fetch downloads from the first byte
  EXPECT_EQ(read_all(cached(id)), bytes);

  // A complete answer of another length than the record's, or another digest.
  struct Case {
    const char* name;
    std::uint32_t n;
    std::string bytes;
    std::optional<std::int64_t> size;
    std::optional<std::string> sha;
  };
  const Case cases[] = {
      {"shorter than the record", 4, "abc", 4, std::nullopt},
      {"longer than the record", 5, "abcde", 4, std::nullopt},
      {"negative size", 6, "abc", -1, std::nullopt},
      {"other digest", 7, "abcd", std::nullopt, hex_sha256("abce")},
  };
  for (const auto& c : cases) {
    const Uuid bad = seed(c.n, c.bytes, c.size, "ready", c.sha);
    EXPECT_EQ(code(fetch(bad)), "file.corrupt") << c.name;
    EXPECT_FALSE(fs::exists(cached(bad))) << c.name;
    EXPECT_FALSE(fs::exists(cached_file_part_path(tmp.path(), ann_id, bad))) << c.name;
  }
  // Capital hexadecimal digits are the same digest.
  std::string upper = hex_sha256("abcd");
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(code(fetch(seed(8, "abcd", std::nullopt, "ready", upper))), "ok");
}

TEST_F(FetchTest, TheRecordsStatusDecidesBeforeAnyDownload) {
  const std::pair<const char*, const char*> cases[] = {
      {"uploading", "file.not_ready"}, {"scanning", "file.not_ready"}, {"infected", "file.blocked"},
      {"rejected", "file.rejected"},   {"deleted", "file.not_found"},
  };
  std::uint32_t n = 10;
  for (const auto& [status, want] : cases) {
    const Uuid id = seed(n++, "data", std::nullopt, status);
    EXPECT_EQ(code(fetch(id)), want) << status;
    EXPECT_EQ(served(id), 0) << status;
  }
  // A chat the caller is not in: the service knows no such file for her.
  fake::NewConversation other;
  other.title = "Other";
  other.created_by = bob;
  const std::string theirs = service->add_conversation(other);
  EXPECT_EQ(code(fetch(seed(20, "data", std::nullopt, "ready", std::nullopt, theirs))), "file.not_found");
}

TEST_F(FetchTest, CancellingEndsEveryWaiterAndTheNextFetchStartsAgain) {
  const Uuid id = seed(30, std::string(1000, 'k'));
  delay_files(std::chrono::milliseconds(1500));
  auto answer = run([&]() -> Task<std::string> {
    auto ex = co_await boost::asio::this_coro::executor;
    std::string a;
    auto t = spawn(ex, fetch_into(files(), id, &a));
    boost::asio::steady_timer timer(ex, std::chrono::milliseconds(300));
    co_await timer.async_wait(boost::asio::use_awaitable);
    cancel_download(*store, id);
    co_await t.wait();
    co_return a;
  }());
  EXPECT_EQ(answer, "download.cancelled");
  EXPECT_TRUE(store->active_downloads().empty());
  ASSERT_TRUE(fetch(id));
}

TEST_F(FetchTest, PruningKeepsThePartOfARunningDownload) {
  store->cache->max_bytes = 150000;
  const Uuid slow = seed(40, std::string(100000, 's'));
  const Uuid quick = seed(41, std::string(100000, 'f'));
  fake::HttpFault f;
  f.method = "GET";
  f.path = "v1/files/" + slow.to_string();
  f.delay = std::chrono::milliseconds(800);
  service->faults().add(f);
  auto codes = run([&]() -> Task<std::pair<std::string, std::string>> {
    auto ex = co_await boost::asio::this_coro::executor;
    std::string a, b;
    auto t1 = spawn(ex, fetch_into(files(), slow, &a));
    boost::asio::steady_timer timer(ex, std::chrono::milliseconds(200));
    co_await timer.async_wait(boost::asio::use_awaitable);
    b = code(co_await fetch_attachment_file(files(), quick));
    // The quick one has pruned with the slow one running: its partial file is still there.
    EXPECT_TRUE(fs::exists(cached_file_part_path(tmp.path(), ann_id, slow)));
    co_await t1.wait();
    co_return std::make_pair(a, b);
  }());
  EXPECT_EQ(codes.first, "ok");
  EXPECT_EQ(codes.second, "ok");
  // The slow one finished last and pushed the older file out.
  EXPECT_TRUE(fs::exists(cached(slow)));
  EXPECT_FALSE(fs::exists(cached(quick)));
  auto evicted = sink.of<events::Cached>();
  ASSERT_FALSE(evicted.empty());
  EXPECT_FALSE(evicted.back().cached);
  EXPECT_EQ(evicted.back().attachment_ids, std::vector<Uuid>{quick});
}

TEST_F(FetchTest, SavesUnderTheChosenNameThroughAHiddenTemporaryFile) {
  const Uuid id = seed(50, "saved bytes");
  const fs::path out = tmp / "out";
  fs::create_directories(out);
  for (std::string hostile : {"../../evil.sh", "a/b\\c:d?.txt", "\u202Egnp.exe", "..", "CON"}) {
    const fs::path dest = out / default_save_name(hostile);
    EXPECT_EQ(dest.parent_path(), out) << hostile;
    ASSERT_TRUE(run(save_attachment_file(files(), id, dest))) << hostile;
    EXPECT_EQ(read_all(dest), "saved bytes");
  }
  for (const auto& e : fs::directory_iterator(out)) EXPECT_FALSE(e.path().filename().string().ends_with(".vy-download"));
  // A folder that cannot be written: the copy fails and leaves nothing.
  auto r = run(save_attachment_file(files(), id, tmp / "missing" / "x.txt"));
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "file.disk_full_or_locked");
  EXPECT_EQ(client_error_code(run(save_attachment_file(files(), id, out / "")).error()), "file.no_access");
}

// The program runs under a private umask; a file saved where the user chose is theirs
// and takes the mode their own umask gives.
TEST_F(FetchTest, ASavedFileTakesTheUsersUmaskNotTheProgramsPrivateOne) {
  const mode_t before = ::umask(0022);
  murmelo::files::enter_private_umask();
  const Uuid id = seed(51, "saved bytes");
  const fs::path dest = tmp / "saved.txt";
  ASSERT_TRUE(run(save_attachment_file(files(), id, dest)));
  EXPECT_EQ(fs::status(dest).permissions(), fs::perms(0644));
  ::umask(before);
}

TEST_F(FetchTest, CachedQueryCountsOnlyCompleteFilesAndAsksNothing) {
  const Uuid have = seed(60, "x");
  ASSERT_TRUE(fetch(have));
  const Uuid partial = id_of(0xa0, 61);
  std::ofstream(cached_file_part_path(tmp.path(), ann_id, partial)) << "p";
  service->clear_requests();
  auto found = run(files_cached(files(), {partial, have, have}));
  EXPECT_EQ(found, (std::vector<Uuid>{have, have}));
  EXPECT_TRUE(service->requests().empty());
  EXPECT_TRUE(run(files_cached(files(), {})).empty());
}

TEST_F(FetchTest, AnEncryptedAttachmentNeverAsksForThePlainRecord) {
  const Uuid id = seed(70, "plain");
  {
    std::lock_guard lock(outlet_parts.attachments.mutex);
    outlet_parts.attachments.entries[id] = AttachmentPlace{id_of(0xe0, 1), 0};
  }
  EXPECT_EQ(code(fetch(id)), "client.wrong_state");  // no account history open here
  EXPECT_TRUE(requests_to("v1/attachments/" + id.to_string()).empty());
}

TEST_F(FetchTest, EncryptedFetchDecryptsAndRefusesATamperedBlob) {
  FileKey key{};
  key[0] = 9;
  const std::string plain(150000, 'e');
  const std::string blob = seal(key, plain);
  const Uuid id = seed(80, blob);
  const fs::path dir = tmp / "e2e-files";
  EncryptedFileRef ref = ref_of(id, "movie.mp4", key, plain);
  FileKey at_rest{};
  at_rest[3] = 77;
  auto copy = run(fetch_encrypted_attachment(parts(), ref, e2e_file_cache_path(dir, ref.name, id), at_rest));
  ASSERT_TRUE(copy) << client_error_code(copy.error());
  EXPECT_EQ(copy->size, plain.size());
  // The copy on disk is sealed: no run of the plaintext is in the folder.
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_EQ(read_all(e.path()).find(plain.substr(0, 32)), std::string::npos) << e.path();
  }
  auto back = read_kept_range(*copy, 0, plain.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), plain);
  // An existing copy is returned without a request.
  ASSERT_TRUE(run(fetch_encrypted_attachment(parts(), ref, copy->path, at_rest)));
  EXPECT_EQ(served(id), 1);
  // A copy changed on disk is refused and removed, so the next fetch downloads it again.
  {
    std::string bytes = read_all(copy->path);
    bytes[bytes.size() - 3] ^= 0x01;
    std::ofstream(copy->path, std::ios::binary | std::ios::trunc) << bytes;
  }
  EXPECT_EQ(client_error_code(run(fetch_encrypted_attachment(parts(), ref, copy->path, at_rest)).error()),
            "e2e.file_damaged");
  EXPECT_FALSE(fs::exists(copy->path));
  ASSERT_TRUE(run(fetch_encrypted_attachment(parts(), ref, copy->path, at_rest)));
  EXPECT_EQ(served(id), 2);

  std::string tampered = blob;
  tampered[5000] ^= 0x20;
  const Uuid bad = seed(81, tampered);
  ref.upload = bad;
  auto refused = run(fetch_encrypted_attachment(parts(), ref, e2e_file_cache_path(dir, ref.name, bad), at_rest));
  ASSERT_FALSE(refused);
  EXPECT_EQ(client_error_code(refused.error()), "e2e.file_damaged");
  // A blob longer than the format gives for the size is refused as it arrives.
  const Uuid longer = seed(82, blob + "x");
  ref.upload = longer;
  EXPECT_EQ(client_error_code(run(fetch_encrypted_attachment(parts(), ref, e2e_file_cache_path(dir, ref.name, longer), at_rest)).error()),
            "e2e.file_damaged");
  // Nothing but the one good copy is left in the folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{id.to_string() + ".mp4"});

  // Not ready yet: waited out, then fetched.
  const Uuid later = seed(83, blob, std::nullopt, "scanning");
  ref.upload = later;
  auto t = std::thread([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    service->with_world([&](fake::World& w) {
      w.downloads.files.at(later.to_string()).record["status"] = "ready";
      return 0;
    });
  });
  auto waited = run(fetch_encrypted_attachment(parts(), ref, e2e_file_cache_path(dir, "b.bin", later), at_rest,
                                               std::chrono::milliseconds(20)));
  t.join();
  EXPECT_TRUE(waited) << client_error_code(waited.error());
}

// The pictures the service serves beside files: an attachment's thumbnail, a link
// preview's image and a photo, each fetched once and then answered from memory, and
// refused when the service answers anything but a picture of a kind that kind allows.
class MediaSourceTest : public FetchTest {
 protected:
  std::string upload(const std::string& type, const std::string& bytes) {
    return service->with_world([&](fake::World& w) {
      fake::Upload u;
      u.id = id_of(0xb0, ++uploads).to_string();
      u.owner = ann;
      u.length = bytes.size();
      u.bytes = bytes;
      u.metadata = {{"filename", "picture"}, {"filetype", type}};
      w.uploads.uploads[u.id] = u;
      return u.id;
    });
  }
  Uuid thumbnailed(std::uint32_t n, const std::string& type, const std::string& bytes) {
    fake::Attachment a;
    a.id = id_of(0xa0, n).to_string();
    a.filename = "picture";
    a.content_type = type;
    a.size_bytes = static_cast<std::int64_t>(bytes.size());
    a.has_thumb = true;
    a.created_at = "2024-05-01T10:00:00Z";
    service->with_world([&](fake::World& w) { fake::seed_download(w, a, chat, bytes); return 0; });
    return *Uuid::parse(a.id);
  }
  std::string media(char kind, const Uuid& id) {
    auto r = run(fetch_media_image(files(), kind, id));
    if (!r) return client_error_code(r.error());
    return r->content_type + ":" + std::string(reinterpret_cast<const char*>(r->content->data()), r->content->size());
  }
  int gets(const std::string& path) {
    int n = 0;
    for (const auto& r : service->requests())
      if (r.method == "GET" && r.path == path) ++n;
    return n;
  }
  std::uint32_t uploads = 0;
};

TEST_F(MediaSourceTest, ThumbnailsPreviewImagesAndPhotosComeOnceThenFromMemory) {
  const std::string png("\x89PNG\r\n\x1a\nthumb", 13);
  const Uuid thumb = thumbnailed(1, "image/png", png);
  const std::string jpeg("\xFF\xD8\xFFpage", 7);
  const Uuid preview = *Uuid::parse(service->with_world([&](fake::World& w) {
    auto id = fake::seed_link_preview(w, "https://page.test/", "Page", jpeg);
    w.downloads.link_previews.at(id).conversations.insert(chat);
    return id;
  }));
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  const Uuid photo = *Uuid::parse(upload("image/svg+xml", svg));
  service->with_world([&](fake::World& w) {
    w.account(bob)->photo = fake::Photo{photo.to_string(), "2024-05-01T10:00:00Z"};
    return 0;
  });

  struct Case {
    char kind;
    Uuid id;
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {'t', thumb, "v1/files/" + thumb.to_string() + "/thumbnail", "image/png:" + png},
      {'l', preview, "v1/link-previews/" + preview.to_string() + "/image", "image/jpeg:" + jpeg},
      // A photo may be any picture type; a thumbnail or preview image only one with an inline ceiling.
      {'g', photo, "v1/photos/" + photo.to_string(), "image/svg+xml:" + svg},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(media(c.kind, c.id), c.expected) << c.kind;
    EXPECT_EQ(media(c.kind, c.id), c.expected) << c.kind << " from memory";
    EXPECT_EQ(gets(c.path), 1) << c.path;
  }
  // The photo's request asks for the fixed size.
  for (const auto& r : service->requests())
    if (r.path == "v1/photos/" + photo.to_string()) {
      EXPECT_EQ(r.raw_query, "size=256");
    }
}

TEST_F(MediaSourceTest, WhatIsNotAPictureOfItsKindIsRefused) {
  const Uuid not_picture = thumbnailed(2, "application/pdf", "%PDF-1.4");
  const Uuid svg_thumb = thumbnailed(3, "image/svg+xml", "<svg/>");
  const Uuid no_thumb = seed(4, "data");
  const Uuid big_photo = *Uuid::parse(upload("image/png", std::string((5u << 20) + 1, 'p')));
  const Uuid just_fits = *Uuid::parse(upload("image/png", std::string(5u << 20, 'p')));
  service->with_world([&](fake::World& w) {
    w.account(bob)->photo = fake::Photo{big_photo.to_string(), "2024-05-01T10:00:00Z"};
    w.conversations.at(chat).photo = fake::Photo{just_fits.to_string(), "2024-05-01T10:00:00Z"};
    return 0;
  });
  EXPECT_EQ(media('t', not_picture), "file.not_inline");
  EXPECT_EQ(media('t', svg_thumb), "file.not_inline");
  EXPECT_EQ(media('t', no_thumb), "file.not_found");
  EXPECT_EQ(media('l', id_of(0xc0, 1)), "file.not_found");
  EXPECT_EQ(media('g', big_photo), "file.not_inline");
  EXPECT_TRUE(media('g', just_fits).starts_with("image/png:"));
  // Nothing refused was kept: asking again asks the service again.
  EXPECT_EQ(media('g', big_photo), "file.not_inline");
  EXPECT_EQ(gets("v1/photos/" + big_photo.to_string()), 2);
}

// The bytes of a file shown inline stay in memory for the account that fetched them
// while it still has the chat: never after a sign-out, for the next account, or once
// the chat is forgotten.
TEST_F(FetchTest, FileBytesInMemoryServeOnlyTheAccountThatStillHasTheChat) {
  const std::string carol = account("carol", "Carol");
  const std::string theirs = conversation("group", {carol});
  const Uuid id = id_of(0xa0, 40);
  fake::Attachment a;
  a.id = id.to_string();
  a.filename = "plan.png";
  a.content_type = "image/png";
  a.size_bytes = 9;
  a.status = "ready";
  a.sha256 = hex_sha256("png bytes");
  a.created_at = "2024-05-01T10:00:00Z";
  service->with_world([&](fake::World& w) { fake::seed_download(w, a, theirs, "png bytes"); return 0; });
  std::atomic<std::uint64_t>& flushes = store->memory_flushes;
  auto parts = [&] {
    FileParts p = files();
    p.chat.memory_flushes = &flushes;
    return p;
  };
  auto inline_code = [&]() -> std::string {
    auto r = run(fetch_inline_file(parts(), id));
    if (!r) return client_error_code(r.error());
    return std::string(reinterpret_cast<const char*>(r->content->data()), r->content->size());
  };
  auto sign_in = [&](const std::string& user, const Uuid& user_id, const std::string& name) {
    session.session.token = SecretText(service->open_session(user));
    session.session.account = SessionAccount{user_id, KeyBytes{}};
    Me me;
    me.id = user_id;
    me.username = name;
    session.session.state = AuthState::signed_in(me);
  };

  ASSERT_EQ(inline_code(), "png bytes");
  ASSERT_EQ(inline_code(), "png bytes");
  EXPECT_EQ(served(id), 1);  // the second came from memory

  session.session.state = AuthState::signed_out();
  session.session.token.reset();
  EXPECT_EQ(inline_code(), "client.wrong_state");
  sign_in(bob, bob_id, "bob");  // not a member of the chat
  EXPECT_EQ(inline_code(), "file.not_found");

  sign_in(ann, ann_id, "ann");
  ASSERT_EQ(inline_code(), "png bytes");
  run(forget_conversation(parts().chat, *Uuid::parse(theirs)));
  service->faults().add(answer("GET", "v1/files/*", 404, "file.not_found"));
  EXPECT_EQ(inline_code(), "file.not_found");
}

// The disk fills up under the download: the short file is never taken for the file.
TEST_F(FetchTest, AFileThatCannotBeWrittenWholeIsAFailure) {
  const std::string bytes(300000, 'd');
  const Uuid id = seed(42, bytes);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto signal_before = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = bytes.size() - 1;  // the last byte does not fit
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = fetch(id);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, signal_before);
  EXPECT_EQ(code(r), "file.disk_full_or_locked");
  EXPECT_FALSE(fs::exists(cached(id)));
  EXPECT_FALSE(fs::exists(cached_file_part_path(tmp.path(), ann_id, id)));
  // The cache is this user's alone.
  ASSERT_TRUE(fetch(id));
  EXPECT_EQ(fs::status(cached(id)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// An answer longer than the record stops as it streams; an error page is never file data.
TEST_F(FetchTest, TheDownloadStopsAtTheRecordsSizeAndAnErrorPageIsNoData) {
  const Uuid id = seed(43, std::string(400000, 'l'), 10);
  EXPECT_EQ(code(fetch(id)), "file.corrupt");
  for (const auto& p : sink.of<events::DownloadProgress>()) EXPECT_LE(p.received_bytes, 10u);

  // A small encrypted file still being scanned is waited for, not taken as damaged.
  FileKey key{};
  key[0] = 4;
  const std::string plain = "hi";
  const Uuid later = seed(44, seal(key, plain));
  service->faults().add(answer("GET", "v1/files/" + later.to_string(), 425, "file.not_ready"));
  const EncryptedFileRef ref = ref_of(later, "hi.txt", key, plain);
  FileKey at_rest{};
  at_rest[1] = 5;
  auto waited = run(fetch_encrypted_attachment(parts(), ref, e2e_file_cache_path(tmp / "e2e-files", ref.name, later),
                                               at_rest, std::chrono::milliseconds(10)));
  EXPECT_TRUE(waited) << client_error_code(waited.error());
}

}  // namespace
}  // namespace murmelo::core::test
