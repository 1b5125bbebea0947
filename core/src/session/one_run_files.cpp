#include "session/one_run_files.h"

#include "logging/log.h"

namespace murmelo::core {

void forget_files_of_ended_runs(SessionCore& core) {
  namespace fs = std::filesystem;
  if (!core.local_store) return;
  const fs::path& folder = core.local_store->files_dir;
  std::vector<Uuid> forgotten;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto user = Uuid::parse(it->path().filename().string());
    if (!user || !key_lasted_one_run(folder, user->bytes())) continue;
    // The key lived in the memory of a run that ended: these files never open again,
    // and this computer's encryption identity went with them, so its device id for the
    // account goes too: it comes back as a new computer, by recovery or linking.
    wipe_account_local_data(LocalData{folder, core.local_store->store.get(), {}}, user->bytes());
    forget_user_device(core.device.path, *user, std::nullopt);
    logging::logger("murmelo_core::session")->info("this computer's encrypted files of an account lasted only their run; forgot them");
    forgotten.push_back(*user);
  }
  std::lock_guard lock(core.forgotten_mutex);
  core.forgotten_at_start = std::move(forgotten);
}

}  // namespace murmelo::core
