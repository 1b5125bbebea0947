// The account key (an Ed25519 key pair kept as its 32-byte seed), the own account's
// pin, the trust counter and the trusted device keys of e2e.db. Every operation that
// takes the store runs under the engine lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/ed25519.h"
#include "identity/store.h"

namespace murmelo::e2e::identity {

using crypto::Bytes;
using crypto::BytesView;
using crypto::SecretBytes;

// The key pair derived from its seed as RFC 8032 does; the seed is wiped on drop.
struct AccountKey {
  Bytes public_key;  // 32 bytes
  SecretBytes seed;  // 32 bytes

  [[nodiscard]] AccountKey clone() const { return AccountKey{public_key, seed.clone()}; }
  [[nodiscard]] Bytes sign(BytesView message) const;
};

E2eResult<AccountKey> generate_account_key();
// `seed` must be 32 bytes.
AccountKey signing_key_from_seed(BytesView seed);

E2eResult<std::optional<AccountKey>> load_account_key(E2eStore& store);
// Stores the seed, then pins the own key when this device has an identity.
E2eResult<void> store_account_seed(E2eStore& store, const AccountKey& key);
E2eResult<std::optional<Bytes>> own_account_public_key(E2eStore& store, std::string_view user_id);
E2eResult<void> pin_account_key(E2eStore& store, BytesView public_key);
E2eResult<void> repin_account_key(E2eStore& store, std::string_view user_id, BytesView public_key);
E2eResult<std::uint64_t> next_trust_seq(E2eStore& store);
// Takes back a seed and own pin stored by a set-up that lost to another computer:
// both go only when they hold `public_key`'s key.
E2eResult<void> forget_account_seed(E2eStore& store, BytesView public_key);

// A set-up begun and not finished: its account seed and recovery-key entropy, kept in
// e2e.db (encrypted with the local key) until the set-up finishes, so that one cut off
// after its account key was published resumes with the same key and words.
struct KeptSetup {
  AccountKey account_key;
  SecretBytes recovery_entropy;  // 16 bytes
};
E2eResult<void> keep_pending_setup(E2eStore& store, const AccountKey& key, BytesView recovery_entropy);
E2eResult<std::optional<KeptSetup>> load_pending_setup(E2eStore& store);
E2eResult<void> forget_pending_setup(E2eStore& store);
E2eResult<std::optional<Bytes>> trusted_signature_key(E2eStore& store, std::string_view identity);

// The security code people compare: the first 16 bytes of SHA-256 over a label and
// the account key, as 8 groups of 4 uppercase hexadecimal digits.
std::string account_key_fingerprint(BytesView public_key);
// Whether `typed` names the same code (case and white space do not count).
bool fingerprint_matches(BytesView public_key, std::string_view typed);

}  // namespace murmelo::e2e::identity
