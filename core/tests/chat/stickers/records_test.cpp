// The sticker pack and sticker answer records as the service writes them.

#include "chat/stickers/records.h"

#include <gtest/gtest.h>

namespace murmelo::core {
namespace {

// Checks how sticker packs and the answer for one sticker are read from JSON and written back. The
// two text builders produce a valid sticker and a pack around it, and each refusal changes one
// spot of that text, so a failure points at one rule.
std::string sticker_text() {
  return R"({"id":"0f8c2a1e-3b4d-4c5e-8f60-7a1b2c3d4e5f","pack_id":"1f8c2a1e-3b4d-4c5e-8f60-7a1b2c3d4e5f",)"
         R"("emoji":"🐱","format":"lottie","content_type":"application/x-tgsticker","width":512,"height":512,)"
         R"("size_bytes":1000,"sha256":"ab"})";
}

// extra goes in just before the closing brace, so it has to begin with a comma. Passing false for
// with_source leaves that key out entirely.
std::string pack_text(std::string visibility = "shared", std::string extra = "", bool with_source = true) {
  return R"({"id":"1f8c2a1e-3b4d-4c5e-8f60-7a1b2c3d4e5f","owner_id":"2f8c2a1e-3b4d-4c5e-8f60-7a1b2c3d4e5f",)"
         R"("title":"Cats","visibility":")" + visibility + R"(","company":false,)" +
         (with_source ? R"("source":"upload",)" : "") + R"("sticker_count":1,"stickers":[)" + sticker_text() +
         R"(],"created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-02T00:00:00Z")" + extra + "}";
}

TEST(StickerPackJson, ReadsWhatTheServiceWritesAndRefusesTheRest) {
  auto pack = read_sticker_pack_json(pack_text());
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->title, "Cats");
  EXPECT_EQ(pack->visibility, PackVisibility::shared);
  ASSERT_EQ(pack->stickers.size(), 1u);
  EXPECT_EQ(pack->stickers[0].format, StickerFormat::lottie);

  // A key the reader does not know is skipped.
  EXPECT_TRUE(read_sticker_pack_json(pack_text("shared", R"(,"cover":"x")")));
  // A visibility outside the known words is refused, and so is a pack without its source.
  EXPECT_FALSE(read_sticker_pack_json(pack_text("public")));
  EXPECT_FALSE(read_sticker_pack_json(pack_text("shared", "", false)));
  EXPECT_FALSE(read_sticker_pack_json(pack_text("shared", R"(,"title":"Dogs")")));  // a key twice
  auto negative = pack_text();
  // 17 is the length of the text being replaced, so only the count changes, from 1 to -1.
  negative.replace(negative.find("\"sticker_count\":1"), 17, "\"sticker_count\":-1");
  EXPECT_FALSE(read_sticker_pack_json(negative));
}

TEST(StickerPackJson, WritesInFieldOrderAndReadsBack) {
  auto pack = *read_sticker_pack_json(pack_text());
  auto text = write_sticker_pack_json(pack);
  EXPECT_EQ(text.find("{\"id\":"), 0u);
  EXPECT_LT(text.find("\"visibility\":\"shared\""), text.find("\"company\":false"));
  // Comparing whole records after a round trip catches a field that is written but not read, or
  // the other way round.
  auto again = read_sticker_pack_json(text);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, pack);
}

TEST(StickerInfoJson, PackIsOptional) {
  // A null pack and a missing one both read as no pack, while the sticker itself is required, as
  // the last check shows.
  auto with_null = json::read_text<StickerInfo>(R"({"sticker":)" + sticker_text() + R"(,"pack":null})",
                                                json::Rules::stored);
  ASSERT_TRUE(with_null);
  EXPECT_FALSE(with_null->pack);
  auto without = json::read_text<StickerInfo>(R"({"sticker":)" + sticker_text() + "}", json::Rules::stored);
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->pack);
  auto with_pack = json::read_text<StickerInfo>(R"({"sticker":)" + sticker_text() + R"(,"pack":)" + pack_text() + "}",
                                                json::Rules::stored);
  ASSERT_TRUE(with_pack);
  EXPECT_TRUE(with_pack->pack);
  EXPECT_FALSE(json::read_text<StickerInfo>(R"({"pack":null})", json::Rules::stored));
}

}  // namespace
}  // namespace murmelo::core
