/*
 * Keeps the secrets of the current epoch and a bounded queue of past ones, and decrypts each
 * private message with those of its own epoch. advance() shifts the queue, for_epoch() picks the
 * entry, and decryption then updates that entry's secret tree in place.
 */
#include "mls/message_secrets.h"

#include "result/try.h"

namespace murmelo::e2e::mls {

std::optional<SignaturePublicKey> EpochMessageSecrets::signature_key(LeafIndex l) const {
  // The index comes from a message's sender data and may lie beyond the list.
  if (l.value >= signature_keys.size()) return std::nullopt;
  return signature_keys[l.value];
}

MlsResult<AuthenticatedContent> EpochMessageSecrets::unprotect(const CipherSuite& cs, const PrivateMessage& message,
                                                               const SenderData& sender_data) {
  const auto lookup = [this](LeafIndex l) { return signature_key(l); };
  return unprotect_private(cs, context, secret_tree, sender_data, lookup, message);
}

MessageSecretsStore::MessageSecretsStore(EpochMessageSecrets current, std::size_t max_past_epochs)
    : current_(std::move(current)), max_past_(max_past_epochs) {}

void MessageSecretsStore::advance(EpochMessageSecrets next) {
  // The old epoch must be queued before current_ is overwritten. With a limit of 0 it is dropped
  // again just below.
  past_.push_front(std::move(current_));
  current_ = std::move(next);
  while (past_.size() > max_past_) past_.pop_back();
}

void MessageSecretsStore::restore_past(std::deque<EpochMessageSecrets> past) {
  // Trimming takes from the back, so the input must be newest first or the wrong epochs are lost.
  past_ = std::move(past);
  while (past_.size() > max_past_) past_.pop_back();
}

MlsResult<EpochMessageSecrets*> MessageSecretsStore::for_epoch(std::uint64_t epoch) {
  if (epoch == current_.epoch()) return &current_;
  if (epoch > current_.epoch()) return mls_fail(MlsErrc::WrongEpoch);
  for (auto& p : past_) {
    if (p.epoch() == epoch) return &p;
  }
  return mls_fail(MlsErrc::EpochNotKept);
}

MlsResult<AuthenticatedContent> MessageSecretsStore::unprotect(const CipherSuite& cs, const PrivateMessage& message) {
  VY_TRY(auto e, for_epoch(message.epoch));
  // A reference, not a copy, so that a key consumed during decryption stays consumed in the store.
  EpochMessageSecrets& s = *e;
  const auto lookup = [&s](LeafIndex l) { return s.signature_key(l); };
  return unprotect_private(cs, s.context, s.secret_tree, s.sender_data_secret.view(), lookup, message);
}

}  // namespace murmelo::e2e::mls
