/*
 * Draws link codes digit by digit from a replaceable byte source, wiping the partial code when a
 * draw fails.
 */
#include "identity/link_code.h"

#include "identity/wipe.h"
#include "crypto/random.h"
#include "result/try.h"

namespace murmelo::e2e::identity {

E2eResult<std::string> random_link_code(const RandomByte& draw) {
  std::string code;
  code.reserve(6);
  while (code.size() < 6) {
    auto b = draw();
    if (!b) {
      wipe_text(code);
      return std::unexpected(E2eError::storage("no randomness: " + b.error().message()));
    }
    // The 250 values below this map evenly, 25 to each digit; keeping 250 to 255 would favour 0 to
    // 5. A byte of 137 gives '7'.
    if (*b >= 250) continue;
    code += static_cast<char>('0' + *b % 10);
  }
  return code;
}

E2eError e2e_error_from_io(const std::error_code& error) { return E2eError::storage("file: " + error.message()); }

E2eResult<std::string> random_link_code() {
  return random_link_code([]() -> crypto::CryptoResult<std::uint8_t> {
    std::uint8_t b = 0;
    VY_TRY_VOID(crypto::random_fill({&b, 1}));
    return b;
  });
}

}  // namespace murmelo::e2e::identity
