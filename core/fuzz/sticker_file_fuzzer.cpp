// Fuzz target over what a peer's sticker file is read with before the web view plays
// it: the WebM walk into the frame container and the TGS inflation and Lottie head.
// Any bytes give a refusal or a well-formed answer, never a crash.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chat/stickers/tgs.h"
#include "chat/stickers/webm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murmelo::core;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto frames = webm_sticker_frames("video/webm", bytes)) {
    // kind, width, height, count: then 13 bytes of header per frame.
    if (frames->content_type != "application/x-sticker-frames" || frames->bytes.size() < 7) std::abort();
    const std::size_t count =
        (std::size_t{static_cast<std::uint8_t>(frames->bytes[5])} << 8) | static_cast<std::uint8_t>(frames->bytes[6]);
    if (count == 0 || count > kWebmMaxBlocks || frames->bytes.size() < 7 + 13 * count) std::abort();
  }
  if (auto lottie = tgs_inline_json("application/x-tgsticker", bytes)) {
    if (lottie->content_type != "application/json") std::abort();
  }
  (void)read_lottie_head(bytes);
  return 0;
}
