// Overwriting a text that held a secret before its memory goes.
#pragma once

#include <string>

#include "crypto/secret.h"

namespace murmelo::e2e::identity {

inline void wipe_text(std::string& s) {
  s.resize(s.capacity());
  crypto::secure_zero({reinterpret_cast<std::uint8_t*>(s.data()), s.size()});
  s.clear();
}

}  // namespace murmelo::e2e::identity
