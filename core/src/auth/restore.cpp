#include "auth/restore.h"

#include <algorithm>
#include <limits>

#include "auth/establish.h"
#include "logging/log.h"
#include "session/end_local_session.h"
#include "session/session_end.h"

namespace murmelo::core {

namespace {

constexpr std::string_view kTarget = "murmelo_core::session";

LocalKey key_span(const KeyBytes& key) { return std::as_bytes(std::span(key.bytes())); }

std::optional<Snapshot> load_copy(SessionCore& core, const Uuid& user, const KeyBytes& key) {
  // Opening would create a database for an account that has none here.
  std::error_code ec;
  if (!std::filesystem::exists(local_db_path(core.local_store->files_dir, user.bytes()), ec)) return std::nullopt;
  return load_snapshot(core.local_store->files_dir, *core.local_store->store, user.bytes(), key_span(key));
}

// The kept accounts' local copies past their limit lose their files; the kept entries
// stay in the record.
void sweep_kept_accounts(SessionCore& core, const std::vector<Kept>& kept) {
  if (!core.local_store) return;
  for (const auto& entry : kept) {
    auto copy = load_copy(core, entry.u, entry.k);
    if (copy && past_offline_limit(copy->checked_at, copy->max_offline_secs, unix_now_seconds())) {
      logging::logger(kTarget)->info("past the offline limit; deleting a signed-out account's local files");
      delete_account_files(core.local_store->files_dir, *core.local_store->store, entry.u.bytes());
    }
  }
}

// The kept account's own local copy, when the session may be restored from it: within
// its limit and the account need not change its password.
std::optional<Snapshot> usable_local_copy(SessionCore& core, const Uuid& user, const KeyBytes& key) {
  if (!core.local_store) return std::nullopt;
  auto copy = load_copy(core, user, key);
  if (!copy) return std::nullopt;
  core.max_offline_secs.store(copy->max_offline_secs);
  if (past_offline_limit(copy->checked_at, copy->max_offline_secs, unix_now_seconds())) {
    logging::logger(kTarget)->info("past the offline limit; deleting this account's local files");
    delete_account_files(core.local_store->files_dir, *core.local_store->store, user.bytes());
    return std::nullopt;
  }
  if (copy->me.must_change_password) return std::nullopt;
  return copy;
}

// The local key of the account that GET v1/me named. The record's key is this
// account's only when the record names this account; a record naming another account
// keeps that account's key in the kept list, and this account takes its own kept key
// or a new one.
struct SettledKey {
  KeyBytes key;
  bool rewrite = false;
};
SettledKey settle_key(V2& record, const Uuid& account) {
  if (record.k && (!record.u || *record.u == account)) return SettledKey{std::move(*record.k), !record.u};
  if (record.k && record.u) {
    std::erase_if(record.p, [&](const Kept& e) { return e.u == *record.u; });
    record.p.push_back(Kept{*record.u, std::move(*record.k)});
    // The list keeps its bound here too: the oldest entries give way.
    while (record.p.size() > kMaxKeptAccounts) {
      record.p.front().k.wipe();
      record.p.erase(record.p.begin());
    }
  }
  SettledKey out{new_local_key(), true};
  if (auto it = std::find_if(record.p.begin(), record.p.end(), [&](const Kept& e) { return e.u == account; });
      it != record.p.end())
    out.key = it->k.clone();
  if (record.k) record.k->wipe();
  return out;
}

void rewrite_record(SessionCore& core, V2& record, const Uuid& account, const KeyBytes& key) {
  std::erase_if(record.p, [&](Kept& e) {
    if (e.u != account) return false;
    e.k.wipe();
    return true;
  });
  V2 next;
  next.t = record.t.copy();
  next.k = key.clone();
  next.u = account;
  next.p = clone_kept(record.p);
  SecretText encoded = encode_credential_record(next);
  auto written = core.credentials->write(core.credential_entry, encoded.view());
  encoded.clear();
  if (next.k) next.k->wipe();
  if (!written)
    logging::logger(kTarget)->info("could not update the keychain item code={}", client_error_code(written.error()));
}

// Signed out, and why when another device did it: the sign-in screen says so until
// the next sign-in here.
AuthState signed_out_at_start(const SessionCore& core) {
  return signed_out_elsewhere(core.device.path) ? AuthState::signed_out_by_another_device(std::nullopt)
                                                : AuthState::signed_out();
}

}  // namespace

bool past_offline_limit(std::int64_t checked_at, std::uint64_t max_offline_secs, std::uint64_t now) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t today = now > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(now);
  if (checked_at > today && checked_at - today > 86400) return true;
  if (max_offline_secs == 0) return false;
  // now - checked_at, saturating; a copy dated ahead (within the day) has age 0.
  std::int64_t age = 0;
  if (checked_at < today && __builtin_sub_overflow(today, checked_at, &age)) age = kMax;
  return static_cast<std::uint64_t>(age) > max_offline_secs;
}

