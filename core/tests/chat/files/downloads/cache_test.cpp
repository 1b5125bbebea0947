// The file cache's pruning, its cache-hit test, the memory cache's budget and the safe
// save name.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <openssl/rand.h>

#include "chat/files/content_types.h"
#include "chat/files/file_cache.h"
#include "chat/files/memory_cache.h"
#include "chat/files/tus.h"
#include "chat/forget/forget.h"
#include "support/temp_dir.h"

namespace murmelo::core {
namespace {

namespace fs = std::filesystem;

// Only the last byte varies, so ids sort by n, which the tie test relies on. Bytes 6 and 8 carry
// the version 4 and variant bits of a random UUID.
Uuid id(std::uint8_t n) {
  std::array<std::uint8_t, 16> b{};
  b[15] = n;
  b[6] = 0x40;
  b[8] = 0x80;
  return Uuid(b);
}

const Uuid kAccount = id(200);

class PruneTest : public ::testing::Test {
 protected:
  vy::testing::TempDir tmp;
  // The budget is 100 bytes, so the sizes in the tests can be added up by hand.
  FileCache cache{tmp.path(), 100};
  fs::path folder = tmp.path() / kAccount.to_string();
  // Read once per test, so two files put with the same age get exactly the same write time.
  const fs::file_time_type now = fs::file_time_type::clock::now();

  PruneTest() { fs::create_directories(folder); }

