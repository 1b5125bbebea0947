// WebM stickers to the frame container: the walk's refusals, the track and frame
// rules, and a container that reads back to the pictures and times put in.

#include "chat/stickers/webm.h"

#include <gtest/gtest.h>

namespace murmelo::core {
namespace {

// Builds WebM input from the inside out: numbers become big-endian bytes, el puts an id and the
// measured size before a finished payload, and block_body, group, track_entry and webm stack such
// elements into a file. Many tests pass that file to webm_sticker_frames and compare the error
// code, or take the returned container apart with read_container. Others walk a fragment directly,
// with a WebmState of their own that carries what the walk has found. Because el measures its
// payload, children must be complete before their parent is made.
std::string be(std::uint64_t v, int bytes) {
  std::string out;
  for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  return out;
}
// The ids already include their length marker, so the value alone tells how many bytes to write:
// 0x1F43B675 takes four, 0x2AD7B1 three, 0x75A1 two and 0xA0 one.
std::string id_bytes(std::uint32_t id) {
  int n = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
  return be(id, n);
}
// An element with its size as an 8-byte variable-length integer.
std::string el(std::uint32_t id, const std::string& payload) {
  // A first byte of 0x01 announces an 8-byte size, whose other seven bytes carry the value. The
  // fixed width lets a test patch the size in place.
  return id_bytes(id) + "\x01" + be(payload.size(), 7) + payload;
}
std::string uint_el(std::uint32_t id, std::uint64_t v) { return el(id, be(v, 8)); }

// The track number is a one-byte variable-length integer marked by 0x80, followed by the signed
// 16-bit time relative to the cluster, the flags and the frame.
std::string block_body(int track, std::int16_t rel, const std::string& frame, std::uint8_t flags = 0) {
  return std::string(1, static_cast<char>(0x80 | track)) + be(static_cast<std::uint16_t>(rel), 2) +
         std::string(1, static_cast<char>(flags)) + frame;
}
// Wraps the colour frame in a Block and the alpha frame in the BlockAdditions beside it, under the
// additional id 1, which marks alpha.
std::string group(int track, std::int16_t rel, const std::string& frame, const std::string& alpha) {
  std::string more = uint_el(0xEE, 1) + el(0xA5, alpha);
  return el(0xA0, el(0xA1, block_body(track, rel, frame)) + el(0x75A1, el(0xA6, more)));
}

// The defaults describe a track that is accepted, so a case names only what it changes.
struct Track {
  std::string codec = "V_VP9";
  std::uint64_t type = 1;
  std::optional<std::uint32_t> width = 64;
  std::uint32_t height = 64;
};
std::string track_entry(const Track& t, int number = 1) {
  std::string video;
  // An unset width leaves the element out altogether, which differs from writing a zero.
  if (t.width) video += uint_el(0xB0, *t.width);
  video += uint_el(0xBA, t.height);
  return el(0xAE, uint_el(0xD7, number) + uint_el(0x83, t.type) + el(0x86, t.codec) + el(0xE0, video));
}

const std::string kKey9("\x80\x11\x22", 3);    // VP9 key frame
const std::string kInter9("\x84\x33\x44", 3);  // VP9 inter frame
// Starts with the same byte as the colour key frame, so this alpha picture counts as a key frame
// too.
const std::string kAlphaKey("\x80\xAA", 2);

std::string webm(const std::vector<Track>& tracks, const std::string& blocks, std::optional<std::uint64_t> scale = {}) {
  // Without this element WebM's default of 1,000,000 ns per tick applies, so block times read as
  // milliseconds.
  std::string info = scale ? el(0x1549A966, uint_el(0x2AD7B1, *scale)) : "";
  std::string entries;
  int n = 1;
  // Tracks are numbered from 1 in list order; the blocks made for these tests belong to track 1.
  for (const auto& t : tracks) entries += track_entry(t, n++);
  // The cluster time is 0, so the relative time of a block is also its time in the file.
  return el(0x1A45DFA3, el(0x4282, "webm")) +
         el(0x18538067, info + el(0x1654AE6B, entries) + el(0x1F43B675, uint_el(0xE7, 0) + blocks));
}

std::string frames_at(std::initializer_list<std::int16_t> times) {
  std::string out;
  bool first = true;
  for (auto t : times) {
    // Only the first colour frame is a key frame, as a decodable sticker needs, while each alpha
    // frame is one.
    out += group(1, t, first ? kKey9 : kInter9, kAlphaKey);
    first = false;
  }
  return out;
}

std::string code_of(const Result<InlineData>& r) { return r ? "ok" : client_error_code(r.error()); }

struct Record {
  std::uint32_t time;
  // Bit 0 stands for a colour key frame and bit 1 for an alpha key frame, so 3 means both.
  int keys;
  std::string colour;
  std::string alpha;
};
struct Container {
  int codec;
  int width;
  int height;
  std::vector<Record> frames;
};
std::uint32_t get(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  // The cast stops bytes above 0x7F from being sign-extended into the higher bits. At most four
  // bytes fit the result.
  for (int k = 0; k < bytes; ++k) v = (v << 8) | static_cast<std::uint8_t>(s[at + k]);
  return v;
}
// Reads a 7-byte head of codec, width, height and frame count. Each record then has 13 bytes, made
// up of the time (4), the key bits (1) and two lengths (4 each), before the colour and alpha
// bytes.
Container read_container(const std::string& s) {
  Container c{s[0], static_cast<int>(get(s, 1, 2)), static_cast<int>(get(s, 3, 2)), {}};
  const auto count = get(s, 5, 2);
  std::size_t at = 7;
  for (std::uint32_t k = 0; k < count; ++k) {
    Record r{get(s, at, 4), s[at + 4], {}, {}};
    const auto c_len = get(s, at + 5, 4), a_len = get(s, at + 9, 4);
    r.colour = s.substr(at + 13, c_len);
    r.alpha = s.substr(at + 13 + c_len, a_len);
    at += 13 + c_len + a_len;
    c.frames.push_back(r);
  }
  EXPECT_EQ(at, s.size());  // no trailer
  return c;
}

TEST(StickerFrames, RoundTripOfPicturesAndTimes) {
  // The third frame's colour picture is a key frame, its alpha picture is not.
  const std::string blocks = group(1, 0, kKey9, kAlphaKey) + group(1, 40, kInter9, std::string("\x84\x01", 2)) +
                             group(1, 80, kKey9, std::string("\x84\x02", 2));
  // Blanks around the type, its case and its parameters do not matter.
  auto r = webm_sticker_frames(" Video/WebM; codecs=vp9 ", webm({Track{}}, blocks));
  ASSERT_TRUE(r) << client_error_code(r.error());
  EXPECT_EQ(r->content_type, "application/x-sticker-frames");
  auto c = read_container(r->bytes);
  EXPECT_EQ(c.codec, 1);
  EXPECT_EQ(c.width, 64);
  EXPECT_EQ(c.height, 64);
  ASSERT_EQ(c.frames.size(), 3u);
  EXPECT_EQ(c.frames[0].time, 0u);
  EXPECT_EQ(c.frames[1].time, 40u);
  EXPECT_EQ(c.frames[2].time, 80u);
  EXPECT_EQ(c.frames[0].keys, 3);
  EXPECT_EQ(c.frames[1].keys, 0);
  // The alpha frame starts with 0x84, an inter frame, so only the colour bit is set.
  EXPECT_EQ(c.frames[2].keys, 1);
  EXPECT_EQ(c.frames[0].colour, kKey9);
  EXPECT_EQ(c.frames[0].alpha, kAlphaKey);
  EXPECT_EQ(c.frames[1].alpha, std::string("\x84\x01", 2));
}

TEST(StickerFrames, TimesFollowTheScale) {
  // A scale of 0 is accepted and puts each frame at time 0.
  auto zero = webm_sticker_frames("video/webm", webm({Track{}}, frames_at({0, 40, 80}), 0));
  ASSERT_TRUE(zero);
  for (const auto& f : read_container(zero->bytes).frames) EXPECT_EQ(f.time, 0u);
  // 1000 ticks of 1000 ns make 1,000,000 ns, which is 1 ms.
  auto micro = webm_sticker_frames("video/webm", webm({Track{}}, frames_at({0, 1000}), 1000));
  ASSERT_TRUE(micro);
  EXPECT_EQ(read_container(micro->bytes).frames[1].time, 1u);
}

TEST(StickerFrames, Refusals) {
  Track audio{"A_OPUS", 2, std::nullopt, 0};
  Track vp8{"V_VP8", 1, 64, 64};
  const std::string vp8_blocks = group(1, 0, std::string("\x10\x01", 2), std::string("\x10\x02", 2));
  // SimpleBlocks have no place for additions, hence no alpha. The first frame is no key frame
  // either, so this case also shows that the missing alpha is what gets reported.
  std::string simple_only = el(0xA3, block_body(1, 0, kInter9)) + el(0xA3, block_body(1, 40, kInter9));
  std::string many;
  // The last of the 201 blocks is at 200 ms, far below the time limit, so it is the number of
  // blocks that makes this too long.
  for (int k = 0; k < 201; ++k) many += group(1, static_cast<std::int16_t>(k), k ? kInter9 : kKey9, kAlphaKey);
  // Flag 0x02 announces lacing, several frames in one block, which is refused.
  const std::string laced = el(0xA3, block_body(1, 0, kKey9, 0x02));
  // A width directly in the segment belongs to no track, so there is nothing it could be stored
  // in.
  const std::string field_first = el(0x18538067, uint_el(0xB0, 64));
  std::string past_parent = el(0x18538067, "");
  // The payload is empty, so the last byte of the element is the low byte of its size.
  past_parent[past_parent.size() - 1] = 9;  // claims nine bytes that are not there
  struct Case {
    std::string name;
    std::string type;
    std::string data;
    std::string expected;
  };
  // The limits are met from both sides: 512 and 513 wide, 3050 and 3051 ms. Times may repeat but
  // not go back. A codec that is not supported and a file without a video track get different
  // codes.
  const Case cases[] = {
      {"vp8", "video/webm", webm({vp8}, vp8_blocks), "ok"},
      {"matroska type", "video/x-matroska", webm({Track{}}, frames_at({0})), "file.not_inline"},
      {"av1", "video/webm", webm({Track{"V_AV1"}}, frames_at({0})), "sticker.bad_format"},
      {"audio only", "video/webm", webm({audio}, frames_at({0})), "sticker.unreadable"},
      {"512 square", "video/webm", webm({Track{"V_VP9", 1, 512, 512}}, frames_at({0})), "ok"},
      {"513 wide", "video/webm", webm({Track{"V_VP9", 1, 513, 100}}, frames_at({0})), "sticker.bad_size"},
      {"no width", "video/webm", webm({Track{"V_VP9", 1, std::nullopt, 100}}, frames_at({0})), "sticker.bad_size"},
      {"no alpha", "video/webm", webm({Track{}}, simple_only), "sticker.no_alpha"},
      {"3050 ms", "video/webm", webm({Track{}}, frames_at({0, 3050})), "ok"},
      {"3051 ms", "video/webm", webm({Track{}}, frames_at({0, 3051})), "sticker.too_long"},
      {"backwards", "video/webm", webm({Track{}}, frames_at({0, 80, 40})), "sticker.unreadable"},
      {"equal times", "video/webm", webm({Track{}}, frames_at({0, 40, 40})), "ok"},
      {"first not key", "video/webm", webm({Track{}}, group(1, 0, kInter9, kAlphaKey)), "sticker.unreadable"},
      {"201 blocks", "video/webm", webm({Track{}}, many), "sticker.too_long"},
      {"laced", "video/webm", webm({Track{}}, laced), "sticker.unreadable"},
      {"no blocks", "video/webm", webm({Track{}}, ""), "sticker.unreadable"},
      {"field before track", "video/webm", field_first, "sticker.unreadable"},
      {"past parent", "video/webm", past_parent, "sticker.unreadable"},
      {"not webm", "video/webm", "hello", "sticker.unreadable"},
      {"empty", "video/webm", "", "sticker.unreadable"},
  };
  for (const auto& c : cases) EXPECT_EQ(code_of(webm_sticker_frames(c.type, c.data)), c.expected) << c.name;
}

TEST(StickerFrames, WalkNestingIsBounded) {
  std::string nested = el(0xE0, "");
  // Thirteen nested elements in all, each well formed, so only the depth can be the reason for the
  // refusal.
  for (int k = 0; k < 12; ++k) nested = el(0xE0, nested);
  WebmState state;
  auto r = walk_webm_elements(state, nested, 0, nested.size(), 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "sticker.unreadable");
}

TEST(StickerFrames, KeyFrameBits) {
  // In VP8 a clear lowest bit marks a key frame. In VP9 the top two bits must be 10, which rules
  // out 0x40; then 0x08 means an existing frame is shown again and 0x04 an inter frame. Profile 3
  // has one more header bit, which moves the inter bit down to 0x02. An empty frame is no key
  // frame.
  const std::tuple<bool, std::string, bool> cases[] = {
      {false, std::string("\x10", 1), true},  {false, std::string("\x11", 1), false},
      {true, std::string("\x80", 1), true},   {true, std::string("\x84", 1), false},
      {true, std::string("\x88", 1), false},  {true, std::string("\x40", 1), false},
      {true, std::string("\xB0", 1), true},   {true, std::string("\xB2", 1), false},  // profile 3
      {true, std::string(), false},
  };
  for (const auto& [vp9, frame, key] : cases) EXPECT_EQ(vpx_frame_is_key(vp9, frame), key);
}

TEST(StickerFrames, TimeOverflowIsTooLong) {
  // The product of the two largest values needs far more than 64 bits and must end as a refusal,
  // not as a small wrapped time.
  auto r = webm_time_to_ms(0, ~0ull, std::numeric_limits<std::int64_t>::max());
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "sticker.too_long");
  // A time before the start, here 50 against 100, becomes 0 and not a negative number.
  EXPECT_EQ(*webm_time_to_ms(100, 1'000'000, 50), 0u);
}

// A peer's cluster time at the top of the range: refused, not overflowed into a tick.
TEST(StickerFrames, AClusterTimePastATicksRangeIsUnreadable) {
  // The third value plus the block's 0x7FFF gives exactly 0x7FFFFFFFFFFFFFFF, which a signed
  // 64-bit tick could still hold. It is refused all the same, so the bound on the cluster time
  // lies no higher than that.
  for (std::uint64_t at : {std::uint64_t{0x7FFFFFFFFFFFFFFF}, ~std::uint64_t{0}, std::uint64_t{0x7FFFFFFFFFFF8000}}) {
    const std::string file = el(0x18538067, el(0x1654AE6B, track_entry(Track{})) +
                                                el(0x1F43B675, uint_el(0xE7, at) + group(1, 0x7FFF, kKey9, kAlphaKey)));
    EXPECT_EQ(code_of(webm_sticker_frames("video/webm", file)), "sticker.unreadable") << at;
  }
}

TEST(StickerFrames, AlphaComesFromTheLastBlockAdditionsThatHasOne) {
  // An unset id leaves the element out, so the walk has to supply the default.
  auto more = [](std::optional<std::uint64_t> id, const std::string& data) {
    return el(0xA6, (id ? uint_el(0xEE, *id) : std::string()) + el(0xA5, data));
  };
  auto walk = [](const std::string& group_el) {
    WebmState state;
    // Puts a track in place by hand, so that a lone group can be walked without the elements that
    // would declare one.
    state.tracks.push_back(WebmTrack{});
    auto r = walk_webm_elements(state, group_el, 0, group_el.size(), 0);
    EXPECT_TRUE(r.has_value());
    // The view depends on the bytes of `group_el`, so callers compare it within the same
    // expression that builds the argument.
    return state.blocks.empty() ? std::optional<std::string_view>{} : state.blocks[0].alpha;
  };
  const std::string block = el(0xA1, block_body(1, 0, kKey9));
  // An id other than 1 is no alpha; an absent id counts as 1.
  EXPECT_FALSE(walk(el(0xA0, block + el(0x75A1, more(2, "x")))).has_value());
  EXPECT_EQ(walk(el(0xA0, block + el(0x75A1, more(std::nullopt, "a")))), "a");
  // A later BlockAdditions with an alpha replaces the first; one without leaves it.
  EXPECT_EQ(walk(el(0xA0, block + el(0x75A1, more(1, "a")) + el(0x75A1, more(1, "b")))), "b");
  EXPECT_EQ(walk(el(0xA0, block + el(0x75A1, more(1, "a")) + el(0x75A1, more(2, "c")))), "a");
}

}  // namespace
}  // namespace murmelo::core

