// Hex helpers for known-answer tables.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "text/ascii.h"

namespace murmelo::e2e::crypto::test {

// A table's hex is always well formed: anything else is a fault of the table.
inline Bytes unhex(std::string_view s) {
  auto bytes = text::hex_decode(s);
  if (!bytes) throw std::invalid_argument("bad hex in a known-answer table");
  return std::move(*bytes);
}

inline std::string hex(BytesView b) { return text::hex_encode(b); }

}  // namespace murmelo::e2e::crypto::test
