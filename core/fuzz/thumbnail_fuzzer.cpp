// Fuzz target over the thumbnailer of link previews: any bytes give nothing or a JPEG
// within the byte budget whose sides lie between 1 and 320 pixels.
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
  auto t = make_link_thumbnail(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!t) return 0;
  if (t->jpeg.size() > kThumbnailBudget || t->width == 0 || t->height == 0 || t->width > 320 || t->height > 320)
    std::abort();
  return 0;
}
