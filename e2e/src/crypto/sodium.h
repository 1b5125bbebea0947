// libsodium made ready once per process (it picks its fastest code for this processor
// then); every user calls this first.
#pragma once

namespace murmelo::e2e::crypto {

void ensure_sodium();

}  // namespace murmelo::e2e::crypto
