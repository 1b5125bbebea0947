#include "session/end_local_session.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "logging/log.h"

namespace murmelo::core {

namespace {

constexpr std::string_view kSession = "murmelo_core::session";
constexpr std::string_view kLocalStore = "murmelo_core::local_store";

void warn_files(const std::error_code& ec) {
  logging::logger(kLocalStore)->warn("could not delete this account's local files error={}", ec.message());
}

LocalData local_data(const SessionCore& core) {
  return LocalData{core.local_store->files_dir, core.local_store->store.get(), hold_engine_closed(core)};
}

Result<void> write_kept(SessionCore& core, const std::vector<Kept>& kept) {
  V2 record;
  record.p = clone_kept(kept);
  SecretText text = encode_credential_record(record);
  return core.credentials->write(core.credential_entry, text.view());
}

// Any readable state but "absent" counts as an existing e2e database: a folder that
// cannot be read must not make us throw its history away.
bool may_have_e2e_db(const SessionCore& core, const Uuid& user) {
  return e2e_db_exists(core.local_store->files_dir, user.bytes()) != E2eDbPresence::absent;
}

}  // namespace

void prune_account_folder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) warn_files(ec);
    return;
  }
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    const std::string name = entry.filename().string();
    if (name.starts_with("e2e.db") || name.starts_with("state.db")) continue;
    std::error_code status_ec;
    const auto status = fs::symlink_status(entry, status_ec);
    std::error_code rm_ec;
    if (!status_ec && fs::is_directory(status))
      fs::remove_all(entry, rm_ec);  // does not follow links inside
    else
      fs::remove(entry, rm_ec);      // a link itself, not its target
    if (rm_ec) warn_files(rm_ec);
  }
}

Result<void> end_local_session(SessionCore& core, SessionState& session, std::optional<SignOutReason> reason,
                               Revoked revoked, bool erase, std::vector<Uuid>* wipe_later) {
  auto log = logging::logger(kSession);

  // The stored kept list; a missing entry gives an empty one.
  std::vector<Kept> kept;
  std::optional<ClientError> read_failure;
  if (!core.credentials) {
    read_failure = ClientError::storage("no credential store");
  } else if (auto stored = core.credentials->read(core.credential_entry); !stored) {
    read_failure = stored.error();
  } else if (*stored) {
    V2 record = parse_credential_record(std::move(**stored));
    kept = std::move(record.p);
  }

  {
    std::lock_guard local_lock(core.local_session_lock);
    // A local-copy write in progress finishes first; none taken before this point follows.
    if (core.local_generation) core.local_generation->fence();
    std::optional<SessionAccount> account = std::move(session.account);
    session.account.reset();
    bool kept_history = false;
    bool by_another_device = false;

    if (core.local_store && account) {
      const Uuid user = account->user;
      const auto& files_dir = core.local_store->files_dir;
      std::erase_if(kept, [&](const Kept& e) { return e.u == user; });
      if (core.e2e_engine) core.e2e_engine->stop_for(user);

      // A session the service revoked is this computer signed out from another one (a
      // lost laptop, say): its history goes with it, whatever erase says.
      const bool may_keep = (revoked == Revoked::unauthenticated || revoked == Revoked::other) && !erase;
      by_another_device = revoked == Revoked::revoked && !erase;
      if (may_keep && read_failure) {
        // The unreadable record still holds this account's key: leave its files for it.
        kept_history = true;
      } else if (may_keep && may_have_e2e_db(core, user)) {
        const DeviceFile devices = parse_device_file(core.device.path);
        if (!devices.by_user.contains(user)) {
          const DeviceDescriptor d = device_descriptor(core.device);
          if (d.id) remember_user_device(core.device.path, user, *d.id);
        }
        if (may_have_e2e_db(core, user)) {
          std::vector<Kept> next = clone_kept(kept);
          next.push_back(Kept{user, account->key.clone()});
          std::vector<Uuid> pushed_out;
          while (next.size() > kMaxKeptAccounts) {
            pushed_out.push_back(next.front().u);
            next.erase(next.begin());
          }
          if (auto written = write_kept(core, next); !written) {
            log->warn("could not keep the encrypted history's key; deleting it code={}",
                      client_error_code(written.error()));
          } else {
            kept = std::move(next);
            core.local_store->store->close_local_db_for(user.bytes());
            prune_account_folder(files_dir / user.to_string());
            for (const auto& gone : pushed_out) {
              wipe_account_local_data(local_data(core), gone.bytes());
              forget_user_device(core.device.path, gone, std::nullopt);
            }
            kept_history = true;
          }
        }
      }
      if (!kept_history) {
        if (may_have_e2e_db(core, user)) {
          const DeviceDescriptor d = device_descriptor(core.device);
          forget_user_device(core.device.path, user, d.id);
        }
        if (wipe_later) {
          core.local_store->store->close_local_db_for(user.bytes());
          wipe_later->push_back(user);
        } else {
          wipe_account_local_data(local_data(core), user.bytes());
        }
      }
      account->key.wipe();
    }

    // The session itself.
    session.unconfirmed = false;
    session.snapshot.reset();
    session.token.reset();
    session.pending_sign_in.reset();
    session.kept_password.reset();
    // Noted beside device.json, so that a later start still says why the history is gone.
    if (by_another_device) mark_signed_out_elsewhere(core.device.path, true);
    session.state = by_another_device ? AuthState::signed_out_by_another_device(reason) : AuthState::signed_out(reason);

    // The record: never overwrite one that could not be read.
    if (read_failure) return std::unexpected(std::move(*read_failure));
    if (kept_history) return {};  // written with the account's key above
  }
  if (!kept.empty()) return write_kept(core, kept);
  return core.credentials->remove(core.credential_entry);
}

}  // namespace murmelo::core