  // A file of `size` bytes whose last write lies `age` seconds in the past.
  void put(const std::string& name, std::size_t size, int age) {
    std::ofstream(folder / name, std::ios::binary) << std::string(size, 'x');
    fs::last_write_time(folder / name, now - std::chrono::seconds(age));
  }
  bool has(const std::string& name) { return fs::exists(folder / name); }
};

TEST_F(PruneTest, WithinBudgetNothingGoesHoweverOld) {
  put(id(1).to_string(), 50, 1000);
  put(id(2).to_string(), 50, 2000);
  // 50 + 50 is exactly the budget, and pruning starts only above it.
  EXPECT_TRUE(prune_cached_files_now(cache, kAccount, id(9), {}).empty());
  EXPECT_TRUE(has(id(1).to_string()) && has(id(2).to_string()));
}

TEST_F(PruneTest, OldestGoFirstAndTheKeptFileStays) {
  put(id(1).to_string(), 40, 300);  // A, oldest
  put(id(1).to_string() + ".chat", 36, 300);
  put(id(2).to_string(), 40, 200);  // B
  put(id(3).to_string(), 40, 100);  // C
  put(id(4).to_string(), 40, 400);  // K: the file just written, older than all
  // The four files hold 160 bytes without the note. Dropping A leaves 120 and dropping B leaves
  // 80, which fits. K is passed as the file to keep, yet its 40 bytes count: without them the
  // pruning would have stopped after A.
  auto removed = prune_cached_files_now(cache, kAccount, id(4), {});
  EXPECT_EQ(removed, (std::vector<Uuid>{id(1), id(2)}));
  EXPECT_FALSE(has(id(1).to_string() + ".chat"));
  EXPECT_TRUE(has(id(3).to_string()) && has(id(4).to_string()));
}

TEST_F(PruneTest, TiesGoSmallerFirstThenByIdOrder) {
  // The files are created in reverse id order so that creation order cannot give the expected
  // result. Of 120 bytes, one of the two 30-byte files must go; the lower id is chosen, and 90
  // bytes fit.
  put(id(3).to_string(), 60, 100);
  put(id(2).to_string(), 30, 100);
  put(id(1).to_string(), 30, 100);
  auto removed = prune_cached_files_now(cache, kAccount, id(9), {});
  EXPECT_EQ(removed, (std::vector<Uuid>{id(1)}));
}

TEST_F(PruneTest, PartOfARunningDownloadStaysAndCountsAStaleOneGoes) {
  put(id(5).to_string() + ".part", 90, 1000);  // running
  put(id(6).to_string() + ".part", 10, 1000);  // no download of it runs
  put(id(1).to_string(), 20, 10);
  // The last argument holds the ids whose downloads are running. The stale part of id(6) is
  // deleted but not reported: the returned list names complete files only.
  auto removed = prune_cached_files_now(cache, kAccount, id(9), {id(5)});
  EXPECT_EQ(removed, (std::vector<Uuid>{id(1)}));  // 90 + 20 > 100
  EXPECT_TRUE(has(id(5).to_string() + ".part"));
  EXPECT_FALSE(has(id(6).to_string() + ".part"));
}

TEST_F(PruneTest, OtherNamesAreNeverTouched) {
  put("state.db", 500, 9000);
  put("notes.txt", 500, 9000);
  put("x.part", 500, 9000);
  // A chat note without its file does not make its id appear in the result.
  put(id(1).to_string() + ".chat", 500, 9000);
  fs::create_directories(folder / "e2e-files");
  EXPECT_TRUE(prune_cached_files_now(cache, kAccount, id(9), {}).empty());
  for (auto n : {"state.db", "notes.txt", "x.part", "e2e-files"}) EXPECT_TRUE(has(n)) << n;
  // A cache folder that does not exist gives an empty result rather than an error.
  EXPECT_TRUE(prune_cached_files_now(FileCache{tmp / "none", 1}, kAccount, id(9), {}).empty());
}

TEST_F(PruneTest, CacheHitNeedsARegularFileOfTheExactSize) {
  put(id(1).to_string(), 10, 5000);
  EXPECT_FALSE(find_cached_file_now(cache, kAccount, id(1), 11));
  auto hit = find_cached_file_now(cache, kAccount, id(1), 10);
  ASSERT_TRUE(hit);
  // A hit renews the write time, here from 5000 seconds ago to now. As pruning goes by that time,
  // files in use outlast files that were merely fetched later.
  EXPECT_GT(fs::last_write_time(*hit), fs::file_time_type::clock::now() - std::chrono::seconds(60));
  // A directory under the right name is no hit, whatever size is asked for.
  fs::create_directories(folder / id(2).to_string());
  EXPECT_FALSE(find_cached_file_now(cache, kAccount, id(2), 0));
}

// File names and message ids come from random_file_uuid: a random source that fails
// must never make them repeat (a fixed id would put two files under one name).
int refuse_bytes(unsigned char*, int) { return 0; }
int refuse_status() { return 0; }

TEST(FileUuid, ARandomSourceThatFailsStillGivesFreshIds) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const RAND_METHOD* before = RAND_get_rand_method();
  // The slots filled are bytes, pseudorand and status; all report failure by returning 0, where
  // OpenSSL expects 1.
  RAND_METHOD failing{nullptr, refuse_bytes, nullptr, nullptr, refuse_bytes, refuse_status};
  ASSERT_EQ(RAND_set_rand_method(&failing), 1);
  unsigned char probe[4];
  const int refused = RAND_bytes(probe, sizeof probe);
  const Uuid a = random_file_uuid();
  const Uuid b = random_file_uuid();
  // The old method goes back before the first check on the results, because a failed ASSERT leaves
  // the test at once and the table in use is a local variable.
  RAND_set_rand_method(before);
#pragma GCC diagnostic pop
  ASSERT_NE(refused, 1) << "the failing source was not in use";
  EXPECT_NE(a, b);
  for (const Uuid& u : {a, b}) {
    const auto bytes = u.bytes();
    // The top four bits of byte 6 must be 4 and the top two bits of byte 8 must be binary 10, so
    // ids made without the random source are still well-formed version 4 UUIDs.
    EXPECT_EQ(bytes[6] >> 4, 4) << u.to_string();
    EXPECT_EQ(bytes[8] >> 6, 2) << u.to_string();
  }
}

// A sent file kept in the cache (from memory or from the picked file) and its chat note
// are the user's alone whatever the umask and the picked file's mode; a rewritten note
// is too.
TEST(CachedFileModes, TheKeptCopyAndItsNoteAreTheUsersAlone) {
  vy::testing::TempDir tmp;
  FileCache cache{tmp.path(), 1 << 20};
  // With a umask of 0 nothing is masked off, so the modes seen below are those the code itself
  // sets.
  const mode_t before = ::umask(0);
  ASSERT_FALSE(ensure_cache_dir_now(cache, kAccount));
  auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()); };
  EXPECT_EQ(mode(tmp.path() / kAccount.to_string()), 0700u);

  const fs::path picked = tmp.path() / "picked.ogg";
  std::ofstream(picked) << "voice";
  fs::permissions(picked, fs::perms(0644));
  struct Case {
    const char* what;
    StagedSource source;
    Uuid id;
  } cases[] = {{"from memory", StagedSource::bytes({1, 2, 3}), id(1)}, {"from the picked file", StagedSource::path(picked), id(2)}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path kept = cached_file_path(cache.dir, kAccount, c.id);
    ASSERT_FALSE(keep_file(c.source, kept));
    EXPECT_EQ(mode(kept), 0600u);
    const fs::path note = cached_file_chat_path(cache.dir, kAccount, c.id);
    std::ofstream(note) << "old";
    // The note already exists and is readable by others. Passing a mode at creation would not
    // change an existing file, so this case shows that a rewrite tightens it too.
    fs::permissions(note, fs::perms(0644));
    write_cached_chat_file_now(cache, kAccount, c.id, id(50));
    EXPECT_EQ(mode(note), 0600u);
    std::ifstream in(note);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, id(50).to_string());
  }
  ::umask(before);
}

