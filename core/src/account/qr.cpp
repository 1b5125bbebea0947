/*
 * Turns a text into an SVG drawing of a QR code, and that drawing into a data URI. The encoder's
 * result goes into an owning pointer, so both the success and the failure paths free it. The
 * drawing is scaled by whole pixels per module, and an encoding error passes through both public
 * functions unchanged.
 */
#include "account/qr.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "json/base64.h"

namespace murmelo::core {
namespace {

constexpr int kQuietZone = 4;
constexpr int kMinImage = 200;

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
using QrPtr = std::unique_ptr<QRcode, QrFree>;

Result<QrPtr> encode(std::string_view text) {
  // Cleared first so that a value left by an earlier call is not reported as the reason below.
  errno = 0;
  QRcode* code = nullptr;
  if (text.find('\0') == std::string_view::npos) {
    // The string form splits the text into numeric, alphanumeric and byte segments.
    const std::string z(text);
    code = QRcode_encodeString(z.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  } else {
    // A C string would end at the first NUL, so such text goes in with its length, as bytes.
    code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                             QR_ECLEVEL_M);
  }
  if (!code) {
    const int why = errno;
    std::string reason = why == ERANGE ? "data too long" : why ? std::strerror(why) : "could not encode";
    return std::unexpected(ClientError::protocol("qr: " + reason));
  }
  return QrPtr(code);
}

}  // namespace

Result<std::string> qr_svg(std::string_view text) {
  auto code = encode(text);
  if (!code) return std::unexpected(std::move(code.error()));
  const int width = (*code)->width;
  const int cells = width + 2 * kQuietZone;
  // Rounds up to whole pixels: a 21-module code has 29 cells with its margins, so (200 + 28) / 29
  // = 7 and the image is 203 pixels wide.
  const int module = std::max(1, (kMinImage + cells - 1) / cells);
  const int size = cells * module;

  std::string svg;
  svg += R"(<?xml version="1.0" encoding="UTF-8"?>)";
  svg += fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{0}" height="{0}" viewBox="0 0 {0} {0}" shape-rendering="crispEdges">)",
      size);
  svg += fmt::format(R"(<path fill="#fff" d="M0 0h{0}v{0}H0z"/>)", size);
  svg += R"(<path fill="#000" d=")";
  const unsigned char* data = (*code)->data;
  for (int y = 0; y < width; ++y) {
    int x = 0;
    while (x < width) {
      // Only the lowest bit tells dark from light; the encoder keeps other flags in the rest.
      if (!(data[y * width + x] & 1)) {
        ++x;
        continue;
      }
      // One rectangle per run of dark modules in a row.
      int run = 1;
      while (x + run < width && (data[y * width + x + run] & 1)) ++run;
      svg += fmt::format("M{} {}h{}v{}h-{}z", (x + kQuietZone) * module, (y + kQuietZone) * module, run * module,
                         module, run * module);
      x += run;
    }
  }
  svg += R"("/></svg>)";
  return svg;
}

Result<std::string> qr_data_uri(std::string_view text) {
  auto svg = qr_svg(text);
  if (!svg) return std::unexpected(std::move(svg.error()));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(svg->data());
  return "data:image/svg+xml;base64," + json::base64_encode({bytes, svg->size()});
}

}  // namespace murmelo::core
