#pragma once
// The small JPEG a link preview carries inline: PNG, JPEG, GIF or WebP bytes (the first
// frame of an animation), limits on width, height and pixel count checked from the
// header before any pixel is decoded, flattened onto white, fitted into 320, 240 or
// 160 pixels and encoded at falling qualities until it fits 26 KiB. Pure and blocking:
// run it on the blocking pool.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo::core {

inline constexpr std::size_t kThumbnailBudget = 26624;
inline constexpr std::uint32_t kMaxDecodeSide = 8192;
inline constexpr std::uint64_t kMaxDecodeBytes = 134217728;
// At most this many pixels are decoded, whatever the file: the RGBA image and its
// flattened copy (7 bytes a pixel) then stay within kMaxDecodeBytes together.
inline constexpr std::uint64_t kMaxDecodePixels = std::uint64_t{4096} * 4096;

struct Thumbnail {
  std::string jpeg;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// 8-bit RGBA pixels of a decoded image.
struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes the first frame under the limits; none for any other format or failure.
std::optional<Rgba> decode_preview_image(std::string_view bytes);

std::optional<Thumbnail> make_link_thumbnail(std::string_view bytes);

}  // namespace murmelo::core
