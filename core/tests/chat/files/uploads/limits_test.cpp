/*
 * Pins down how upload limits are normalised, read from the service's JSON, written out and held
 * in a cell. The tests share one base, default_upload_limits(): zeros and absent fields fall back
 * to it. Its numbers are also spelled out as literals here, so changing a default means changing
 * these expectations too.
 */
#include <gtest/gtest.h>

#include "chat/files/limits.h"

namespace murmelo::core {
namespace {

TEST(UploadLimits, NormalisingFillsZerosAndKeepsVoiceLimitsInOrder) {
  struct Case {
    std::uint32_t min_ms, max_ms, want_min, want_max;
  };
  // The one-second floor applies to the maximum only: 500/800 is in order yet loses its 800, while
  // the minimum of 500 stays.
  const Case cases[] = {
      {0, 900000, 1000, 900000},      // a zero minimum takes its default
      {2000, 1500, 2000, 900000},     // maximum below the minimum
      {500, 800, 500, 900000},        // maximum below one second
      {500, 1000, 500, 1000},         // kept
      {1200000, 5000, 1200000, 1200000},  // the default maximum alone would be below the minimum
  };
  for (const auto& c : cases) {
    UploadLimits l;
    l.min_voice_ms = c.min_ms;
    l.max_voice_ms = c.max_ms;
    auto n = normalize_upload_limits(l);
    EXPECT_EQ(n.min_voice_ms, c.want_min) << c.min_ms << "/" << c.max_ms;
    EXPECT_EQ(n.max_voice_ms, c.want_max) << c.min_ms << "/" << c.max_ms;
    EXPECT_GE(n.max_voice_ms, n.min_voice_ms);
  }
  UploadLimits zeros;
  zeros.max_file_bytes = 0;
  zeros.max_voice_bytes = 0;
  zeros.max_pending_uploads = 0;
  zeros.max_pending_bytes = 0;
  EXPECT_EQ(normalize_upload_limits(zeros), default_upload_limits());
  EXPECT_EQ(normalize_upload_limits(default_upload_limits()), default_upload_limits());
}

TEST(UploadLimits, BlockedExtensionsAreCleaned) {
  UploadLimits l;
  // Blanks and leading dots go and case is lowered, so " .EXE " and "exe" merge into one entry;
  // entries left empty are dropped and the rest come out sorted.
  l.blocked_extensions = {" .EXE ", "exe", "..Bat", "", "  "};
  EXPECT_EQ(normalize_upload_limits(l).blocked_extensions, (std::vector<std::string>{"bat", "exe"}));
  // Unlike a zero number, an empty list is a real setting and does not bring the default
  // extensions back.
  l.blocked_extensions = {};
  EXPECT_TRUE(normalize_upload_limits(l).blocked_extensions.empty());
}

TEST(UploadLimits, ReadingTheServiceAnswer) {
  auto empty = read_upload_limits("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, default_upload_limits());

  auto some = read_upload_limits(R"({"max_file_bytes":1000,"blocked_extensions":[],"extra":{"x":1}})");
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(some->max_file_bytes, 1000u);
  EXPECT_TRUE(some->blocked_extensions.empty());
  EXPECT_EQ(some->max_voice_bytes, default_upload_limits().max_voice_bytes);

  // The array form is positional, in the field order of the JSON test below: the fourth value is
  // max_voice_ms, and fields past the end keep their defaults.
  auto array = read_upload_limits("[1,2,3,4000]");
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->max_voice_ms, 4000u);
  EXPECT_EQ(array->blocked_extensions, default_upload_limits().blocked_extensions);

  // 5000000000 does not fit 32 bits (at most 4294967295); repeated keys and text after the object
  // are refused too.
  for (const char* bad : {R"({"max_voice_ms":-1})", R"({"max_voice_ms":5000000000})", R"({"max_voice_ms":1.5})",
                          R"({"max_voice_ms":null})", R"({"max_file_bytes":1,"max_file_bytes":2})", R"({} x)",
                          R"({"blocked_extensions":"exe"})"}) {
    auto r = read_upload_limits(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(client_error_code(r.error()), "client.protocol") << bad;
  }
}

TEST(UploadLimits, JsonKeepsTheFieldOrder) {
  EXPECT_EQ(upload_limits_json(default_upload_limits()),
            R"({"max_file_bytes":524288000,"max_voice_bytes":26214400,"min_voice_ms":1000,"max_voice_ms":900000,)"
            R"("blocked_extensions":["app","bat","cmd","com","dmg","exe","jar","js","msi","pkg","ps1","scr","sh","vbs"],)"
            R"("voice_types":[],"max_pending_uploads":20,"max_pending_bytes":2147483648})");
}

TEST(UploadLimits, TheCellStoresNormalisedCopies) {
  UploadLimitsCell cell;
  UploadLimits l;
  l.max_file_bytes = 0;
  l.blocked_extensions = {"EXE"};
  // The zero and the upper case must be gone from the snapshot, so readers need not normalise
  // again.
  cell.replace(l);
  EXPECT_EQ(cell.snapshot().max_file_bytes, 524288000u);
  EXPECT_EQ(cell.snapshot().blocked_extensions, std::vector<std::string>{"exe"});
  cell.reset();
  EXPECT_EQ(cell.snapshot(), default_upload_limits());
}

}  // namespace
}  // namespace murmelo::core
