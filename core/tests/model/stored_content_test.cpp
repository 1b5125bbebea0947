/*
 * Feeds JSON text to read_content_json and compares either the parsed value or the bytes that
 * write_content_json gives back. The texts come from two builders: file_entry makes one file
 * object and content_with puts braces around a list of members. Files nest through their
 * thumbnails, so file_entry is also fed its own output. Written text is compared byte for byte,
 * which makes key order and the absence of spaces part of what is tested.
 */
#include "model/stored_content.h"

#include <gtest/gtest.h>

namespace murmelo::core {
namespace {

// base64 of 32 bytes of 0x01, and of 16.
constexpr std::string_view kKey32 = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=";
constexpr std::string_view kKey16 = "AQEBAQEBAQEBAQEBAQEBAQ==";

// The extra members go last, after a comma that is added only when there are some. The key is
// pasted in unescaped, so a caller can pass malformed base64 or a JSON escape.
std::string file_entry(std::string_view extra = "", std::string_view key = kKey32) {
  return R"({"upload":"00000000-0000-4000-8000-0000000000f1","key":")" + std::string(key) +
         R"(","size":10,"sha256":")" + std::string(kKey32) + R"(","name":"a.txt","mime":"text/plain")" +
         (extra.empty() ? "" : ",") + std::string(extra) + "}";
}

std::string content_with(std::string_view members) { return "{" + std::string(members) + "}"; }

TEST(StoredContentTest, AFileEntryWithTheSixRequiredKeysIsWrittenBackWithThoseOnly) {
  auto c = read_content_json(content_with(R"("text":"hi","files":[)" + file_entry() + "]"));
  ASSERT_TRUE(c) << c.error().describe();
  ASSERT_EQ(c->files.size(), 1u);
  const StoredFile& f = c->files[0];
  EXPECT_FALSE(f.width || f.height || f.duration_ms || f.waveform || f.thumb);
  EXPECT_EQ(f.key.bytes.size(), 32u);
  EXPECT_EQ(write_content_json(*c), R"({"text":"hi","files":[)" + file_entry() + "]}");
}

TEST(StoredContentTest, AnEmptyContentReadsWithEmptyValues) {
  auto c = read_content_json("{}");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, Content{});
  // Only the text: an empty mentions list is left out like the other empty lists,
  // so that bodies moved to a new computer keep their bytes.
  EXPECT_EQ(write_content_json(*c), R"({"text":""})");
  auto with_empty = read_content_json(R"({"text":"a","mentions":[],"reactions":[],"files":[],"voice":false})");
  ASSERT_TRUE(with_empty);
  EXPECT_EQ(write_content_json(*with_empty), R"({"text":"a"})");
  // The input has no text member, yet an empty one is written: text is not dropped when empty, as
  // the lists and a false voice are.
  auto named = read_content_json(R"({"mentions":["00000000-0000-4000-8000-000000000002"]})");
  ASSERT_TRUE(named);
  EXPECT_EQ(write_content_json(*named), R"({"text":"","mentions":["00000000-0000-4000-8000-000000000002"]})");
}

