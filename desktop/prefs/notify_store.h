#pragma once
// The notification preferences in memory and in notifications.json: what the commands
// that read and save them take as "sink" (the desktop event sink is one, registered as
// both).
//
// Threading: any thread; the copy behind its own short lock, saves one at a time.

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "prefs/prefs.h"

namespace vy::desktop {

class NotifyPrefsStore {
 public:
  NotifyPrefsStore(std::filesystem::path prefs_path, NotifyPrefs prefs)
      : prefs_path_(std::move(prefs_path)), prefs_(prefs) {}

  NotifyPrefs prefs() const {
    std::lock_guard lock(mutex_);
    return prefs_;
  }
  void set_prefs(const NotifyPrefs& prefs) {
    std::lock_guard lock(mutex_);
    prefs_ = prefs;
  }
  // Reads the preferences, changes them, writes notifications.json and takes the result
  // in, all under one lock, so two saves (the tray's pause, a settings change) never
  // share the temporary file or start from a copy the other is about to replace. The
  // gates read the copy under its own short lock and never wait for the disk. On a
  // failed write the preferences stay as they were. Blocking: not on the main thread
  // when it can be helped.
  std::expected<NotifyPrefs, std::string> update_prefs(const std::function<NotifyPrefs(NotifyPrefs)>& change);
  const std::filesystem::path& prefs_path() const { return prefs_path_; }

 private:
  std::filesystem::path prefs_path_;
  std::mutex save_mutex_;
  mutable std::mutex mutex_;
  NotifyPrefs prefs_;
};

}  // namespace vy::desktop
