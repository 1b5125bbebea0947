// The primitives under the group figures, measured in the same run so that
// each figure can be read beside what its primitives allow. SHA-256 and
// AES-GCM are called straight on libcrypto with keys made ready once (the
// fastest use of the library); Ed25519, X25519, HPKE and X-Wing go through our
// own crypto layer, which is where they live (Ed25519 and X25519 on libsodium).
#pragma once

#include <cstddef>
#include <string>

namespace bench_mls {

// Names of the primitive benchmarks, as the summary looks them up.
std::string sign_name(std::size_t bytes);
std::string verify_name(std::size_t bytes);
std::string sha256_name(std::size_t bytes);
std::string aead_name(std::size_t bytes);
// HPKE key generation, seal and open of a path secret with TreeKEM's info size.
std::string hpke_keygen_name(int suite_index);
std::string hpke_seal_name(int suite_index);
std::string x25519_dh_name();
std::string hpke_open_name(int suite_index);

// Registers each primitive once per size asked for.
void register_sign(std::size_t bytes);
void register_verify(std::size_t bytes);
void register_sha256(std::size_t bytes);
void register_aead(std::size_t bytes);
void register_hpke(int suite_index, std::size_t info_bytes);

}  // namespace bench_mls
