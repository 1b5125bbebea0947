/*
 * Replaces the copy in memory only after the file is written; `change` runs under save_mutex_, so
 * it must not call update_prefs itself.
 */
#include "prefs/notify_store.h"

namespace vy::desktop {

std::expected<NotifyPrefs, std::string> NotifyPrefsStore::update_prefs(
    const std::function<NotifyPrefs(NotifyPrefs)>& change) {
  std::lock_guard save(save_mutex_);
  NotifyPrefs next = change(prefs());
  if (auto written = save_notify_prefs_file(next, prefs_path_); !written) return std::unexpected(written.error());
  set_prefs(next);
  return next;
}

}  // namespace vy::desktop
