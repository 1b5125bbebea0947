// Plain byte strings: public values (public keys, ciphertexts, hashes, signatures).
// Secrets use SecretBytes (crypto/secret.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace murmelo::e2e::crypto {

using Bytes = std::vector<std::uint8_t>;
using BytesView = std::span<const std::uint8_t>;

inline BytesView as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline void append(Bytes& out, BytesView v) { out.insert(out.end(), v.begin(), v.end()); }

}  // namespace murmelo::e2e::crypto