TEST(SaveName, HostileNamesBecomeSafeNames) {
  const std::string long_stem(300, 'a');
  // Everything up to the last slash or backslash goes, then forbidden, control and text-direction
  // characters and the outer dots and spaces; if nothing is left the name is "file". Windows
  // device names get an underscore, with or without an extension, but "console" is not one. The
  // long name is cut in its stem, 196 + 4 = 200 characters, so the extension survives. The literal
  // with \x01 is split because the c after it would be read as another hexadecimal digit.
  const std::pair<std::string, std::string> cases[] = {
      {"../../Quarterly: report?.pdf", "Quarterly report.pdf"},
      {"C:\\temp\\a.txt", "a.txt"},
      {"  ..hidden ", "hidden"},
      {"???", "file"},
      {"", "file"},
      {"...", "file"},
      {"..", "file"},
      {"/etc/passwd", "passwd"},
      {"a\nb\x01" "c.txt", "abc.txt"},
      {"invoice\u202Efdp.exe", "invoicefdp.exe"},
      {"\u2066x\u2069.png", "x.png"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"com1", "_com1"},
      {"console.txt", "console.txt"},
      {"r\xc3\xa9sum\xc3\xa9.pdf", "r\xc3\xa9sum\xc3\xa9.pdf"},
      {long_stem + ".pdf", std::string(196, 'a') + ".pdf"},
  };
  for (const auto& [given, want] : cases) EXPECT_EQ(default_save_name(given), want) << given;
}

SharedBytes bytes(std::size_t n) { return std::make_shared<const std::vector<std::byte>>(n); }

TEST(MemoryCache, EvictsLeastRecentlyUsedBeyondTheBudget) {
  FileMemoryCache c(128);
  c.memory_cache_put(id(1), "image/png", bytes(60));
  c.memory_cache_put(id(2), "image/png", bytes(60));
  c.memory_cache_put(id(3), "image/png", bytes(8));  // exactly the budget
  EXPECT_EQ(c.size(), 3u);
  c.memory_cache_remove(id(3));
  ASSERT_TRUE(c.memory_cache_get(id(1)));  // now the most recent
  // 60 + 60 + 10 = 130 is over the budget of 128. The read just above made id(1) the most recent,
  // so id(2) goes and 70 bytes remain.
  c.memory_cache_put(id(3), "image/png", bytes(10));
  EXPECT_FALSE(c.memory_cache_get(id(2)));
  EXPECT_TRUE(c.memory_cache_get(id(1)));
  EXPECT_EQ(c.total(), 70u);
}

TEST(MemoryCache, ReplaceCountsOnceAndOversizeIsNotKept) {
  FileMemoryCache c(128);
  c.memory_cache_put(id(1), "a", bytes(50));
  c.memory_cache_put(id(1), "b", bytes(20));
  EXPECT_EQ(c.total(), 20u);
  EXPECT_EQ(c.memory_cache_get(id(1))->content_type, "b");
  auto held = c.memory_cache_get(id(1))->content;
  // One byte over the whole budget: the new entry is not kept, and the 20 bytes of id(1) are gone
  // afterwards as well.
  c.memory_cache_put(id(2), "c", bytes(129));
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(c.total(), 0u);
  EXPECT_EQ(held->size(), 20u);  // handed out content outlives its entry
  c.memory_cache_put(id(3), "c", bytes(128));
  EXPECT_EQ(c.size(), 1u);
  // Removing an id that is not there does nothing.
  c.memory_cache_remove(id(9));
  c.memory_cache_clear();
  EXPECT_EQ(c.total(), 0u);
  EXPECT_FALSE(c.memory_cache_get(id(3)));
}

TEST(ContentTypes, OnlyAllowListedTypesAreServedWhole) {
  // The ceilings are 20 MiB for images, 25 MiB for audio and video and 128 KiB for the sticker
  // type. Case, outer spaces and parameters are ignored. SVG is an image type but has no ceiling,
  // so it is not served whole.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"image/png", 20971520},         {"IMAGE/PNG", 20971520},  {" image/jpeg ; q=1", 20971520},
      {"audio/mpeg", 26214400},        {"video/webm", 26214400}, {"application/x-tgsticker", 131072},
      {"image/svg+xml", std::nullopt}, {"text/html", std::nullopt}, {"application/xml", std::nullopt},
      {"text/xml", std::nullopt},      {"", std::nullopt},        {"application/pdf", std::nullopt},
  };
  for (const auto& [type, ceiling] : cases) EXPECT_EQ(inline_size_limit(type), ceiling) << type;
}

TEST(ContentTypes, VideoTypesByTypeAndByName) {
  EXPECT_EQ(video_type(" Video/MP4 ; codecs=avc1"), std::optional<std::string_view>("video/mp4"));
  EXPECT_FALSE(video_type("video/ogg"));
  // The name decides only when there is no type or the type is exactly application/octet-stream in
  // lower case; any other type, even that one in capitals, leaves the name unused. The extension
  // itself may be in capitals.
  EXPECT_EQ(video_type_from_name(std::nullopt, "a.webm"), std::optional<std::string_view>("video/webm"));
  EXPECT_EQ(video_type_from_name("application/octet-stream", "clip.MOV"),
            std::optional<std::string_view>("video/quicktime"));
  EXPECT_FALSE(video_type_from_name("Application/Octet-Stream", "clip.mov"));
  EXPECT_FALSE(video_type_from_name("text/plain", "a.mp4"));
  EXPECT_FALSE(video_type_from_name("audio/mpeg", "a.mp4"));
}

}  // namespace
}  // namespace murmelo::core
