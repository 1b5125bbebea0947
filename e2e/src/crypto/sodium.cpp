/*
 * Runs sodium_init under a once_flag, so concurrent first callers wait until it has finished.
 */
#include "crypto/sodium.h"

#include <sodium.h>

#include <mutex>

#include "crypto/error.h"

namespace murmelo::e2e::crypto {

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A return of 1 means already initialised, which is fine.
    if (sodium_init() < 0) internal_fault("libsodium initialisation");
  });
}

}  // namespace murmelo::e2e::crypto
