// The vy-file protocol's requests and responses: which paths reach which item, the
// Range rules, the header set (no sniffing, no caching, a sandboxing policy), which
// items may be read cross-origin, the video window and the status of each error.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "commands/files_fetch/file_protocol.h"
#include "chat/files/at_rest.h"
#include "support/temp_dir.h"

namespace vy::desktop {
namespace {

namespace mc = murmelo::core;
// The canonical form, lower case with dashes. The other accepted spellings are expected to read
// back as this one.
const std::string kId = "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f";

// Builds a plain GET; a test that needs another method changes the result.
shell::SchemeRequest get(std::string path, shell::Headers headers = {}) {
  shell::SchemeRequest r;
  r.method = "GET";
  r.path = std::move(path);
  r.headers = std::move(headers);
  return r;
}

TEST(FileRequest, PathsReachTheirItemOrAreNotFound) {
  // An encoded slash, a doubled leading slash, upper case and missing dashes are spellings of one
  // item, so they must give the same kind and id.
  for (std::string p : std::vector<std::string>{"/a%2F" + kId, "/a/" + kId, "//a/" + kId, "/a/0B8F3C1E-7D2A-4E5B-9C6D-1A2B3C4D5E6F",
                        "/a/0b8f3c1e7d2a4e5b9c6d1a2b3c4d5e6f"}) {
    auto r = parse_file_request(get(p));
    ASSERT_TRUE(std::holds_alternative<FileRequest>(r)) << p;
    EXPECT_EQ(std::get<FileRequest>(r).kind, 'a');
    EXPECT_EQ(std::get<FileRequest>(r).id.to_string(), kId);
  }
  // For kind 'p' a number after the dot is an index into the item, read apart from the id.
  auto p2 = parse_file_request(get("/p/" + kId + ".2"));
  ASSERT_TRUE(std::holds_alternative<FileRequest>(p2));
  EXPECT_EQ(std::get<FileRequest>(p2).index, 2u);
  // Near misses that must not be read leniently: no id, no separator, an unknown, doubled or
  // capital kind, a file extension, an index that is empty or no number, and a further path
  // segment.
  for (std::string p : std::vector<std::string>{"/a", "/a" + kId, "/x/" + kId, "/ab/" + kId, "/A/" + kId, "/a/" + kId + ".png",
                        "/p/" + kId + ".x", "/p/" + kId + ".", "/a/" + kId + "/x", "/"}) {
    auto r = parse_file_request(get(p));
    ASSERT_TRUE(std::holds_alternative<int>(r)) << p;
    EXPECT_EQ(std::get<int>(r), 404) << p;
  }
  // The path is one accepted above, so the 405 can come only from the method.
  auto head = get("/a/" + kId);
  head.method = "HEAD";
  EXPECT_EQ(std::get<int>(parse_file_request(head)), 405);
}

TEST(FileRequest, OnlyTheProgramsOwnOriginsCount) {
  auto own = parse_file_request(get("/a/" + kId, {{"Origin", "vy-app://localhost"}}));
  EXPECT_EQ(std::get<FileRequest>(own).origin, std::optional<std::string>("vy-app://localhost"));
  // A foreign origin does not fail the request. It is dropped, so the response has no origin to
  // echo.
  auto other = parse_file_request(get("/a/" + kId, {{"Origin", "https://evil.example"}}));
  EXPECT_FALSE(std::get<FileRequest>(other).origin);
  // A Range value holding a control character is likewise dropped, leaving a request without a
  // range.
  auto bad_range = parse_file_request(get("/a/" + kId, {{"Range", "bytes=0-\x01"}}));
  EXPECT_FALSE(std::get<FileRequest>(bad_range).range);
}

// Both ends of a range are inclusive. An end past the item is clamped, so 990-2000 of 1000 gives
// 990-999, and "-100" means the last hundred bytes, 900-999. A start at or past the size is
// invalid, which also rules out any range of an empty item. The twenty-digit start does not fit in
// 64 bits and must be refused, not wrapped.
TEST(RangeHeader, ReadsOneRangeOrRefuses) {
  struct Case {
    std::optional<std::string> header;
    std::uint64_t total;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> want;  // none: invalid
  };
  const Case cases[] = {
      {"bytes=0-99", 1000, {{0, 99}}},      {"bytes=990-2000", 1000, {{990, 999}}},
      {"bytes=-100", 1000, {{900, 999}}},   {"bytes=0-0", 1000, {{0, 0}}},
      {"bytes= 3 - 7 ", 1000, {{3, 7}}},    {"bytes=+3-7", 1000, {{3, 7}}},
      {"bytes=-5000", 1000, {{0, 999}}},    {"bytes=1000-", 1000, std::nullopt},
      {"bytes=5-2", 1000, std::nullopt},    {"bytes=-0", 1000, std::nullopt},
      {"bytes=0-1,5-9", 1000, std::nullopt}, {"BYTES=0-", 1000, std::nullopt},
      {"items=0-", 1000, std::nullopt},     {"bytes=0-", 0, std::nullopt},
      {"bytes=99999999999999999999-", 1000, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parse_range_header(c.header, c.total);
    if (c.want) {
      ASSERT_TRUE(std::holds_alternative<ByteRange>(r)) << *c.header;
      EXPECT_EQ(std::get<ByteRange>(r).start, c.want->first) << *c.header;
      EXPECT_EQ(std::get<ByteRange>(r).end, c.want->second) << *c.header;
    } else {
      EXPECT_TRUE(std::holds_alternative<RangeInvalid>(r)) << *c.header;
    }
  }
  // No header is a third outcome, distinct from an invalid one: the caller serves the item without
  // a range.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(parse_range_header(std::nullopt, 10)));
}

// An absent header gives nullopt, which compares unequal to any expected text, so the check fails
// instead of reading nothing.
std::optional<std::string> header_of(const shell::HttpResponse& r, std::string_view name) {
  auto v = shell::find_header(r.headers, name);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// The bytes are all alike because these tests look only at sizes, statuses and headers.
mc::WholeItem item(std::string type, std::size_t n) {
  return mc::WholeItem{std::move(type), std::make_shared<const std::vector<std::byte>>(n, std::byte{7})};
}

TEST(FileResponse, WholeItemsCarryTheStrictHeaderSet) {
  auto r = build_file_response(FileSource{item("image/png", 1000)}, 'a', std::nullopt, std::nullopt);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header_of(r, "Content-Length"), "1000");
  EXPECT_EQ(header_of(r, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(header_of(r, "Cache-Control"), "no-store");
  EXPECT_EQ(header_of(r, "Accept-Ranges"), "bytes");
  EXPECT_EQ(header_of(r, "Content-Security-Policy"), "sandbox; default-src 'none'");
  auto part = build_file_response(FileSource{item("image/png", 1000)}, 'a', "bytes=0-99", std::nullopt);
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(header_of(part, "Content-Range"), "bytes 0-99/1000");
  // Bytes 0 to 99 make 100, since both ends count.
  EXPECT_EQ(part.body_size(), 100u);
  auto refused = build_file_response(FileSource{item("image/png", 1000)}, 'a', "bytes=1000-", std::nullopt);
  EXPECT_EQ(refused.status, 416);
  // A refused range carries the item's size and no other header, so the page can ask again within
  // it.
  EXPECT_EQ(refused.headers.size(), 1u);
  EXPECT_EQ(header_of(refused, "Content-Range"), "bytes */1000");
  // A control character in the stored type must not reach a header line, so the response becomes
  // an error.
  EXPECT_EQ(build_file_response(FileSource{item("image/png\x01", 3)}, 'a', std::nullopt, std::nullopt).status, 500);
}

// The same origin is sent in each listed case, so a differing result comes from type and kind
// together: image/png is echoed for 's' but not for 'a', and JSON for 'j' but not for 'a'.
TEST(FileResponse, CrossOriginReadsOnlyForWhatScriptMustRead) {
  const std::optional<std::string> origin = "vy-app://localhost";
  struct Case {
    std::string type;
    char kind;
    bool echoed;
  };
  const Case cases[] = {
      {"audio/mpeg", 'a', true},        {"image/png", 'a', false},         {"image/png", 's', true},
      {"application/json", 'j', true},  {"application/json", 'a', false},  {"video/mp4; codecs=x", 'a', false},
      {"application/x-sticker-frames", 'W', true},
  };
  for (const auto& c : cases) {
    auto r = build_file_response(FileSource{item(c.type, 4)}, c.kind, std::nullopt, origin);
    EXPECT_EQ(header_of(r, "Access-Control-Allow-Origin").has_value(), c.echoed) << c.type << " " << c.kind;
    // Vary goes with the echoed origin, because the response then depends on a request header.
    EXPECT_EQ(header_of(r, "Vary").has_value(), c.echoed) << c.type;
  }
  auto none = build_file_response(FileSource{item("audio/mpeg", 4)}, 'a', std::nullopt, std::nullopt);
  EXPECT_FALSE(header_of(none, "Access-Control-Allow-Origin"));
}

// The status follows from code and kind: file.blocked is 403 for 'a' but 404 for 'v'. The 400 the
// error itself carries never shows.
TEST(FileResponse, ErrorsAreBareStatusesByKind) {
  struct Case {
    std::string code;
    char kind;
    int status;
  };
  const Case cases[] = {
      {"file.blocked", 'a', 403},   {"file.blocked", 'v', 404},      {"file.not_cached", 'v', 409},
      {"file.not_cached", 'a', 404}, {"file.not_inline", 'a', 415},   {"sticker.no_alpha", 'W', 415},
      {"file.not_ready", 'v', 409},  {"network.offline", 'a', 404},
  };
  for (const auto& c : cases) {
    auto r = build_file_response(FileSource{mc::ClientError::server(c.code, std::nullopt, 400)}, c.kind,
                                 std::nullopt, std::nullopt);
    EXPECT_EQ(r.status, c.status) << c.code << " " << c.kind;
    EXPECT_TRUE(r.headers.empty());
    EXPECT_EQ(r.body_size(), 0u);
  }
}

TEST(FileResponse, VideosComeInWindowsOfFourMebibytes) {
  vy::testing::TempDir tmp;
  const std::uint64_t total = 10485760;
  {
    std::ofstream out(tmp / "v.mp4", std::ios::binary);
    // Writing just the last byte gives the file its full length without writing ten mebibytes; the
    // block closes it before it is read.
    out.seekp(static_cast<std::streamoff>(total - 1));
    out.put('x');
  }
  mc::VideoStream v{"video/mp4", tmp / "v.mp4", total, std::nullopt};
  // Even with no range asked for, a long video answers 206 with its first window: 4194304 bytes,
  // ending at 4194303.
  auto first = build_video_response(v, std::nullopt, std::nullopt);
  EXPECT_EQ(first.status, 206);
  EXPECT_EQ(header_of(first, "Content-Range"), "bytes 0-4194303/10485760");
  EXPECT_EQ(header_of(first, "Content-Length"), "4194304");
  // The open range starts two windows in, where 10485760 - 8388608 = 2097152 bytes are left, less
  // than a window, so it ends at the last byte.
  auto tail = build_video_response(v, "bytes=8388608-", "vy-app://localhost");
  EXPECT_EQ(header_of(tail, "Content-Range"), "bytes 8388608-10485759/10485760");
  EXPECT_EQ(tail.body_size(), 2097152u);
  EXPECT_EQ(header_of(tail, "Access-Control-Allow-Origin"), "vy-app://localhost");
  EXPECT_EQ(build_video_response(v, "bytes=10485760-", std::nullopt).status, 416);
  // The stream claims ten bytes more than the file holds. The range is valid for the claimed size
  // but runs past the file's end, so the answer is 404 and not a short body.
  mc::VideoStream shorter{"video/mp4", tmp / "v.mp4", total + 10, std::nullopt};
  EXPECT_EQ(build_video_response(shorter, "bytes=10485700-", std::nullopt).status, 404);
}

TEST(FileResponse, ASealedVideoIsDecryptedOnlyForItsWindow) {
  vy::testing::TempDir tmp;
  std::vector<std::uint8_t> plain(300000);
  // The i / 300 term keeps the pattern from repeating every 256 bytes, so data decrypted from a
  // wrong offset would not match.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 13 + i / 300);
  mc::FileKey key{};
  key[7] = 42;
  const auto path = tmp / "v.mp4";
  ASSERT_TRUE(mc::keep_sealed_copy(mc::StagedSource::bytes(plain), path, key));
  // The size given is that of the plain bytes, and ranges count in those too, not in positions of
  // the sealed file.
  mc::VideoStream v{"video/mp4", path, plain.size(), key};
  // A window across the first chunk boundary.
  auto r = build_video_response(v, "bytes=65000-70000", std::nullopt);
  ASSERT_EQ(r.status, 206);
  EXPECT_EQ(header_of(r, "Content-Range"), "bytes 65000-70000/300000");
  ASSERT_EQ(r.body_size(), 5001u);
  EXPECT_TRUE(std::equal(plain.begin() + 65000, plain.begin() + 70001,
                         reinterpret_cast<const std::uint8_t*>(std::get<shell::Bytes>(r.body)->data())));
  // A changed chunk answers nothing for a window over it, and the rest still plays.
  {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    // A position in the sealed file, 131125, unlike the windows asked for below, which count plain
    // bytes.
    const std::streamoff at = 11 + 65552 * 2 + 10;
    char c = 0;
    f.seekg(at);
    f.get(c);
    // Reading moved the file's position on by one, so it is set back to overwrite the same byte.
    // The XOR makes the new value differ whatever the old one was.
    f.seekp(at);
    f.put(static_cast<char>(c ^ 1));
  }
  EXPECT_EQ(build_video_response(v, "bytes=140000-140010", std::nullopt).status, 404);
  // A window away from the change still answers, which shows that a request checks only the chunks
  // it needs, not the whole file.
  EXPECT_EQ(build_video_response(v, "bytes=0-100", std::nullopt).status, 206);
}

}  // namespace
}  // namespace vy::desktop
