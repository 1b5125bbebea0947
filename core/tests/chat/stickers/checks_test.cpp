// The sticker upload check, the pack title, the size buckets and the file name of a
// sticker sent as a file.

#include "chat/stickers/checks.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "logging/log.h"

namespace murmelo::core {
namespace {

std::string code_of(const ClientError& e) { return client_error_code(e); }

TEST(StickerUploadCheck, TypeComesBeforeSize) {
  struct Case {
    std::string name;
    std::uint64_t size;
    std::string expected;  // content type or code
  };
  // The extension counts without regard to case. 524,288 bytes, which is 512 times 1024, still
  // fit, and one more is too large. The gif is over the size in one case and empty in another, and
  // both times the type is what gets reported; an empty png passes the type and fails as
  // unreadable.
  const Case cases[] = {
      {"cat.TGS", 1000, "application/x-tgsticker"},
      {"cat.png", 10, "image/png"},
      {"cat.webm", 10, "video/webm"},
      {"cat.webp", 524'288, "image/webp"},
      {"cat.webp", 524'289, "sticker.too_large"},
      {"cat.jpg", 10, "sticker.format_invalid"},
      {"cat.gif", 600'000, "sticker.format_invalid"},
      {"cat.gif", 0, "sticker.format_invalid"},
      {"cat", 10, "sticker.format_invalid"},
      {"cat.png", 0, "sticker.unreadable"},
  };
  for (const auto& c : cases) {
    auto r = check_sticker_upload(c.name, c.size);
    // Puts the content type or the error code into one string, so one column of the table covers
    // both outcomes.
    EXPECT_EQ(r ? *r : code_of(r.error()), c.expected) << c.name << " " << c.size;
    if (!r) {
      ASSERT_TRUE(r.error().is<ClientError::Server>());
      EXPECT_EQ(r.error().get<ClientError::Server>()->status, 400);
      // The error has the shape of a server's refusal, with status 400, but carries no request id.
      EXPECT_FALSE(r.error().get<ClientError::Server>()->request_id);
    }
  }
}

TEST(PackTitle, ControlsGoAndWhiteSpaceIsTrimmed) {
  std::string emoji64, emoji65;
  // Four bytes each, so 64 of them take 256 bytes and are still accepted: the limit counts code
  // points, not bytes.
  for (int i = 0; i < 64; ++i) emoji64 += "\xF0\x9F\x98\x80";  // U+1F600
  emoji65 = emoji64 + "\xF0\x9F\x98\x80";
  // A family emoji: several code points joined, each counted.
  std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  // A reader sees 13 signs, but the joiners count as well, so this title is over the limit.
  std::string many_families;
  for (int i = 0; i < 13; ++i) many_families += family;  // 13 x 5 = 65 code points
  struct Case {
    std::string title;
    std::optional<std::string> cleaned;
  };
  // C2 85 is the control U+0085 and C2 A0 the no-break space, both two bytes in UTF-8, so cleaning
  // has to work on code points. A title with nothing left after cleaning is refused, as is one
  // that is too long; it is not cut.
  const Case cases[] = {
      {"  Cats\t", "Cats"},
      {"Ca\x07ts", "Cats"},
      {"Ca\xC2\x85ts", "Cats"},
      {"   ", std::nullopt},
      {"\x01\x02\x7F", std::nullopt},
      {"\xC2\xA0\xC2\xA0", std::nullopt},
      {emoji64, emoji64},
      {emoji65, std::nullopt},
      {many_families, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = clean_pack_title(c.title);
    if (c.cleaned) {
      ASSERT_TRUE(r) << c.title;
      EXPECT_EQ(*r, *c.cleaned);
    } else {
      ASSERT_FALSE(r) << c.title;
      EXPECT_EQ(code_of(r.error()), "sticker_pack.title_invalid");
    }
  }
}

TEST(StickerPadding, OtherTypesGetZeroBytesUpToTheBucket) {
  // A size that is exactly a bucket stays as it is, and one byte more moves on to the next. Data
  // beyond the largest bucket, as with 600,000, is returned without padding.
  const std::pair<std::size_t, std::size_t> cases[] = {
      {10'000, 16'384}, {16'384, 16'384}, {16'385, 32'768}, {1, 16'384}, {524'288, 524'288}, {600'000, 600'000},
  };
  for (auto [n, padded] : cases) {
    // Filled with a byte other than zero, so that data and padding can be told apart.
    std::string data(n, '\x5A');
    auto out = pad_sticker_data(data, "image/png");
    ASSERT_EQ(out.size(), padded) << n;
    EXPECT_EQ(out.substr(0, n), data);
    EXPECT_EQ(out.find_first_not_of('\0', n), std::string::npos) << n;
  }
}

TEST(StickerPadding, WebmGetsAVoidElementReadersSkip) {
  std::string data(10'000, '\x5A');
  auto out = pad_sticker_data(data, "video/webm");
  ASSERT_EQ(out.size(), 16'384u);
  EXPECT_EQ(out.substr(0, 10'000), data);
  // EC is the Void element's id, and 01 starts a size field of eight bytes, which makes a head of
  // 9. The payload is 16,384 - 10,000 - 9 = 6,375, or 18 E7 in hex. The explicit length is needed
  // because the literal contains zero bytes.
  const std::string head("\xEC\x01\x00\x00\x00\x00\x00\x18\xE7", 9);  // payload 6375
  EXPECT_EQ(out.substr(10'000, 9), head);
  EXPECT_EQ(out.find_first_not_of('\0', 10'009), std::string::npos);

  // 16,375 + 9 is exactly 16,384: the head just fits, with a payload of zero.
  auto exact = pad_sticker_data(std::string(16'375, 'a'), "video/webm");
  ASSERT_EQ(exact.size(), 16'384u);
  EXPECT_EQ(exact.substr(16'375), std::string("\xEC\x01\0\0\0\0\0\0\0", 9));

  // The head needs 9 bytes, so 16,376 with 8 left has to go up to 32,768. 524,279 is the last size
  // that fits the largest bucket; from 524,280 on there is no room and no larger bucket, so the
  // data stays unpadded. 16,384 already fills its bucket.
  const std::pair<std::size_t, std::size_t> sizes[] = {
      {16'376, 32'768}, {16'383, 32'768}, {16'384, 16'384}, {524'279, 524'288},
      {524'280, 524'280}, {524'287, 524'287}, {524'289, 524'289},
  };
  for (auto [n, padded] : sizes) EXPECT_EQ(pad_sticker_data(std::string(n, 'a'), "video/webm").size(), padded) << n;

  // Another letter case is not WebM: zero bytes, no Void element.
  auto other = pad_sticker_data(data, "Video/WebM");
  EXPECT_EQ(other.find_first_not_of('\0', 10'000), std::string::npos);
}

TEST(StickerFileName, ExtensionByExactContentType) {
  const auto id = *Uuid::parse("0f8c2a1e-3b4d-4c5e-8f60-7a1b2c3d4e5f");
  // The type is compared letter by letter, and whatever is not recognised gets webp, which is why
  // "IMAGE/PNG" does not end in png.
  const std::pair<std::string, std::string> cases[] = {
      {"application/x-tgsticker", "tgs"}, {"video/webm", "webm"}, {"image/png", "png"},
      {"image/webp", "webp"},             {"IMAGE/PNG", "webp"},
  };
  for (const auto& [type, ext] : cases)
    EXPECT_EQ(sticker_file_name(id, type), "sticker.0f8c2a1e-3b4d-4c5e-8f60-7a1b2c3d4e5f." + ext);
}

TEST(TelegramFailure, TheBotTokenNeverReachesTheLog) {
  auto log = logging::logger("murmelo_core::chat::telegram");
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
  log->sinks().push_back(sink);
  const auto level = log->level();
  // Opens the logger for the line under test. The old level and the sinks are put back before the
  // checks, so a failing check can't leave them changed.
  log->set_level(spdlog::level::info);
  TransportFailure failure;
  failure.curl_code = 6;
  // The first entry carries the token within the request's address, the second gives the cause
  // without it.
  failure.chain = {"request to https://api.telegram.org/bot123456:SECRET/getStickerSet?name=cats failed",
                   "Could not resolve host: api.telegram.org"};
  auto e = telegram_request_failed(failure);
  log->set_level(level);
  log->sinks().pop_back();
  EXPECT_EQ(client_error_code(e), "telegram.unreachable");
  ASSERT_TRUE(e.get<ClientError::Server>());
  EXPECT_EQ(e.get<ClientError::Server>()->status, 400);
  auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("telegram request failed"), std::string::npos);
  EXPECT_NE(lines[0].find("Could not resolve host"), std::string::npos);
  // Both the token and the method name must be gone, so it is the address as a whole that stays
  // out, while the cause is still logged.
  EXPECT_EQ(lines[0].find("SECRET"), std::string::npos);
  EXPECT_EQ(lines[0].find("getStickerSet"), std::string::npos);
}

}  // namespace
}  // namespace murmelo::core
