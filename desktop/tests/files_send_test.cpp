// The staging store: its cap and age sweep, the preview rule, the JSON of a staged file
// and the decoding of the name header.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bridge/file_picker.h"
#include "bridge/managed_state.h"
#include "commands/files_fetch/drag_drop.h"
#include "commands/files_fetch/local_source.h"
#include "bridge/staging.h"

namespace vy::desktop {
namespace {

namespace mc = murmelo::core;
using namespace std::chrono_literals;

// Every byte is 1 and only the length varies. Tests pass the size to `stage` as a separate
// argument, so a one-byte source can stand for a file of any declared size.
mc::StagedSource bytes(std::size_t n) { return mc::StagedSource::bytes(std::vector<std::uint8_t>(n, 1)); }

TEST(Staging, AtMostFiftyFreshEntries) {
  StagingStore store;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<murmelo::json::Uuid> tokens;
  for (int i = 0; i < 50; ++i) {
    // Only the first entry is stamped `t0`; the other 49 are a second younger, so a sweep at `t0`
    // + 3600 s finds exactly one entry that is an hour old.
    auto info = store.stage("f" + std::to_string(i), bytes(1), 1, i == 0 ? t0 : t0 + 1s);
    ASSERT_TRUE(info.has_value());
    tokens.push_back(info->token);
  }
  // At 3599.9 s the oldest entry is still 100 ms short of an hour, so nothing is swept and the
  // 51st file meets the full store.
  auto refused = store.stage("late", bytes(1), 1, t0 + 3599s + 900ms);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(mc::client_error_code(refused.error()), "file.too_many_staged");
  // The first is an hour old now: swept, and the new one fits.
  ASSERT_TRUE(store.stage("late", bytes(1), 1, t0 + 3600s).has_value());
  EXPECT_FALSE(store.peek(tokens[0]).has_value());
  EXPECT_TRUE(store.peek(tokens[1]).has_value());

  // `take` removes the entry, so a second `take` with the same token yields nothing. `put_back`
  // then restores it under that token with its name intact.
  auto taken = store.take(tokens[1]);
  ASSERT_TRUE(taken.has_value());
  EXPECT_FALSE(store.take(tokens[1]).has_value());
  store.put_back(tokens[1], std::move(*taken));
  EXPECT_EQ(store.peek(tokens[1])->name, "f1");
}

TEST(Staging, PreviewsAreImagesWithinTheirCeiling) {
  StagingStore store;
  // 20 * 1024 * 1024 bytes. The limit is inclusive: this size still previews, one byte more does
  // not.
  const std::uint64_t ceiling = 20971520;
  EXPECT_TRUE(store.stage("a.png", bytes(1), ceiling)->preview);
  EXPECT_FALSE(store.stage("a.png", bytes(1), ceiling + 1)->preview);
  // At 1 MiB the size is well under the ceiling, so it is the type that denies the preview. The
  // tiny SVG below shows the same for an image format.
  EXPECT_FALSE(store.stage("clip.mp4", bytes(1), 1048576)->preview);
  EXPECT_FALSE(store.stage("a.svg", bytes(1), 10)->preview);
  // The upper-case extension still gives `image/jpeg`, while the name keeps its original case in
  // the JSON.
  auto info = *store.stage("Photo.JPG", bytes(3), 3);
  EXPECT_EQ(staged_file_json(info), R"({"token":")" + info.token.to_string() +
                                        R"(","name":"Photo.JPG","size":3,"content_type":"image/jpeg","preview":true})");
}

TEST(Staging, PickedPathsAreStagedRefusedOrSkipped) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's directory;
  // clearing it first drops what an earlier run with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("vy-stage-paths-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  // The stream is a temporary, so it is flushed and closed when the statement ends and the file
  // has its full size before it is staged.
  auto write = [&](const char* name, std::size_t n) { std::ofstream(dir / name) << std::string(n, 'x'); };
  write("notes.txt", 5);
  write("empty.txt", 0);
  write("setup.exe", 3);
  write("big.bin", 20);
  // The link's target is a file that is accepted under its own path, so the link is passed over
  // for being a link and not for its content.
  fs::create_symlink(dir / "notes.txt", dir / "link.txt");
  mc::UploadLimits limits;
  // With a limit of 10 bytes, the 5 of `notes.txt` pass and the 20 of `big.bin` do not.
  limits.max_file_bytes = 10;
  StagingStore store;
  auto out = stage_paths({dir / "notes.txt", dir / "empty.txt", dir / "setup.exe", dir / "big.bin", dir / "folder",
                          dir / "link.txt", dir / "gone.txt"},
                         limits, store);
  ASSERT_EQ(out.items.size(), 1u);
  EXPECT_EQ(out.items[0].name, "notes.txt");
  // A picked file is staged as a reference to its path on disk, not as bytes in memory.
  EXPECT_EQ(store.peek(out.items[0].token)->source.on_disk() != nullptr, true);
  ASSERT_EQ(out.refused.size(), 3u);
  EXPECT_EQ(out.refused[0].code, "file.empty");
  EXPECT_EQ(out.refused[1].code, "file.type_blocked");
  EXPECT_EQ(out.refused[2].code, "file.too_large");
  EXPECT_EQ(out.refused[2].size, 20u);
  // The folder, the link and the path that does not exist are only counted; unlike the refused
  // files they get no name or code.
  EXPECT_EQ(out.skipped, 3u);
  const std::string json = staging_outcome_json(out);
  // The token differs from run to run, so the JSON is matched by its opening and by a later
  // fragment, not as a whole.
  EXPECT_EQ(json.find(R"({"items":[{"token":")"), 0u);
  EXPECT_NE(json.find(R"("skipped":3,"refused":[{"name":"empty.txt","size":0,"code":"file.empty"})"), std::string::npos);
  fs::remove_all(dir);
}

