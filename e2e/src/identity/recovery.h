// The recovery key (16 random bytes the user keeps as 12 BIP-39 words) and the
// 93-byte recovery blob the service keeps: the account seed sealed with AES-256-GCM
// under a key derived from the recovery key, bound to the user id and account key.
// Pure functions, any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "identity/account_key.h"

namespace murmelo::e2e::identity {

inline constexpr std::size_t kRecoveryBlobSize = 93;

// Move-only; its bytes are wiped on drop.
struct RecoveryKey {
  SecretBytes entropy;  // 16 bytes
};

// The 2048 words of the BIP-39 English list, in index order.
const std::array<std::string_view, 2048>& bip39_english();

E2eResult<RecoveryKey> generate_recovery_key();
// 12 lowercase words joined by single spaces.
std::string recovery_words_from_entropy(const RecoveryKey& key);
E2eResult<RecoveryKey> parse_recovery_words(std::string_view text);

E2eResult<Bytes> seal_recovery_blob(const AccountKey& key, std::string_view user_id, const RecoveryKey& recovery);
E2eResult<AccountKey> open_recovery_blob(BytesView blob, std::string_view user_id, const RecoveryKey& recovery,
                                         BytesView expected_public_key);

}  // namespace murmelo::e2e::identity
