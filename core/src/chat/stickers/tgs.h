#pragma once
// Animated TGS stickers for the web view: the gzip inflated under a ceiling, the
// Lottie head checked against the limits of a sticker, the JSON served unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/client_error.h"

namespace murmelo::core {

inline constexpr std::size_t kTgsMaxJsonBytes = 1'048'576;

// What is read of a Lottie document; the layers are counted, never built.
struct Head {
  std::optional<std::string> v;
  double fr = 0;
  double ip = 0;
  double op = 0;
  std::int64_t w = 0;
  std::int64_t h = 0;
  std::size_t layers = 0;
};

// The Head of the document, or none when it is no JSON holding one (the layers and
// other members may nest to any depth: they are skipped without recursion).
std::optional<Head> read_lottie_head(std::string_view json);

struct InlineData {
  std::string content_type;
  std::string bytes;
};

// ("application/json", the inflated document) of a TGS file: "file.not_inline" for
// another type, "sticker.unreadable" or "sticker.too_large" for what is no sticker.
Result<InlineData> tgs_inline_json(std::string_view content_type, std::string_view data);

}  // namespace murmelo::core
