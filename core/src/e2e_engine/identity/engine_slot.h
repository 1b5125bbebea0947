#pragma once
// The account's engine slot, held by its session, and what it holds: the open engine
// (open_engine on first use) and its lock (lock_engine), the known inbox sequence
// numbers, the departures, the discarded messages and the device link's state. Also
// what identity, set-up and recovery need of the engine: the state key
// (e2e_state_key), key packages (generate_key_packages) and the directory step
// (trust_user_devices); rejoining encrypted chats is the groups' (groups/joins.h).
// The worker is reached through the engine's own handle (engine_handle.h).
//
// Threading: the slot's open engine is guarded by a plain mutex for its pointer and
// by the async engine lock plus the file lock engine.lock for every use of its store.

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <type_traits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "session/engine_handle.h"
#include "identity/account_key.h"
#include "identity/recovery.h"
#include "identity/store.h"
#include "result/try.h"
#include "runtime/async_mutex.h"
#include "session/credential_record.h"
#include "session/session_state.h"

namespace murmelo::core {

struct PendingSetup {
  e2e::identity::AccountKey account_key;
  e2e::identity::RecoveryKey recovery_key;
};

class EngineGuard;
struct LinkState;
struct OpenEngine;

// A connection of the engine's own to e2e.db for the new texts kept before the engine
// lock is free (a pass may hold it across requests); its mutex orders its users.
struct EarlyStore {
  explicit EarlyStore(e2e::identity::E2eStore s) : store(std::move(s)) {}
  std::mutex mutex;
  e2e::identity::E2eStore store;  // under mutex
};

// The open engine of one account.
struct OpenEngine {
  e2e::identity::E2eStore store;
  Uuid user;
  Uuid device;
  // An identity's suite is the stored one; without an identity it is known only once
  // the service's configuration was read. Registration waits for it.
  bool suite_known = false;
  std::optional<PendingSetup> pending_setup;
  // Decrypted inbox rows that could not be delivered, by row id, with their tries in
  // this process: one that keeps failing is refused instead of holding up the inbox.
  std::map<std::int64_t, int> delivery_failures{};
  // Chats whose missed commits could not be read from the service: the failed reads so
  // far, how many of them the service answered wrongly, and when the next may be
  // tried. Such a chat waits alone; the others read on.
  struct CommitWait {
    int failures = 0;
    int wrong = 0;
    std::chrono::steady_clock::time_point not_before{};
  };
  std::map<Uuid, CommitWait> commit_waits{};
  // Whether the page was told, since the engine opened, of the texts joins gave up.
  bool missed_told = false;
  // None when it did not open: those texts are then kept once the lock is taken.
  std::shared_ptr<EarlyStore> early{};
};

// Sequence numbers of the encrypted inbox per chat: the newest read, and those this
// device posted itself (at most 256 per chat), so its own messages fetch nothing.
struct KnownSeqs {
  std::mutex mutex;
  std::map<Uuid, std::int64_t> newest_read;
  std::map<Uuid, std::set<std::int64_t>> sent;
};

// The messages discarded while a send of theirs may still run (road.h's
// note_discarded), kept until a send sees them, the oldest dropped past a bound.
struct Discards {
  std::mutex mutex;
  std::set<Uuid> ids;      // under mutex
  std::deque<Uuid> order;  // under mutex
};

class EngineSlot;
class EngineGuard;
Task<Result<std::shared_ptr<EngineSlot>>> open_engine(CoreClient& client);
Task<Result<std::shared_ptr<EngineSlot>>> open_engine(SessionCore& core);
Task<EngineGuard> lock_engine(std::shared_ptr<EngineSlot> slot);

// The account's engine slot, held by the session as its e2e engine.
class EngineSlot final : public E2eEngine {
 public:
  explicit EngineSlot(std::filesystem::path files_dir) : files_dir_(std::move(files_dir)) {}

  void stop_for(const Uuid& user) override;
  std::function<void()> hold_closed(const UserIdBytes& user) override;
  Task<std::function<void()>> drain_and_hold() override;
  // True while a sign-out waits for the engine's holders to finish.
  bool draining() const { return draining_.load() > 0; }

