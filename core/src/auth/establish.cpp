#include "auth/establish.h"
#include "auth/keyring_state.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

#include "api/error_codes.h"
#include "device/device_file.h"
#include "local_db/account_files.h"
#include "logging/log.h"
#include "session/session_end.h"

namespace murmelo::core {

namespace {

constexpr std::string_view kTarget = "murmelo_core::session";

// The kept list of the stored record; empty for a missing entry or an unreadable one.
Result<std::vector<Kept>> read_kept_list(SessionCore& core) {
  if (!core.credentials) return std::unexpected(ClientError::storage("no credential store"));
  auto stored = core.credentials->read(core.credential_entry);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::vector<Kept>{};
  V2 record = parse_credential_record(std::move(**stored));
  return std::move(record.p);
}

struct Settled {
  KeyBytes key;
  Result<void> written;
  bool forgot = false;
};

Settled refused(ClientError error) { return Settled{KeyBytes{}, std::unexpected(std::move(error)), false}; }

// Steps on the blocking pool: the earlier kept keys, the local key, the new record,
// and after it the device file.
Settled settle_and_store(SessionCore& core, const LoginResponse& answer, const Me& me) {
  const Uuid user = me.id;
  // Nothing of the account runs yet: what a kill cut off in an earlier run goes now.
  if (core.local_store) sweep_working_copies(core.local_store->files_dir, user.bytes());
  auto kept = read_kept_list(core);
  if (!kept) {
    // The store failed to read, not the record: once more just before the write, so
    // that the other accounts' history keys are not written away by a passing failure.
    logging::logger(kTarget)->warn("could not read the keychain item code={}", client_error_code(kept.error()));
    kept = read_kept_list(core);
  }
  // A record that cannot be read is never written over: it holds the other accounts'
  // kept keys, and this account's, whose histories would be lost with them.
  if (!kept) return refused(std::move(kept.error()));
  std::vector<Kept> p = std::move(*kept);
  const bool one_run = core.credentials->lasts_this_run_only();

  std::optional<KeyBytes> candidate;
  if (auto it = std::find_if(p.begin(), p.end(), [&](const Kept& e) { return e.u == user; }); it != p.end()) {
    candidate = std::move(it->k);
    p.erase(it);
  }

  // Files made under a keyring whose key this one does not hold: it may sit in that
  // keyring, which does not run now (or another runs in its place). A new key here would
  // leave them unreadable, so the user is asked first.
  if (!candidate && core.local_store && holds_encrypted_files(core.local_store->files_dir, user.bytes()) &&
      !key_lasted_one_run(core.local_store->files_dir, user.bytes()))
    return refused(ClientError::code(codes::client_keyring_needed));
  bool forgot = false;
  {
    std::lock_guard lock(core.forgotten_mutex);
    forgot = std::ranges::find(core.forgotten_at_start, user) != core.forgotten_at_start.end();
  }

  std::optional<KeyBytes> key;
  if (candidate) {
    const DeviceFile devices = parse_device_file(core.device.path);
    const auto mapped = devices.by_user.find(user);
    if (answer.session && mapped != devices.by_user.end() && mapped->second == answer.session->device.id) {
      key = std::move(*candidate);
    } else if (core.local_store) {
      wipe_account_local_data(
          LocalData{core.local_store->files_dir, core.local_store->store.get(), hold_engine_closed(core)},
          user.bytes());
    }
    candidate->wipe();
  }
  if (!key) key = new_local_key();

  V2 record;
  record.t = answer.token->copy();
  // The record keeps one copy of the key, the account the other.
  record.k = key->clone();
  record.u = user;
  record.p = std::move(p);
  SecretText encoded = encode_credential_record(record);
  Result<void> written = core.credentials ? core.credentials->write(core.credential_entry, encoded.view())
                                          : Result<void>(std::unexpected(ClientError::storage("no credential store")));
  encoded.clear();
  if (written && answer.session) remember_user_device(core.device.path, user, answer.session->device.id);
  if (written && signed_out_elsewhere(core.device.path)) mark_signed_out_elsewhere(core.device.path, false);
  if (written && core.local_store && !mark_key_lasts_one_run(core.local_store->files_dir, user.bytes(), one_run))
    logging::logger(kTarget)->warn("could not mark where this computer's local key is kept");
  return Settled{std::move(*key), std::move(written), forgot};
}

}  // namespace

KeyringState keyring_state(SessionCore& core) {
  return KeyringState{.kept = !core.credentials || !core.credentials->lasts_this_run_only(),
                      .forgot = core.forgot_one_run_files.load()};
}

KeyBytes new_local_key() {
  KeyBytes key;
  if (RAND_bytes(key.bytes().data(), static_cast<int>(key.bytes().size())) != 1)
    throw std::runtime_error("the random source failed");
  return key;
}

Task<Result<AuthState>> establish_session(SecretText password, LoginResponse answer,
                                          std::shared_ptr<SessionGuard> held) {
  SessionGuard& guard = *held;
  SessionCore& core = guard.core();

  if (answer.status == LoginStatus::mfa_required) {
    if (!answer.mfa_token) co_return std::unexpected(ClientError::protocol("mfa_token missing"));
    guard->pending_sign_in.reset();
    guard->pending_sign_in = PendingSignIn{std::move(*answer.mfa_token), std::move(password), core.monotonic_now()};
    guard->state = AuthState::needs_code();
    co_return guard->state;
  }

  if (!answer.token || !answer.user) co_return std::unexpected(ClientError::protocol("token or user missing"));
  const Me me = *answer.user;
  auto shared = std::make_shared<LoginResponse>(std::move(answer));
  auto settle = [held, shared, me] { return settle_and_store(held->core(), *shared, me); };
  Settled settled = co_await on_blocking(core, std::move(settle));
  if (!settled.written) {
    // The server session just made must not stay open without a stored credential.
    const ApiContext api = clone_api_context(core.api);
    (void)co_await post_logout(api, shared->token->view());
    settled.key.wipe();
    co_return std::unexpected(std::move(settled.written.error()));
  }

  core.forgot_one_run_files.store(settled.forgot);
  guard->kept_password.reset();
  if (me.must_change_password) guard->kept_password = std::move(password);
  password.clear();
  if (guard->account) guard->account->key.wipe();
  guard->account = SessionAccount{me.id, std::move(settled.key)};
  guard->unconfirmed = false;
  core.checked_at.store(unix_now_seconds());
  guard->token = std::move(*shared->token);
  guard->state = me.must_change_password ? AuthState::must_change_password(me, false) : AuthState::signed_in(me);
  co_return guard->state;
}

}  // namespace murmelo::core