namespace murmelo::core {
namespace {

// An element whose size is the one-byte unknown size: it reaches to its parent's end.
std::string unknown_el(std::uint32_t id, const std::string& payload) { return id_bytes(id) + "\xFF" + payload; }

// Inside a group an unknown size is refused even for the last child, where the parent's end would
// bound it. A Cluster written the same way is read through to its group.
TEST(StickerFrames, AGroupChildOfUnknownSizeIsRefusedWhereAClusterOfUnknownSizeReads) {
  auto walk = [](const std::string& data) {
    WebmState state;
    state.tracks.push_back(WebmTrack{});
    auto r = walk_webm_elements(state, data, 0, data.size(), 0);
    // The number of blocks is part of the answer, so a walk that succeeds but takes no block does
    // not pass for a good one.
    return r ? "ok:" + std::to_string(state.blocks.size()) : client_error_code(r.error());
  };
  const std::string block = el(0xA1, block_body(1, 0, kKey9));
  const std::string additions = el(0x75A1, el(0xA6, uint_el(0xEE, 1) + el(0xA5, "a")));
  struct Case {
    const char* what;
    std::string data;
    std::string expected;
  };
  const Case cases[] = {
      {"known sizes", el(0xA0, block + additions), "ok:1"},
      {"a Block of unknown size", el(0xA0, unknown_el(0xA1, block_body(1, 0, kKey9))), "sticker.unreadable"},
      // The unknown-size Block would otherwise swallow the additions after it.
      {"a Block of unknown size before additions", el(0xA0, unknown_el(0xA1, block_body(1, 0, kKey9)) + additions),
       "sticker.unreadable"},
      {"additions of unknown size", el(0xA0, block + unknown_el(0x75A1, el(0xA6, el(0xA5, "a")))),
       "sticker.unreadable"},
      {"an unknown child of unknown size", el(0xA0, block + unknown_el(0xEC, "pad")), "sticker.unreadable"},
      {"a Cluster of unknown size", unknown_el(0x1F43B675, uint_el(0xE7, 0) + el(0xA0, block + additions)), "ok:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.data), c.expected) << c.what;
}

}  // namespace
}  // namespace murmelo::core
