/*
 * Keeps secrets in a map keyed by service and user, with one mutex taken by every method. Read,
 * write and remove look at their injected failure before the map, so a failing call changes
 * nothing. The helpers stored and put go straight to the map and ignore those failures.
 */
#include "session/credential_store.h"

namespace murmelo::core {

Result<std::optional<SecretText>> MemoryCredentialStore::read(const CredentialEntry& entry) {
  std::lock_guard lock(mutex_);
  if (read_failure_) return std::unexpected(ClientError::storage(*read_failure_));
  auto it = items_.find({entry.service, entry.user});
  // A missing entry is a success holding an empty optional, which keeps it apart from a failed
  // read.
  if (it == items_.end()) return std::optional<SecretText>{};
  return std::optional<SecretText>(it->second.copy());
}

Result<void> MemoryCredentialStore::write(const CredentialEntry& entry, std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (write_failure_) return std::unexpected(ClientError::storage(*write_failure_));
  items_.insert_or_assign({entry.service, entry.user}, SecretText(secret));
  // Counts successful writes only; a failed write returns earlier, and put does not count.
  ++writes_;
  return {};
}

Result<void> MemoryCredentialStore::remove(const CredentialEntry& entry) {
  std::lock_guard lock(mutex_);
  if (remove_failure_) return std::unexpected(ClientError::storage(*remove_failure_));
  // Erasing an absent key does nothing, so removing a missing entry succeeds.
  items_.erase({entry.service, entry.user});
  return {};
}

bool MemoryCredentialStore::lasts_this_run_only() {
  std::lock_guard lock(mutex_);
  return this_run_only_;
}
void MemoryCredentialStore::set_lasts_this_run_only(bool yes) {
  std::lock_guard lock(mutex_);
  this_run_only_ = yes;
}

// The failure stays in force for each later read until this is called again with none.
void MemoryCredentialStore::fail_reads(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  read_failure_ = std::move(text);
}
void MemoryCredentialStore::fail_writes(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  write_failure_ = std::move(text);
}
void MemoryCredentialStore::fail_removes(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  remove_failure_ = std::move(text);
}

std::optional<std::string> MemoryCredentialStore::stored(const CredentialEntry& entry) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find({entry.service, entry.user});
  if (it == items_.end()) return std::nullopt;
  return std::string(it->second.view());
}

void MemoryCredentialStore::put(const CredentialEntry& entry, std::string text) {
  std::lock_guard lock(mutex_);
  items_.insert_or_assign({entry.service, entry.user}, SecretText(std::move(text)));
}

int MemoryCredentialStore::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace murmelo::core
