#pragma once
// The OS credential store as the session needs it: one entry named by a service and a
// user name, holding one secret text; read (a missing entry told apart), write, delete.
// The program gives the platform's store (desktop/platform); tests use the memory one.
// Every failure is "client.storage" with the store's own text. Nothing is ever written
// in the clear: a platform store without a keyring keeps its entries in memory for the
// run only, and says so (`lasts_this_run_only`).
//
// Threading: the calls block (D-Bus for the Secret Service); run them off the async
// runtime's workers.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "api/client_error.h"
#include "session/secret_text.h"

namespace murmelo::core {

struct CredentialEntry {
  std::string service;
  std::string user;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored text, or none for a missing entry.
  virtual Result<std::optional<SecretText>> read(const CredentialEntry& entry) = 0;
  // Creates the entry when missing.
  virtual Result<void> write(const CredentialEntry& entry, std::string_view secret) = 0;
  // A missing entry counts as success.
  virtual Result<void> remove(const CredentialEntry& entry) = 0;
  // True when what is written is gone at the program's exit (no keyring runs): the
  // local keys then last only this run, and the store is no word on what is kept.
  virtual bool lasts_this_run_only() { return false; }
};

// An in-memory store for tests, with injectable failures per operation.
class MemoryCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<SecretText>> read(const CredentialEntry& entry) override;
  Result<void> write(const CredentialEntry& entry, std::string_view secret) override;
  Result<void> remove(const CredentialEntry& entry) override;
  bool lasts_this_run_only() override;

  // A store of a desktop without a keyring: its entries are gone at exit.
  void set_lasts_this_run_only(bool yes);

  // Later calls of that operation fail with "client.storage" and this text (none: succeed).
  void fail_reads(std::optional<std::string> text);
  void fail_writes(std::optional<std::string> text);
  void fail_removes(std::optional<std::string> text);

  // What is stored, for assertions (a copy of the secret).
  std::optional<std::string> stored(const CredentialEntry& entry) const;
  void put(const CredentialEntry& entry, std::string text);
  int writes() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, SecretText> items_;
  std::optional<std::string> read_failure_, write_failure_, remove_failure_;
  int writes_ = 0;
  bool this_run_only_ = false;
};

}  // namespace murmelo::core
