#pragma once
// WebM stickers for the frame player of the web view: the EBML walk that finds the
// video track and its blocks (colour and alpha pictures), and the frame container
// "application/x-sticker-frames" written from them. Nothing is decoded here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client_error.h"
#include "chat/stickers/tgs.h"

namespace murmelo::core {

inline constexpr std::size_t kWebmMaxBlocks = 200;
inline constexpr std::uint64_t kStickerMaxMs = 3050;

struct WebmTrack {
  std::optional<std::string> codec_id;
  std::uint64_t number = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool video = false;
};

// Positions into the walked data: the pictures are copied only when written out.
struct WebmBlock {
  std::uint64_t track = 0;
  std::int64_t ticks = 0;
  std::string_view frame;
  std::optional<std::string_view> alpha;
};

struct WebmState {
  std::uint64_t timecode_scale = 1'000'000;
  std::uint64_t cluster_time = 0;
  std::vector<WebmTrack> tracks;
  std::vector<WebmBlock> blocks;
};

ClientError sticker_unreadable_error();

// Walks the elements of data[start, end) at this depth into state.
Result<void> walk_webm_elements(WebmState& state, std::string_view data, std::size_t start, std::size_t end,
                                int depth);
std::vector<const WebmBlock*> select_track_blocks(const std::vector<WebmBlock>& blocks, const WebmTrack& track);
bool vpx_frame_is_key(bool is_vp9, std::string_view frame);
Result<std::uint64_t> webm_time_to_ms(std::int64_t first_ticks, std::uint64_t scale, std::int64_t ticks);

// The frame container of a WebM sticker with an alpha plane.
Result<InlineData> webm_sticker_frames(std::string_view content_type, std::string_view data);

}  // namespace murmelo::core
