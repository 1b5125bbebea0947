/*
 * Turns crypto error values into text and throws for faults that callers are not expected to
 * handle.
 */
#include "crypto/error.h"

#include <stdexcept>

namespace murmelo::e2e::crypto {

std::string_view to_string(CryptoErrc c) {
  // There is no default case, so compilers can warn about an unhandled code; the return below
  // covers values outside the enum.
  switch (c) {
    case CryptoErrc::InvalidLength: return "invalid length";
    case CryptoErrc::InvalidKey: return "invalid key";
    case CryptoErrc::AuthenticationFailed: return "authentication failed";
    case CryptoErrc::OutputTooLong: return "output too long";
    case CryptoErrc::SequenceOverflow: return "sequence overflow";
    case CryptoErrc::UnsupportedAlgorithm: return "unsupported algorithm";
    case CryptoErrc::RandomFailure: return "random source failed";
    case CryptoErrc::Internal: return "internal crypto failure";
  }
  return "unknown crypto error";
}

std::string CryptoError::message() const {
  std::string out{to_string(code)};
  // InvalidLength with the detail "AEAD key size" gives "invalid length: AEAD key size".
  if (!detail.empty()) {
    out += ": ";
    out += detail;
  }
  return out;
}

void internal_fault(const char* what) { throw std::runtime_error(std::string("crypto: ") + what); }

}  // namespace murmelo::e2e::crypto
