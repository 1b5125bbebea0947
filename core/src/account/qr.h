#pragma once
// A text drawn as a QR code (error correction M, the smallest version that holds it,
// modes chosen by the encoder) in an SVG image of at least 200 pixels, as a data URI:
// "data:image/svg+xml;base64," + the SVG text in standard Base64.

#include <string>
#include <string_view>

#include "api/client_error.h"

namespace murmelo::core {

// Fails with "client.protocol" ("qr: " + the encoder's reason) when no QR version
// holds the text.
Result<std::string> qr_data_uri(std::string_view text);

// The SVG document alone (for tests and callers that embed it).
Result<std::string> qr_svg(std::string_view text);

}  // namespace murmelo::core
