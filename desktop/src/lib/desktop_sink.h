#pragma once
// The desktop event sink ("sink"): holds the notification preferences and the language
// of native texts, and carries auth-state changes to the pages as "vy://auth".
//
// Threading: any thread; the preferences behind their own lock, the language flag atomic.

#include <atomic>
#include <filesystem>
#include <mutex>

#include "core/auth_state.h"
#include "lib/prefs.h"
#include "runtime/runtime.h"
#include "runtime/watch.h"

namespace vy::shell {
class App;
}

namespace vy::desktop {

enum class PreviewCap { none, name, full };

class DesktopSink {
 public:
  DesktopSink(shell::App* app, std::filesystem::path prefs_path, NotifyPrefs prefs)
      : app_(app), prefs_path_(std::move(prefs_path)), prefs_(prefs) {}

  NotifyPrefs prefs() const {
    std::lock_guard lock(mutex_);
    return prefs_;
  }
  void set_prefs(const NotifyPrefs& prefs) {
    std::lock_guard lock(mutex_);
    prefs_ = prefs;
  }
  const std::filesystem::path& prefs_path() const { return prefs_path_; }
  shell::App* app() const { return app_; }

  // Native texts are Arabic until an English account signs in.
  std::atomic<bool> arabic{true};
  std::atomic<PreviewCap> preview_cap{PreviewCap::full};

 private:
  shell::App* app_;
  std::filesystem::path prefs_path_;
  mutable std::mutex mutex_;
  NotifyPrefs prefs_;
};

// Emits each published auth state as "vy://auth" until the channel closes; keeps the
// sink's language in step with the account's locale.
murmelo::core::Task<void> auth_state_emitter(shell::App* app,
                                             murmelo::core::WatchReceiver<murmelo::core::AuthState> receiver,
                                             std::shared_ptr<DesktopSink> sink);

}  // namespace vy::desktop
