#pragma once
// The core client's one session behind an async mutex, and the auth-state channel
// beside it. Every change goes through lock_session(); releasing the guard publishes
// the auth state when it differs from the last published one, however the holder
// ends (also when its coroutine is abandoned).
//
// Threading: SessionCore is shared by tasks on any runtime thread. `session` is held
// only through a SessionGuard; `checked_at` is atomic and written without the lock;
// `local_session_lock` is a short blocking lock that serialises end_local_session.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/thread_pool.hpp>

#include "api/api_context.h"
#include "api/client_error.h"
#include "device/device_file.h"
#include "session/engine_handle.h"
#include "local_db/account_files.h"
#include "local_db/local_store.h"
#include "local_db/local_generation.h"
#include "local_db/snapshot.h"
#include "runtime/async_mutex.h"
#include "runtime/watch.h"
#include "session/auth_state.h"
#include "session/credential_record.h"
#include "session/credential_store.h"
#include "session/secret_text.h"

namespace murmelo::core {

// A sign-in waiting for its one-time code.
struct PendingSignIn {
  SecretText mfa_token;  // the service's token for the code step
  SecretText password;   // the password the sign-in began with
  std::chrono::steady_clock::time_point started_at{};
};

// Move-only with its key; clone() makes the copies the blocking readers take.
struct SessionAccount {
  Uuid user;
  KeyBytes key;
  [[nodiscard]] SessionAccount clone() const { return SessionAccount{user, key.clone()}; }
  friend bool operator==(const SessionAccount&, const SessionAccount&) = default;
};

struct SessionState {
  std::optional<SecretText> token;
  std::shared_ptr<Snapshot> snapshot;  // loaded at restore; the chat state takes it
  std::optional<PendingSignIn> pending_sign_in;
  std::optional<SecretText> kept_password;
  AuthState state = AuthState::signed_out();
  std::optional<SessionAccount> account;
  bool unconfirmed = false;
};

// A copy of the signed-in account's user id and local key for blocking readers (the
// local encrypted history), kept in step with `SessionState::account` by every release
// of the session guard. Readers copy it out and let go of the mutex at once.
struct AccountKeyBlock {
  mutable std::mutex mutex;
  std::optional<SessionAccount> account;

  std::optional<SessionAccount> copy() const {
    std::lock_guard lock(mutex);
    if (!account) return std::nullopt;
    return account->clone();
  }
};

// The files folder with the store that holds the open state.db.
struct LocalFiles {
  std::filesystem::path files_dir;
  std::shared_ptr<LocalStore> store;
};

inline constexpr std::uint64_t kDefaultMaxOfflineSecs = 604800;

// What the session needs of the core client. The core client owns one and hands it to
// the session operations.
struct SessionCore {
  ApiContext api;
  CredentialEntry credential_entry{"", "session"};
  std::shared_ptr<CredentialStore> credentials;
  std::optional<LocalFiles> local_store;
  std::mutex local_session_lock;
  DeviceInfo device;
  // The encryption engine; none when there is no engine.
  std::shared_ptr<E2eEngine> e2e_engine;
  // Where the credential store and file work run; the calling thread when absent.
  boost::asio::thread_pool* blocking = nullptr;
  // The monotonic clock of the second-factor time limit (tests move it).
  std::function<std::chrono::steady_clock::time_point()> monotonic_now = [] {
    return std::chrono::steady_clock::now();
  };

  AsyncMutex session_mutex;
  SessionState session;
  AccountKeyBlock account_keys;
  WatchSender<AuthState> auth_channel{AuthState::signed_out()};
  // The time of the service's last answer, seconds since 1970.
  std::atomic<std::uint64_t> checked_at{0};
  // Seconds without contact after which a kept account's local data goes; 0: no limit.
  std::atomic<std::uint64_t> max_offline_secs{kDefaultMaxOfflineSecs};
  // The accounts whose encrypted files this start forgot, as their key lasted only the
  // run that made them (no keyring ran then); and whether the last sign-in was one of
  // them, which the window tells.
  std::mutex forgotten_mutex;
  std::vector<Uuid> forgotten_at_start;
  std::atomic<bool> forgot_one_run_files{false};
  // Orders the local copy's writes; ending a local session fences it.
  std::shared_ptr<LocalGeneration> local_generation = std::make_shared<LocalGeneration>();
};

// The core client: one session core (the API context with both HTTP clients, the
// credential store and entry, the files folder with its LocalStore, the device record,
// the session behind its lock, the auth-state channel, checked_at and the offline
// limit). Session operations take `session`.
struct CoreClient {
  SessionCore session;
};

// Read and write access to the whole session; its release publishes the auth state,
// then unlocks.
class [[nodiscard]] SessionGuard {
 public:
  SessionGuard(SessionGuard&&) noexcept = default;
  SessionGuard& operator=(SessionGuard&&) = delete;
  ~SessionGuard() { release(); }

  SessionState& operator*() { return core_->session; }
  SessionState* operator->() { return &core_->session; }
  SessionCore& core() { return *core_; }
  WatchSender<AuthState>& auth_channel() { return core_->auth_channel; }

  // publish_auth_state_unlock: early release; the guard is empty after.
  void release();

 private:
  friend Task<SessionGuard> lock_session(SessionCore& core);

  SessionGuard(SessionCore& core, AsyncMutex::Guard guard) : core_(&core), guard_(std::move(guard)) {}
  SessionCore* core_;
  AsyncMutex::Guard guard_;
};

// Publishes the auth state when it changed, then unlocks (what the guard's release does).
inline void publish_auth_state_unlock(SessionGuard& guard) { guard.release(); }

Task<SessionGuard> lock_session(SessionCore& core);

// Publishes the session's state when it differs from the channel's value; returns
// whether it did.
bool publish_auth_state(const SessionState& session, WatchSender<AuthState>& channel);

// What wipe_account_local_data calls to hold the engine closed while e2e.db goes;
// empty when there is no engine.
std::function<std::function<void()>(const UserIdBytes&)> hold_engine_closed(const SessionCore& core);

// A copy of the token in signed_in with a token; none otherwise.
Task<std::optional<SecretText>> current_token(SessionCore& core);
// The Me of must_change_password or signed_in.
Task<std::optional<Me>> current_me(SessionCore& core);
// The auth state under the lock, without publishing anything.
Task<AuthState> current_auth_state(SessionCore& core);

// Puts the service's new Me into the locked session: must_change_password keeps its
// needs_current, any other state becomes signed in; gives the resulting auth state.
// Every change of the own account that answers a Me stores it through here.
AuthState store_session_me(SessionState& session, Me me);

// GET v1/me.
Task<Result<Me>> fetch_me(const ApiContext& api, std::string_view token);

// Seconds since the Unix epoch, 0 before it.
std::uint64_t unix_now_seconds();

}  // namespace murmelo::core