TEST(StoredContentTest, EveryRecordRoundTrips) {
  // The members stand in the writer's order, since the output must equal this text. Some values
  // check that present is kept apart from empty: a reaction without users, a height of 0 and a
  // duration of -1 must all survive.
  const std::string text = content_with(
      R"("text":"t","reply_to":"00000000-0000-4000-8000-000000000001","mentions":["00000000-0000-4000-8000-000000000002"],)"
      R"("edited_at":"2024-01-01T00:00:00Z","reactions":[{"emoji":"x","users":[]}],"files":[)" +
      file_entry(R"("width":4294967295,"height":1,"duration_ms":-1,"waveform":"AAE=","thumb":)" +
                 file_entry(R"("thumb":)" + file_entry(R"("width":2)") )) +
      R"(],"voice":true,"poll":{"options":["a","b"],"multi":false,"votes":[{"user":"00000000-0000-4000-8000-000000000003","choices":[0,255]}]},)"
      R"("link_preview":{"url":"https://x","title":"T","description":"D","site_name":"S","image":"AA==","width":65535,"height":0})");
  auto c = read_content_json(text);
  ASSERT_TRUE(c) << c.error().describe();
  EXPECT_EQ(write_content_json(*c), text);
  // Both thumbnails must exist before the next line goes through them. Width 2 was set only on the
  // innermost of the three nested entries.
  ASSERT_TRUE(c->files[0].thumb && c->files[0].thumb->file().thumb);
  EXPECT_EQ(c->files[0].thumb->file().thumb->file().width, 2u);
  const Content copy = *c;  // deep: the thumbnail chain is its own
  EXPECT_EQ(copy, *c);
  // Equality compares values, so it takes different addresses to show that the copy owns a
  // separate thumbnail.
  EXPECT_NE(&copy.files[0].thumb->file(), &c->files[0].thumb->file());
}

TEST(StoredContentTest, ReadingRules) {
  struct Case {
    std::string json;
    bool ok;
  };
  // The size rows cut the 10 characters "size":10, out and supply another size at the end, because
  // a repeated key would fail by itself. The offset found in a plain file_entry() fits, as both
  // texts are equal up to there. For the leftover bits, R is 17, binary 010001, and its last four
  // bits 0001 belong to no byte; the Q of AQ== is 010000 and leaves zeros. The upper bounds are
  // 4294967295 for a file's width, 65535 for a preview's and 255 for a choice.
  const Case cases[] = {
      {content_with(R"("files":[)" + file_entry(R"("thumb":null)") + "]"), true},
      {content_with(R"("files":[)" + file_entry(R"("thumb":{"upload":"00000000-0000-4000-8000-0000000000f1","key":"AA==","size":1,"sha256":"AA==","name":"t"})") + "]"), false},
      {content_with(R"("files":[)" + file_entry("", kKey16) + "]"), true},  // length is the fetch's to check
      {content_with(R"("files":[)" + file_entry("", "AQEBAQEBAQEBAQEBAQEBAQ") + "]"), false},  // no pad
      {content_with(R"("files":[)" + file_entry("", "AQEBAQEBAQEBAQEBAQEB-_==") + "]"), false},
      {content_with(R"("files":[)" + file_entry("", "AQEBAQEB\\nAQEBAQEBAQEBAQ==") + "]"), false},
      {content_with(R"("files":[)" + file_entry("", "AQ=") + "]"), false},
      {content_with(R"("files":[)" + file_entry("", "AR==") + "]"), false},  // leftover bits
      {content_with(R"("files":[)" + file_entry(R"("size":-1)").replace(file_entry().find(R"("size":10,)"), 10, "") + "]"), true},
      {content_with(R"("files":[)" + file_entry(R"("size":1.0)").replace(file_entry().find(R"("size":10,)"), 10, "") + "]"), false},
      {content_with(R"("files":[)" + file_entry(R"("width":4294967296)") + "]"), false},
      {content_with(R"("link_preview":{"url":"u","width":65536})"), false},
      {content_with(R"("link_preview":{"url":"u","width":65535})"), true},
      {content_with(R"("link_preview":null,"poll":null)"), true},
      {content_with(R"("link_preview":{"title":"t"})"), false},
      {content_with(R"("poll":{"options":[]})"), true},
      {content_with(R"("poll":{"multi":true})"), false},
      {content_with(R"("poll":{"options":[],"votes":[{"user":"00000000-0000-4000-8000-000000000003","choices":[0,256]}]})"), false},
      {content_with(R"("poll":{"options":[],"votes":[{"user":"00000000-0000-4000-8000-000000000003","choices":[]}]})"), true},
      {content_with(R"("reactions":[{"emoji":"x","users":[]}])"), true},
      {content_with(R"("reactions":[{"emoji":"x","users":null}])"), false},
      {content_with(R"("reactions":null)"), false},
      {content_with(R"("files":null)"), false},
      {content_with(R"("reactions":[{"emoji":"x","emoji":"y","users":[]}])"), false},
      {content_with(R"("text":"a","text":"b")"), false},
      {content_with(R"("other":{"deep":[{"x":[]}]},"text":"a")"), true},
      {content_with(R"("reactions":[["x",[]]])"), false},  // no array form here
      {R"({"text":"a"} x)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto content = read_content_json(c.json);
    EXPECT_EQ(content.has_value(), c.ok) << (content ? "" : content.error().describe());
  }
  // A poll without multi and votes is single-choice with no votes.
  auto poll = read_content_json(content_with(R"("poll":{"options":["a"]})"));
  ASSERT_TRUE(poll && poll->poll);
  EXPECT_FALSE(poll->poll->multi);
  // The defaults of a poll are written out, unlike the empty lists of the content around it.
  EXPECT_EQ(write_content_json(*poll), R"({"text":"","poll":{"options":["a"],"multi":false,"votes":[]}})");
}

TEST(StoredContentTest, NestingIsBoundedAtTheHundredAndTwentyEighthLevel) {
  // content (1) > files (2) > entry (3) > thumb (4) > ... : each thumb one level more.
  auto chain = [](int thumbs) {
    std::string inner = file_entry();
    // Wraps from the inside out: each turn pushes the text built so far one level deeper.
    for (int i = 0; i < thumbs; ++i) inner = file_entry(R"("thumb":)" + inner);
    return content_with(R"("files":[)" + inner + "]");
  };
  // The depth is 3 + thumbs, so 124 gives 127 and is read, while 125 gives 128 and is refused.
  EXPECT_TRUE(read_content_json(chain(124)));  // 127 levels
  EXPECT_FALSE(read_content_json(chain(125)));  // 128 levels
}

}  // namespace
}  // namespace murmelo::core