// What the open dialog gave that is no local file (an empty answer, a relative or remote
// name) never reaches a picker's staging; the order of the rest stays.
TEST(Staging, OnlyLocalPathsOfAChoiceAreKept) {
  using Paths = std::vector<std::filesystem::path>;
  const std::pair<std::vector<std::string>, Paths> cases[] = {
      {{}, {}},
      {{"/home/a/one.png"}, {"/home/a/one.png"}},
      {{"", "relative.png", "/b.txt", "sftp://host/c.txt", "/a.txt"}, {"/b.txt", "/a.txt"}},
  };
  for (const auto& [chosen, kept] : cases) EXPECT_EQ(local_paths(chosen), kept) << chosen.size();
}

TEST(Staging, PercentDecoding) {
  // Malformed or cut-off escapes stay as written. UTF-8 is judged on the decoded bytes together:
  // `%C3%A9` forms one character, while a lone `%FF` is invalid and becomes U+FFFD, the bytes EF
  // BF BD.
  const std::pair<const char*, const char*> cases[] = {
      {"a%20b", "a b"},     {"100%", "100%"},     {"x%2", "x%2"},
      {"%zz", "%zz"},       {"%C3%A9", "é"},      {"%FF", "\xEF\xBF\xBD"},
      {"", ""},             {"%2f%2F", "//"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}


// Serves one staged file through the protocol's local source, with no core at all.
FileSource staged_answer(std::shared_ptr<Staging> staging, const murmelo::json::Uuid& token) {
  FileRequest request;
  request.kind = 's';
  request.id = token;
  mc::Runtime runtime;
  // `block_on` returns only once the source is ready, so the local request and runtime outlive the
  // work that uses them.
  return runtime.block_on(staged_file_source(nullptr, std::move(staging), &runtime.blocking_pool(), request));
}

TEST(StagedSource, ServesImagesWholeVideosAsStreamsAndRefusesTheRest) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vy-staged-source-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "clip.mp4") << std::string(5000, 'v');
  std::ofstream(dir / "gone.png") << "png";
  auto staging = std::make_shared<Staging>();
  auto photo = *staging->stage("photo.png", mc::StagedSource::bytes({1, 2, 3}), 3);
  auto clip = *staging->stage("clip.mp4", mc::StagedSource::path(dir / "clip.mp4"), 5000);
  auto notes = *staging->stage("notes.txt", bytes(10), 10);
  // One byte past the preview ceiling by its declared size, though the source holds a single byte.
  auto big = *staging->stage("big.png", bytes(1), 20971521);
  auto gone = *staging->stage("gone.png", mc::StagedSource::path(dir / "gone.png"), 3);
  // Removed only after staging, so the loss shows up when the file is served.
  fs::remove(dir / "gone.png");

  auto whole = staged_answer(staging, photo.token);
  ASSERT_TRUE(std::holds_alternative<mc::WholeItem>(whole));
  EXPECT_EQ(std::get<mc::WholeItem>(whole).content_type, "image/png");
  EXPECT_EQ(std::get<mc::WholeItem>(whole).content->size(), 3u);
  auto video = staged_answer(staging, clip.token);
  ASSERT_TRUE(std::holds_alternative<mc::VideoStream>(video));
  EXPECT_EQ(std::get<mc::VideoStream>(video).content_type, "video/mp4");
  EXPECT_EQ(std::get<mc::VideoStream>(video).total, 5000u);
  struct Case {
    const char* name;
    murmelo::json::Uuid token;
    const char* code;
  };
  for (const auto& c : {Case{"a text file is not inline", notes.token, "file.not_inline"},
                        Case{"a picture above its ceiling", big.token, "file.not_inline"},
                        Case{"a file gone since it was staged", gone.token, "file.missing"},
                        Case{"a token not staged", murmelo::json::Uuid{}, "client.wrong_state"}}) {
    auto answer = staged_answer(staging, c.token);
    ASSERT_TRUE(std::holds_alternative<mc::ClientError>(answer)) << c.name;
    EXPECT_EQ(mc::client_error_code(std::get<mc::ClientError>(answer)), c.code) << c.name;
  }
  // Serving never takes the file from the store.
  EXPECT_TRUE(staging->peek(photo.token).has_value());
  fs::remove_all(dir);
}

TEST(DragEvents, PayloadsCarryTheirKeysInOrder) {
  // The strings are compared exactly, so key order and number format count: 200 is written without
  // a fraction and 100.5 keeps its own.
  EXPECT_EQ(drag_over_json(3, 200, 100.5), R"({"kind":"over","count":3,"x":200,"y":100.5})");
  EXPECT_EQ(drag_move_json(0, 7), R"({"kind":"move","x":0,"y":7})");
}

}  // namespace
}  // namespace vy::desktop
