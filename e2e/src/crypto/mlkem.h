// ML-KEM-768 (FIPS 203) on OpenSSL's SHA-3 and SHAKE. Keys are the standard
// encodings: encapsulation key 1184 bytes, decapsulation key 2400 bytes,
// ciphertext 1088 bytes, shared secret 32 bytes.
#pragma once

#include "crypto/kem.h"

namespace murmelo::e2e::crypto {

inline constexpr std::size_t kMlKem768EncapsulationKeySize = 1184;
inline constexpr std::size_t kMlKem768DecapsulationKeySize = 2400;
inline constexpr std::size_t kMlKem768CiphertextSize = 1088;
inline constexpr std::size_t kMlKemSharedSecretSize = 32;
inline constexpr std::size_t kMlKemSeedSize = 32;  // d, z and m are 32 bytes each

struct MlKemKeyPair {
  SecretBytes decapsulation_key;
  Bytes encapsulation_key;
};

// ML-KEM.KeyGen_internal(d, z).
[[nodiscard]] CryptoResult<MlKemKeyPair> mlkem768_keygen_derand(BytesView d, BytesView z);
[[nodiscard]] CryptoResult<MlKemKeyPair> mlkem768_generate();
// ML-KEM.Encaps_internal(ek, m); the key is checked (length and modulus) first.
// The result's enc is the ciphertext.
[[nodiscard]] CryptoResult<KemEncapsulation> mlkem768_encaps_derand(BytesView ek, BytesView m);
[[nodiscard]] CryptoResult<KemEncapsulation> mlkem768_encaps(BytesView ek);
// ML-KEM.Decaps with the key's hash check; a forged ciphertext gives the implicit
// rejection key, never an error.
[[nodiscard]] CryptoResult<SecretBytes> mlkem768_decaps(BytesView dk, BytesView ct);

}  // namespace murmelo::e2e::crypto
