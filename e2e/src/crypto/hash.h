// SHA-2, SHA-3 and SHAKE (OpenSSL 3), plus HMAC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/bytes.h"
#include "crypto/secret.h"

namespace murmelo::e2e::crypto {

enum class HashAlg : std::uint8_t { Sha256, Sha384, Sha512, Sha3_256, Sha3_512 };

[[nodiscard]] std::size_t hash_size(HashAlg alg);
// The HMAC block size of the hash.
[[nodiscard]] std::size_t hash_block_size(HashAlg alg);

[[nodiscard]] Bytes hash(HashAlg alg, BytesView data);
[[nodiscard]] inline Bytes sha256(BytesView d) { return hash(HashAlg::Sha256, d); }
[[nodiscard]] inline Bytes sha512(BytesView d) { return hash(HashAlg::Sha512, d); }
[[nodiscard]] inline Bytes sha3_256(BytesView d) { return hash(HashAlg::Sha3_256, d); }
[[nodiscard]] inline Bytes sha3_512(BytesView d) { return hash(HashAlg::Sha3_512, d); }

// Writes the hash into out (exactly hash_size(alg) bytes); used where the digest
// is itself secret.
void hash_into(HashAlg alg, std::span<const BytesView> parts, std::span<std::uint8_t> out);

// Incremental hashing over several pieces.
class Hasher {
 public:
  explicit Hasher(HashAlg alg);
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  Hasher(Hasher&& o) noexcept;
  Hasher& operator=(Hasher&& o) noexcept;
  ~Hasher();

  Hasher& update(BytesView data);
  // Ends the hash; the Hasher cannot be used afterwards.
  [[nodiscard]] Bytes finish();

 private:
  struct Ctx;
  Ctx* ctx_ = nullptr;
  HashAlg alg_;
};

// SHAKE128 / SHAKE256 of the concatenated parts, out.size() bytes of output.
void shake128_into(std::span<const BytesView> parts, std::span<std::uint8_t> out);
void shake256_into(std::span<const BytesView> parts, std::span<std::uint8_t> out);
[[nodiscard]] Bytes shake128(BytesView data, std::size_t out_len);
[[nodiscard]] Bytes shake256(BytesView data, std::size_t out_len);

// HMAC with any key length. The tag is returned as plain bytes (tags are public);
// the KDF uses hmac_into for secret output.
[[nodiscard]] Bytes hmac(HashAlg alg, BytesView key, BytesView data);
void hmac_into(HashAlg alg, BytesView key, std::span<const BytesView> parts, std::span<std::uint8_t> out);

}  // namespace murmelo::e2e::crypto