Task<Result<AuthState>> restore_session(SessionCore& core) {
  auto held = std::make_shared<SessionGuard>(co_await lock_session(core));
  SessionGuard& guard = *held;
  // A live session is never replaced by what the store kept.
  if (guard->token) co_return guard->state;

  if (!core.credentials) co_return std::unexpected(ClientError::storage("no credential store"));
  auto read = [held] { return held->core().credentials->read(held->core().credential_entry); };
  auto secret = co_await on_blocking(core, std::move(read));
  if (!secret) co_return std::unexpected(std::move(secret.error()));
  if (!*secret) {
    guard->state = signed_out_at_start(core);
    co_return guard->state;
  }
  auto record = std::make_shared<V2>(parse_credential_record(std::move(**secret)));

  auto sweep = [held, record] {
    SessionCore& c = held->core();
    sweep_kept_accounts(c, record->p);
    // Nothing of the account runs yet: what a kill cut off goes now.
    if (c.local_store && record->u) sweep_working_copies(c.local_store->files_dir, record->u->bytes());
  };
  co_await on_blocking(core, std::move(sweep));

  if (record->t.empty()) {
    guard->state = signed_out_at_start(core);
    co_return guard->state;
  }

  if (record->k && record->u) {
    auto load = [held, record] { return usable_local_copy(held->core(), *record->u, *record->k); };
    auto copy = co_await on_blocking(core, std::move(load));
    if (copy) {
      core.checked_at.store(copy->checked_at < 0 ? 0 : static_cast<std::uint64_t>(copy->checked_at));
      guard->token = record->t.copy();
      if (guard->account) guard->account->key.wipe();
      guard->account = SessionAccount{*record->u, std::move(*record->k)};
      guard->unconfirmed = true;
      guard->state = AuthState::signed_in(copy->me);
      guard->snapshot = std::make_shared<Snapshot>(std::move(*copy));
      record->t.clear();
      co_return guard->state;
    }
  }

  SecretText token = record->t.copy();
  const ApiContext api = clone_api_context(core.api);
  auto me = co_await fetch_me(api, token.view());
  token.clear();
  if (!me) {
    if (!is_session_gone_error(me.error())) co_return std::unexpected(std::move(me.error()));
    const auto* server = me.error().get<ClientError::Server>();
    if (record->k && record->u) {
      if (guard->account) guard->account->key.wipe();
      guard->account = SessionAccount{*record->u, std::move(*record->k)};
    }
    const Revoked why = server->code == codes::auth_session_revoked ? Revoked::revoked : Revoked::unauthenticated;
    auto ended = co_await end_local_session_held(held, SignOutReason::session_ended, why, false);
    if (!ended) co_return std::unexpected(std::move(ended.error()));
    co_return guard->state;
  }

  const Uuid account = me->id;
  SettledKey settled = settle_key(*record, account);
  if (settled.rewrite) {
    auto rewrite = [held, record, account, key = settled.key.clone()] {
      rewrite_record(held->core(), *record, account, key);
    };
    co_await on_blocking(core, std::move(rewrite));
  }
  if (guard->account) guard->account->key.wipe();
  guard->account = SessionAccount{account, std::move(settled.key)};
  guard->token = record->t.copy();
  record->t.clear();
  core.checked_at.store(unix_now_seconds());
  guard->state = me->must_change_password ? AuthState::must_change_password(*me, true) : AuthState::signed_in(*me);
  co_return guard->state;
}

}  // namespace murmelo::core
