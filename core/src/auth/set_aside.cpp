#include "auth/set_aside.h"

#include <set>
#include <system_error>
#include <vector>

#include "auth/establish.h"
#include "local_db/account_files.h"
#include "local_db/set_aside_folder.h"
#include "logging/log.h"
#include "session/credential_record.h"

namespace murmelo::core {

namespace {

constexpr std::string_view kSetAsideTarget = "murmelo_core::session";

// The account folders whose encrypted files have a key that lasted past a run and that
// the keyring running now does not hold.
std::vector<Uuid> locked_accounts(const std::filesystem::path& files_dir, const std::set<Uuid>& keyed) {
  std::vector<Uuid> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(files_dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const auto user = Uuid::parse(it->path().filename().string());
    if (!user || user->to_string() != it->path().filename().string() || keyed.contains(*user)) continue;
    std::error_code status_ec;
    if (!std::filesystem::is_directory(it->symlink_status(status_ec)) || status_ec) continue;
    if (holds_encrypted_files(files_dir, user->bytes()) && !key_lasted_one_run(files_dir, user->bytes()))
      out.push_back(*user);
  }
  return out;
}

Result<std::filesystem::path> move_aside(const std::filesystem::path& files_dir, const std::set<Uuid>& keyed) {
  const std::vector<Uuid> users = locked_accounts(files_dir, keyed);
  if (users.empty()) return std::unexpected(ClientError::wrong_state());
  auto aside = make_set_aside_folder(files_dir);
  if (!aside) return std::unexpected(ClientError::storage("could not make the folder for the set-aside files"));
  std::error_code ec;
  for (const auto& user : users) {
    // A rename on the same file system: the files stay the same files.
    std::filesystem::rename(files_dir / user.to_string(), *aside / user.to_string(), ec);
    if (ec) {
      logging::logger(kSetAsideTarget)->warn("could not set an account's files aside error={}", ec.message());
      return std::unexpected(ClientError::storage("could not move the account's files"));
    }
  }
  logging::logger(kSetAsideTarget)->info("set this computer's files aside accounts={}", users.size());
  return *aside;
}

}  // namespace

Task<Result<std::filesystem::path>> set_aside_locked_files(SessionCore& core) {
  auto held = std::make_shared<SessionGuard>(co_await lock_session(core));
  // Only signed out, and only the folders whose key the running keyring does not hold:
  // those it holds open under it.
  if ((*held)->state.kind != AuthKind::signed_out || !core.local_store || !core.credentials)
    co_return std::unexpected(ClientError::wrong_state());
  auto work = [held]() -> Result<std::filesystem::path> {
    SessionCore& c = held->core();
    std::set<Uuid> keyed;
    if (!c.credentials->lasts_this_run_only()) {
      // A record that cannot be read may hold the keys of these very folders.
      auto stored = c.credentials->read(c.credential_entry);
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (*stored) {
        const V2 record = parse_credential_record(std::move(**stored));
        if (record.u && record.k) keyed.insert(*record.u);
        for (const auto& kept : record.p) keyed.insert(kept.u);
      }
    }
    return move_aside(c.local_store->files_dir, keyed);
  };
  co_return co_await on_blocking(core, std::move(work));
}

}  // namespace murmelo::core
