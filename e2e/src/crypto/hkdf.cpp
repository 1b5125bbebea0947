/*
 * Derives keys in two steps built on hmac_into: extract condenses input keying material into one
 * hash-sized key, and expand stretches such a key into chained blocks.
 */
#include "crypto/hkdf.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace murmelo::e2e::crypto {

SecretBytes hkdf_extract(HashAlg alg, BytesView salt, BytesView ikm) {
  SecretBytes prk(hash_size(alg));
  const BytesView parts[] = {ikm};
  // HMAC pads its key with zeros, so an empty salt equals hash_size zero bytes.
  hmac_into(alg, salt, parts, prk.span());
  return prk;
}

CryptoResult<SecretBytes> hkdf_expand(HashAlg alg, BytesView prk, BytesView info, std::size_t length) {
  const std::size_t n = hash_size(alg);
  // The block counter is a single byte starting at 1, so 255 blocks is the most it can number;
  // with SHA-256 that is 8160 bytes.
  if (length > 255 * n) return crypto_fail(CryptoErrc::OutputTooLong, "HKDF output longer than 255 blocks");
  SecretBytes out(length);
  // T(i) on the stack, wiped before return.
  std::array<std::uint8_t, 64> t{};
  if (n > t.size()) internal_fault("hkdf block size");
  const std::span<std::uint8_t> block(t.data(), n);
  std::size_t t_len = 0;
  std::size_t done = 0;
  for (std::uint8_t counter = 1; done < length; ++counter) {
    // In the first round t_len is 0, so the previous block is empty. Later rounds read t here and
    // overwrite it through block.
    const BytesView parts[] = {BytesView(t.data(), t_len), info, BytesView(&counter, 1)};
    hmac_into(alg, prk, parts, block);
    t_len = n;
    // The last block is cut to fit: 42 bytes with SHA-256 take 32, then 10.
    const std::size_t take = std::min(n, length - done);
    std::memcpy(out.data() + done, t.data(), take);
    done += take;
  }
  secure_zero(t);
  return out;
}

}  // namespace murmelo::e2e::crypto
