/*
 * Reads a WebM sticker in two stages: a recursive walk of the EBML tree gathers tracks and blocks
 * into one shared state, then the writer picks a video track, checks it and writes its frames with
 * millisecond times. Order in the data matters to the walk: track fields go to the latest
 * TrackEntry, and a block takes the cluster time read last. Blocks hold views into the input, so
 * the input must outlive the state. On an error no partial container is returned.
 */
#include "chat/stickers/webm.h"

#include <limits>

#include "chat/stickers/checks.h"
#include "result/try.h"

namespace murmelo::core {
namespace {

// The top level is depth 0, and the body of Video inside Segment, Tracks and TrackEntry is depth
// 4. The limit keeps nested containers from running the stack deep.
constexpr int kMaxDepth = 8;

// The product of a tick count and the scale needs 128 bits before its overflow check.
__extension__ typedef __int128 I128;
__extension__ typedef unsigned __int128 U128;

// Offsets count from the start of the whole data, not of the parent; end is one past the last byte
// and never lies beyond the parent's end.
struct Element {
  std::uint64_t id = 0;
  std::size_t body = 0;
  std::size_t end = 0;
  bool unknown_size = false;  // reaches to the end of its parent
};

// An EBML variable-length integer at pos: its length and value (marker kept or not).
struct Vint {
  std::size_t length = 0;
  std::uint64_t value = 0;
  // Every value bit is set, which as a size means "unknown".
  bool all_ones = false;
};

// The leading zero bits of the first byte give the length, 1 to 8 bytes. For example 0x42 0x86 has
// its marker in the second bit: length 2, value 0x4286 with the marker kept and 0x0286 without.
// The result is none when the bytes would run past end.
std::optional<Vint> read_vint(std::string_view data, std::size_t pos, std::size_t end, bool keep_marker) {
  if (pos >= end) return std::nullopt;
  const auto first = static_cast<std::uint8_t>(data[pos]);
  // A zero byte has no marker bit, so the loop below would find nothing to stop at.
  if (first == 0) return std::nullopt;
  std::size_t length = 1;
  while (!(first & (0x80 >> (length - 1)))) ++length;
  if (end - pos < length) return std::nullopt;
  const std::uint8_t marker = static_cast<std::uint8_t>(0x80 >> (length - 1));
  std::uint64_t value = keep_marker ? first : (first & (marker - 1));
  bool ones = (first & (marker - 1)) == (marker - 1);
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<std::uint8_t>(data[pos + k]);
    value = (value << 8) | b;
    ones = ones && b == 0xFF;
  }
  return Vint{length, value, ones};
}

// Reads an id (marker kept) and a size (marker removed). For example D7 81 01 gives id 0xD7, a
// body two bytes after pos and an end three bytes after it. The end always lies past pos, so a
// loop that continues from it makes progress.
Result<Element> next_element(std::string_view data, std::size_t pos, std::size_t end) {
  auto id = read_vint(data, pos, end, true);
  if (!id) return std::unexpected(sticker_unreadable_error());
  auto size = read_vint(data, pos + id->length, end, false);
  if (!size) return std::unexpected(sticker_unreadable_error());
  const std::size_t body = pos + id->length + size->length;
  // Must come before the range check, which would take a size byte of 0xFF as 127.
  if (size->all_ones) return Element{id->value, body, end, true};
  // Compared with what is left rather than added to body, so a huge size cannot wrap around.
  if (size->value > end - body) return std::unexpected(sticker_unreadable_error());
  return Element{id->value, body, body + static_cast<std::size_t>(size->value)};
}

// Big-endian: 0F 42 40 gives 1'000'000. An empty body gives 0, and more than 8 bytes are refused
// because the high ones would be shifted out.
Result<std::uint64_t> read_uint(std::string_view data, const Element& e) {
  if (e.end - e.body > 8) return std::unexpected(sticker_unreadable_error());
  std::uint64_t v = 0;
  for (std::size_t k = e.body; k < e.end; ++k) v = (v << 8) | static_cast<std::uint8_t>(data[k]);
  return v;
}

// A plain cast would turn 2^32 + 512 into 512, which passes the later size check; the saturated
// value fails it.
std::uint32_t saturate(std::uint64_t v) {
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

// A block is a track number, a signed 16-bit time relative to the cluster, a flags byte and the
// frame. With cluster time 1000, the bytes FF F6 mean -10, so the block stands at tick 990. The
// cluster time must therefore be in state already.
Result<WebmBlock> read_block(const WebmState& state, std::string_view data, const Element& e) {
  auto track = read_vint(data, e.body, e.end, false);
  if (!track) return std::unexpected(sticker_unreadable_error());
  std::size_t pos = e.body + track->length;
  if (e.end - pos < 3) return std::unexpected(sticker_unreadable_error());
  const auto rel = static_cast<std::int16_t>((static_cast<std::uint8_t>(data[pos]) << 8) |
                                             static_cast<std::uint8_t>(data[pos + 1]));
  const auto flags = static_cast<std::uint8_t>(data[pos + 2]);
  pos += 3;
  // These bits mark lacing, where one block packs several frames; the rest of the block is taken
  // as a single frame here.
  if (flags & 0x06) return std::unexpected(sticker_unreadable_error());
  if (pos == e.end) return std::unexpected(sticker_unreadable_error());
  // A cluster time past what a tick count holds is no sticker's (and would overflow).
  if (state.cluster_time > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - 0x8000))
    return std::unexpected(sticker_unreadable_error());
  WebmBlock b;
  b.track = track->value;
  b.ticks = static_cast<std::int64_t>(state.cluster_time) + rel;
  b.frame = data.substr(pos, e.end - pos);
  return b;
}

// The alpha picture of a BlockAdditions element: the first BlockMore with id 1.
Result<std::optional<std::string_view>> read_additions(std::string_view data, const Element& additions) {
  for (std::size_t pos = additions.body; pos < additions.end;) {
    VY_TRY(auto more, next_element(data, pos, additions.end));
    pos = more.end;
    if (more.id != 0xA6) continue;
    // An absent id field counts as 1. The id and the picture may come in either order, as they are
    // judged after the loop.
    std::uint64_t add_id = 1;
    std::optional<std::string_view> additional;
    for (std::size_t p = more.body; p < more.end;) {
      VY_TRY(auto field, next_element(data, p, more.end));
      p = field.end;
      if (field.id == 0xEE) {
        VY_TRY(auto v, read_uint(data, field));
        add_id = v;
      } else if (field.id == 0xA5) {
        additional = data.substr(field.body, field.end - field.body);
      }
    }
    // An empty picture does not count, and the next BlockMore is tried.
    if (add_id == 1 && additional && !additional->empty()) return additional;
  }
  return std::optional<std::string_view>{};
}

Result<WebmBlock> read_group(const WebmState& state, std::string_view data, const Element& group) {
  std::optional<Element> block;
  std::optional<std::string_view> alpha;
  for (std::size_t pos = group.body; pos < group.end;) {
    VY_TRY(auto child, next_element(data, pos, group.end));
    // A group's children have known sizes: one that claims the rest could hide others.
    if (child.unknown_size) return std::unexpected(sticker_unreadable_error());
    pos = child.end;
    if (child.id == 0xA1) {
      block = child;
    } else if (child.id == 0x75A1) {
      // A later BlockAdditions that holds an alpha picture replaces an earlier one.
      VY_TRY(auto found, read_additions(data, child));
      if (found) alpha = found;
    }
  }
  if (!block) return std::unexpected(sticker_unreadable_error());
  // Read after the loop, so the additions may stand before or after the block; of several blocks
  // the last is used. A missing alpha picture is no error here: the writer refuses it if the block
  // is on the chosen track.
  auto b = read_block(state, data, *block);
  if (!b) return b;
  b->alpha = alpha;
  return b;
}

// Big-endian, low 16 bits only. The values written fit: sides are at most 512 and blocks at most
// 200.
void put_u16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}
void put_u32(std::string& out, std::uint64_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

ClientError sticker_unreadable_error() { return sticker_error(codes::sticker_unreadable); }

// Containers are walked with the same state one level deeper, and ids without a case are skipped
// by their size. An error at any level ends the whole walk, but what was gathered before it stays
// in state.
Result<void> walk_webm_elements(WebmState& state, std::string_view data, std::size_t start, std::size_t end,
                                int depth) {
  if (depth > kMaxDepth) return std::unexpected(sticker_unreadable_error());
  for (std::size_t pos = start; pos < end;) {
    VY_TRY(auto e, next_element(data, pos, end));
    pos = e.end;
    // Looked up anew for each field, because adding a track can move the vector's elements.
    auto last_track = [&]() -> WebmTrack* { return state.tracks.empty() ? nullptr : &state.tracks.back(); };
    switch (e.id) {
      case 0x18538067:  // Segment
      case 0x1549A966:  // Info
      case 0x1654AE6B:  // Tracks
      case 0x1F43B675:  // Cluster
      case 0xE0:        // Video
        if (auto r = walk_webm_elements(state, data, e.body, e.end, depth + 1); !r) return r;
        break;
      case 0xAE:  // TrackEntry
        // Added before its children are walked, so that their fields land on this entry.
        state.tracks.push_back(WebmTrack{});
        if (auto r = walk_webm_elements(state, data, e.body, e.end, depth + 1); !r) return r;
        break;
      case 0x2AD7B1:
      case 0xE7: {
        VY_TRY(auto v, read_uint(data, e));
        (e.id == 0xE7 ? state.cluster_time : state.timecode_scale) = v;
        break;
      }
      // Width and height sit inside Video, yet reach the right track because Video is walked
      // within its TrackEntry. A field before the first entry has no owner and is refused.
      case 0x83:
      case 0xB0:
      case 0xBA:
      case 0xD7: {
        auto* t = last_track();
        if (!t) return std::unexpected(sticker_unreadable_error());
        VY_TRY(auto v, read_uint(data, e));
        if (e.id == 0x83) t->video = v == 1;
        if (e.id == 0xB0) t->width = saturate(v);
        if (e.id == 0xBA) t->height = saturate(v);
        if (e.id == 0xD7) t->number = v;
        break;
      }
      case 0x86: {
        auto* t = last_track();
        if (!t) return std::unexpected(sticker_unreadable_error());
        t->codec_id = std::string(data.substr(e.body, e.end - e.body));
        break;
      }
      // A block outside a group carries no additions, so its alpha stays empty.
      case 0xA3: {
        VY_TRY(auto b, read_block(state, data, e));
        state.blocks.push_back(b);
        break;
      }
      case 0xA0: {
        VY_TRY(auto b, read_group(state, data, e));
        state.blocks.push_back(b);
        break;
      }
      default:
        break;
    }
    // Counts the blocks of all tracks together: 200 pass, and the 201st stops the walk before the
    // list grows further.
    if (state.blocks.size() > kWebmMaxBlocks) return std::unexpected(sticker_error(codes::sticker_too_long));
  }
  return {};
}

// Keeps the order of the data. The pointers are valid only while the blocks vector is left
// unchanged.
std::vector<const WebmBlock*> select_track_blocks(const std::vector<WebmBlock>& blocks, const WebmTrack& track) {
  std::vector<const WebmBlock*> out;
  for (const auto& b : blocks)
    if (b.track == track.number) out.push_back(&b);
  return out;
}

// VP8 marks a key frame with a zero lowest bit. VP9 starts with the bits 10, then the profile;
// profile 3 has one more reserved bit, which moves the later flags down by one. In profile 0, 0x82
// is a key frame and 0x86 is not. A VP9 header that only shows an existing frame is not a key
// frame.
bool vpx_frame_is_key(bool is_vp9, std::string_view frame) {
  if (frame.empty()) return false;
  const auto b = static_cast<std::uint8_t>(frame[0]);
  if (!is_vp9) return (b & 0x01) == 0;
  if (b < 0x80 || b > 0xBF) return false;
  const int profile = ((b >> 5) & 1) + 2 * ((b >> 4) & 1);
  const int show_existing = profile == 3 ? (b >> 2) & 1 : (b >> 3) & 1;
  const int frame_type = profile == 3 ? (b >> 1) & 1 : (b >> 2) & 1;
  return show_existing == 0 && frame_type == 0;
}

// Ticks times scale are nanoseconds since the first block: at scale 1'000'000, ticks 73 after a
// first 40 give 33 ms. A block before the first gives 0, and a zero scale counts as 1.
Result<std::uint64_t> webm_time_to_ms(std::int64_t first_ticks, std::uint64_t scale, std::int64_t ticks) {
  const I128 diff = static_cast<I128>(ticks) - first_ticks;
  const U128 d = diff > 0 ? static_cast<U128>(diff) : 0;
  const U128 product = d * (scale == 0 ? 1 : scale);
  // With a high half of at most 999'999 the product is below 1'000'000 * 2^64, so the quotient
  // fits 64 bits.
  if (static_cast<std::uint64_t>(product >> 64) > 999'999) return std::unexpected(sticker_error(codes::sticker_too_long));
  return static_cast<std::uint64_t>(product / 1'000'000);
}

Result<InlineData> webm_sticker_frames(std::string_view content_type, std::string_view data) {
  if (!content_type_is(content_type, "video/webm")) return std::unexpected(sticker_error(codes::file_not_inline));
  WebmState state;
  VY_TRY_VOID(walk_webm_elements(state, data, 0, data.size(), 0));
  const WebmTrack* track = nullptr;
  for (const auto& t : state.tracks) {
    // A track not marked as video still qualifies by its codec name; the first match is used and
    // later ones are ignored.
    if (t.video || (t.codec_id && t.codec_id->size() >= 4 && t.codec_id->starts_with("V_VP"))) {
      track = &t;
      break;
    }
  }
  if (!track) return std::unexpected(sticker_unreadable_error());
  bool vp9 = false;
  // A missing codec id equals neither name and so ends as a bad format.
  if (track->codec_id == "V_VP9") {
    vp9 = true;
  } else if (track->codec_id != "V_VP8") {
    return std::unexpected(sticker_error(codes::sticker_bad_format));
  }
  if (track->width < 1 || track->width > 512 || track->height < 1 || track->height > 512)
    return std::unexpected(sticker_error(codes::sticker_bad_size));
  const auto blocks = select_track_blocks(state.blocks, *track);
  if (blocks.empty()) return std::unexpected(sticker_unreadable_error());
  for (const auto* b : blocks)
    if (!b->alpha) return std::unexpected(sticker_error(codes::sticker_no_alpha));
  // Colour and alpha are separate streams, and each must start with a key frame, as no earlier
  // picture exists to build on.
  if (!vpx_frame_is_key(vp9, blocks.front()->frame) || !vpx_frame_is_key(vp9, *blocks.front()->alpha))
    return std::unexpected(sticker_unreadable_error());

  std::string out;
  // Room for the pictures, 13 bytes per frame (time 4, flags 1, two sizes of 4) and the 7-byte
  // header.
  out.reserve(data.size() + 13 * blocks.size() + 16);
  out.push_back(vp9 ? 1 : 0);
  put_u16(out, track->width);
  put_u16(out, track->height);
  put_u16(out, static_cast<std::uint32_t>(blocks.size()));
  std::uint64_t previous = 0;
  for (const auto* b : blocks) {
    VY_TRY(auto time, webm_time_to_ms(blocks.front()->ticks, state.timecode_scale, b->ticks));
    // Equal times are allowed, going back is not. The limit below includes its bound: 3050 ms
    // passes, 3051 does not.
    if (time < previous) return std::unexpected(sticker_unreadable_error());
    if (time > kStickerMaxMs) return std::unexpected(sticker_error(codes::sticker_too_long));
    put_u32(out, time);
    // Bit 1 marks a colour key frame and bit 2 an alpha key frame, so the first frame carries 3.
    out.push_back(static_cast<char>((vpx_frame_is_key(vp9, b->frame) ? 1 : 0) |
                                    (vpx_frame_is_key(vp9, *b->alpha) ? 2 : 0)));
    put_u32(out, b->frame.size());
    put_u32(out, b->alpha->size());
    out.append(b->frame);
    out.append(*b->alpha);
    previous = time;
  }
  return InlineData{"application/x-sticker-frames", std::move(out)};
}

}  // namespace murmelo::core