  // Set by every successful read of the service's configuration; cleared with the session.
  std::atomic<bool> e2e_config_read{false};
  std::atomic<bool> e2e_mode_all{false};
  KnownSeqs known_seqs;
  // Chats where this device removed a member whose devices may still be in the group:
  // nothing more is sent there before they are out (maintenance.h).
  std::mutex departures_mutex;
  std::set<Uuid> departures;  // under departures_mutex
  Discards discards;
  // The state of a device link this account's engine takes part in (link/sessions.h).
  std::mutex link_mutex;
  std::shared_ptr<LinkState> link;  // under link_mutex

  std::shared_ptr<OpenEngine> current() const;
  const std::filesystem::path& files_dir() const { return files_dir_; }

 private:
  friend Task<Result<std::shared_ptr<EngineSlot>>> open_engine(SessionCore& core);
  friend class EngineGuard;
  friend Task<EngineGuard> lock_engine(std::shared_ptr<EngineSlot> slot);
  void close();

  std::filesystem::path files_dir_;
  mutable std::mutex mutex_;
  std::shared_ptr<OpenEngine> open_;
  int holds_ = 0;  // sign-out and file removal, which may nest
  std::atomic<int> draining_{0};
  AsyncMutex lock_;
};

// The held engine lock: the async lock, then engine.lock. Dropping it releases both.
class [[nodiscard]] EngineGuard {
 public:
  EngineGuard(EngineGuard&& o) noexcept
      : slot_(std::move(o.slot_)), engine_(std::move(o.engine_)), guard_(std::move(o.guard_)),
        fd_(std::exchange(o.fd_, -1)) {}
  EngineGuard& operator=(EngineGuard&&) = delete;
  ~EngineGuard();
  // The engine when it is still the slot's open one; none once the session ended.
  OpenEngine* engine() const;

 private:
  friend Task<EngineGuard> lock_engine(std::shared_ptr<EngineSlot> slot);
  friend Task<Result<std::shared_ptr<EngineSlot>>> open_engine(SessionCore& core);
  EngineGuard() = default;
  std::shared_ptr<EngineSlot> slot_;
  std::shared_ptr<OpenEngine> engine_;
  AsyncMutex::Guard guard_;
  int fd_ = -1;
};

// Opens the signed-in account's engine on first use (the service's configuration
// chooses the suite); an e2e.db that does not open with the key starts over empty,
// any other failure is "e2e.local" and the file stays.
Task<Result<std::shared_ptr<EngineSlot>>> open_engine(CoreClient& client);
Task<EngineGuard> lock_engine(std::shared_ptr<EngineSlot> slot);

// The account's engine slot, made on first use when there is a files folder.
std::shared_ptr<EngineSlot> engine_slot(SessionCore& core);

// The 32-byte key of e2e.db, from the account's local key and its user id.
e2e::crypto::SecretBytes e2e_state_key(const KeyBytes& account_key, const Uuid& user);

// n key packages of this device, their private parts stored in one transaction.
e2e::E2eResult<std::vector<std::vector<std::uint8_t>>> generate_key_packages(OpenEngine& engine, std::size_t n);

// Fetches the user's directory and folds it into the pins and trusted devices.
Task<Result<void>> trust_user_devices(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                      const Uuid& user);

// The core's error of an e2e library failure.
ClientError app_error_from_e2e(const e2e::E2eError& error);

// An e2e library answer as the core's, so that it passes up with its context.
template <class T>
Result<T> core_result(e2e::E2eResult<T> r) {
  if (!r) return std::unexpected(app_error_from_e2e(r.error()));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*r);
}

}  // namespace murmelo::core

// VY_CO_TRY_CONTEXT and VY_CO_TRY_VOID_CONTEXT (result/try.h) over an e2e library
// answer, its error turned into the core's at the boundary.
#define VY_CO_TRY_E2E(context, target, ...) \
  VY_CO_TRY_CONTEXT(context, target, ::murmelo::core::core_result(__VA_ARGS__))
#define VY_CO_TRY_E2E_VOID(context, ...) VY_CO_TRY_VOID_CONTEXT(context, ::murmelo::core::core_result(__VA_ARGS__))
