// The message secrets of the current epoch and of a few past ones, so that
// application messages that arrive after a commit still decrypt (the group
// configuration keeps 5 past epochs).
//
// Not thread-safe: owned by one group's state, used by one task at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "mls/cipher_suite.h"
#include "mls/credential.h"
#include "mls/error.h"
#include "mls/framing.h"
#include "mls/group_context.h"
#include "mls/message_protection.h"
#include "mls/secret_tree.h"

namespace murmelo::e2e::mls {

inline constexpr std::size_t kDefaultPastEpochs = 5;

// What decrypting and checking one epoch's private messages needs.
struct EpochMessageSecrets {
  GroupContext context;
  SecretBytes sender_data_secret;
  SecretTree secret_tree;
  // The members' signature keys by leaf index; nullopt for blank leaves.
  std::vector<std::optional<SignaturePublicKey>> signature_keys;
  // The members' credentials by leaf index, to name a sender after the tree moved on.
  std::vector<std::optional<Credential>> credentials;

  [[nodiscard]] std::uint64_t epoch() const { return context.epoch; }
  // The sender's signature key; nullopt for a blank or unknown leaf.
  [[nodiscard]] std::optional<SignaturePublicKey> signature_key(LeafIndex l) const;
  // Decrypts and checks one of this epoch's private messages whose sender
  // data the caller opened already.
  MlsResult<AuthenticatedContent> unprotect(const CipherSuite& cs, const PrivateMessage& message,
                                            const SenderData& sender_data);
};

class MessageSecretsStore {
 public:
  MessageSecretsStore(EpochMessageSecrets current, std::size_t max_past_epochs = kDefaultPastEpochs);

  // A new epoch: the current one becomes the newest past epoch and the oldest
  // past epoch beyond the limit is dropped (its secrets zeroed).
  void advance(EpochMessageSecrets next);

  [[nodiscard]] EpochMessageSecrets& current() { return current_; }
  [[nodiscard]] const EpochMessageSecrets& current() const { return current_; }
  [[nodiscard]] std::size_t past_count() const { return past_.size(); }
  // Newest first.
  [[nodiscard]] const std::deque<EpochMessageSecrets>& past() const { return past_; }
  [[nodiscard]] std::size_t max_past_epochs() const { return max_past_; }
  // Puts back stored past epochs (newest first), keeping the limit.
  void restore_past(std::deque<EpochMessageSecrets> past);

  // The current or a kept past epoch; EpochNotKept for one that is gone and
  // WrongEpoch for one that has not come yet.
  MlsResult<EpochMessageSecrets*> for_epoch(std::uint64_t epoch);

  // Decrypts and checks a private message of the current or a kept past epoch.
  MlsResult<AuthenticatedContent> unprotect(const CipherSuite& cs, const PrivateMessage& message);

 private:
  EpochMessageSecrets current_;
  std::deque<EpochMessageSecrets> past_;  // newest first
  std::size_t max_past_;
};

}  // namespace murmelo::e2e::mls
