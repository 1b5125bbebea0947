// Fuzz target over the image decoders behind link-preview thumbnails: any bytes give
// nothing or pixels that match their sides, within the decode limits; a few bytes
// never make a large picture.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chat/previews/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murmelo::core;
  auto img = decode_preview_image(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!img) return 0;
  const std::uint64_t bytes = static_cast<std::uint64_t>(img->width) * img->height * 4;
  if (img->width == 0 || img->height == 0 || img->width > kMaxDecodeSide || img->height > kMaxDecodeSide ||
      bytes > kMaxDecodeBytes || img->pixels.size() != bytes)
    std::abort();
  if (bytes > (std::uint64_t{16} << 20) && bytes / 4096 > size) std::abort();
  return 0;
}
