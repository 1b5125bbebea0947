#include "session/secret_text.h"

#include <openssl/crypto.h>

namespace murmelo::core {

void wipe_string(std::string& s) noexcept {
  // Reaching the spare capacity too: resize to it, clear, then empty.
  s.resize(s.capacity());
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

bool SecretText::same_bytes(std::string_view other) const {
  if (other.size() != text_.size()) return false;
  return CRYPTO_memcmp(other.data(), text_.data(), text_.size()) == 0;
}

}  // namespace murmelo::core
