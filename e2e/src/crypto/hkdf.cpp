#include "crypto/hkdf.h"

#include <algorithm>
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
  if (length > 255 * n) return crypto_fail(CryptoErrc::OutputTooLong, "HKDF output longer than 255 blocks");
  SecretBytes out(length);
  SecretBytes t(n);
  std::size_t t_len = 0;
  std::size_t done = 0;
  for (std::uint8_t counter = 1; done < length; ++counter) {
    const BytesView parts[] = {t.view(0, t_len), info, BytesView(&counter, 1)};
    hmac_into(alg, prk, parts, t.span());
    t_len = n;
    const std::size_t take = std::min(n, length - done);
    std::memcpy(out.data() + done, t.data(), take);
    done += take;
  }
  return out;
}

}  // namespace murmelo::e2e::crypto
