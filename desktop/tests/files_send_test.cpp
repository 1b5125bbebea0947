// The staging store: its cap and age sweep, the preview rule, the JSON of a staged file
// and the decoding of the name header.

#include <gtest/gtest.h>

#include "commands/files_send/staging.h"

namespace vy::desktop {
namespace {

namespace mc = murmelo::core;
using namespace std::chrono_literals;

mc::StagedSource bytes(std::size_t n) { return mc::StagedSource::bytes(std::vector<std::uint8_t>(n, 1)); }

TEST(Staging, AtMostFiftyFreshEntries) {
  StagingStore store;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<murmelo::json::Uuid> tokens;
  for (int i = 0; i < 50; ++i) {
    auto info = store.stage("f" + std::to_string(i), bytes(1), 1, i == 0 ? t0 : t0 + 1s);
    ASSERT_TRUE(info.has_value());
    tokens.push_back(info->token);
  }
  auto refused = store.stage("late", bytes(1), 1, t0 + 3599s + 900ms);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(mc::client_error_code(refused.error()), "file.too_many_staged");
  // The first is an hour old now: swept, and the new one fits.
  ASSERT_TRUE(store.stage("late", bytes(1), 1, t0 + 3600s).has_value());
  EXPECT_FALSE(store.peek(tokens[0]).has_value());
  EXPECT_TRUE(store.peek(tokens[1]).has_value());

  auto taken = store.take(tokens[1]);
  ASSERT_TRUE(taken.has_value());
  EXPECT_FALSE(store.take(tokens[1]).has_value());
  store.put_back(tokens[1], std::move(*taken));
  EXPECT_EQ(store.peek(tokens[1])->name, "f1");
}

TEST(Staging, PreviewsAreImagesWithinTheirCeiling) {
  StagingStore store;
  const std::uint64_t ceiling = 20971520;
  EXPECT_TRUE(store.stage("a.png", bytes(1), ceiling)->preview);
  EXPECT_FALSE(store.stage("a.png", bytes(1), ceiling + 1)->preview);
  EXPECT_FALSE(store.stage("clip.mp4", bytes(1), 1048576)->preview);
  EXPECT_FALSE(store.stage("a.svg", bytes(1), 10)->preview);
  auto info = *store.stage("Photo.JPG", bytes(3), 3);
  EXPECT_EQ(staged_file_json(info), R"({"token":")" + info.token.to_string() +
                                        R"(","name":"Photo.JPG","size":3,"content_type":"image/jpeg","preview":true})");
}

TEST(Staging, PercentDecoding) {
  const std::pair<const char*, const char*> cases[] = {
      {"a%20b", "a b"},     {"100%", "100%"},     {"x%2", "x%2"},
      {"%zz", "%zz"},       {"%C3%A9", "é"},      {"%FF", "\xEF\xBF\xBD"},
      {"", ""},             {"%2f%2F", "//"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

}  // namespace
}  // namespace vy::desktop
