// The one error value of the crypto layer. Details are fixed texts; none ever
// carries key material.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace murmelo::e2e::crypto {

enum class CryptoErrc : std::uint8_t {
  InvalidLength,        // an input of the wrong size (key, nonce, seed, ciphertext)
  InvalidKey,           // a key the algorithm refuses (low-order point, bad encoding)
  AuthenticationFailed, // AEAD tag mismatch
  OutputTooLong,        // more KDF output than the construction allows
  SequenceOverflow,     // an HPKE context used up its nonces
  UnsupportedAlgorithm, // unknown cipher suite or algorithm id
  RandomFailure,        // the OS random source failed
  Internal,             // the library failed where it should not
};

std::string_view to_string(CryptoErrc c);

struct CryptoError {
  CryptoErrc code{};
  std::string_view detail;  // static text, may be empty

  // "code" or "code: detail".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const CryptoError& a, const CryptoError& b) { return a.code == b.code; }
};

template <class T>
using CryptoResult = std::expected<T, CryptoError>;

inline std::unexpected<CryptoError> crypto_fail(CryptoErrc c, std::string_view detail = {}) {
  return std::unexpected(CryptoError{c, detail});
}

// A failure that only a broken library or exhausted memory can cause; thrown, as
// program faults are.
[[noreturn]] void internal_fault(const char* what);

}  // namespace murmelo::e2e::crypto
