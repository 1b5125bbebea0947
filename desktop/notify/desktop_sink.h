#pragma once
// The desktop event sink ("sink"): holds the notification preferences and the language
// of native texts, rings the call window, and carries auth-state changes to the pages
// as "vy://auth".
//
// Threading: any thread; the preferences behind their own lock, the language flag atomic.

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/call_page.h"
#include "events/chat_event.h"
#include "prefs/notify_store.h"
#include "prefs/prefs.h"
#include "realtime/calls.h"
#include "session/auth_state.h"
#include "runtime/runtime.h"
#include "runtime/watch.h"
#include "shell/repeated.h"

namespace vy::shell {
class App;
}

namespace vy::desktop {

using murmelo::core::events::PreviewCap;

// The clock of the notification gates: Unix seconds and the local minute of the day.
struct LocalTime {
  std::int64_t unix_seconds = 0;
  unsigned minute_of_day = 0;
};
LocalTime now_local();

// What a clicked notification opens.
struct NotificationTarget {
  murmelo::core::events::Uuid conversation_id;
  std::optional<murmelo::core::events::Uuid> thread_root_id;
};

// A notification to show: title, body (plain text) and an optional sound name.
struct NotificationText {
  std::string title;
  std::string body;
  std::optional<std::string> sound;
};

// The message notification for a new message, or none when a gate holds.
std::optional<NotificationText> new_message_notification(const murmelo::core::events::NewMessage& event,
                                                         const NotifyPrefs& prefs, PreviewCap cap, bool arabic,
                                                         bool main_focused, LocalTime now);

// The sink is also the store of the notification preferences ("sink" to the commands).
class DesktopSink : public murmelo::core::EventSink, public NotifyPrefsStore {
 public:
  DesktopSink(shell::App* app, std::filesystem::path prefs_path, NotifyPrefs prefs)
      : NotifyPrefsStore(std::move(prefs_path), prefs), app_(app) {}

  // Native work for the event (preview cap, ringing, notifications), then "vy://chat"
  // to every web view. Any runtime thread.
  void handle_chat_event(murmelo::core::ChatEvent event) override;

  // Takes the next id and keeps (id, target) among the last 64.
  std::uint32_t remember_notification(NotificationTarget target);
  std::optional<NotificationTarget> notification_target(std::uint32_t id) const;

  // The gates' clock and the main window's focus; replaceable in tests.
  std::function<LocalTime()> clock = now_local;
  std::function<bool()> main_window_focused;
  // Opens (or reaches) the call window for a call that came in; false when it could not
  // be made. The window is the call commands', so the program gives the way to it at
  // start, before the core runs; without it no call window opens.
  std::function<bool(shell::App&, const murmelo::core::Call&, bool ring, std::optional<ChatLook>)> open_call_window;

  shell::App* app() const { return app_; }

  // Native texts are Arabic until an English account signs in.
  std::atomic<bool> arabic{true};
  std::atomic<PreviewCap> preview_cap{PreviewCap::full};

 private:
  shell::App* app_;
  mutable std::mutex recent_mutex_;
  std::deque<std::pair<std::uint32_t, NotificationTarget>> recent_;
  std::atomic<std::uint32_t> next_id_{1};
  // Without a notification service every notification fails alike: said once. Shared
  // with the answers still on their way when the sink goes.
  std::shared_ptr<shell::Repeated> show_failures_ = std::make_shared<shell::Repeated>();
};

// Hands each auth state published after `receiver` was made to `emit` as JSON, until
// the channel closes; keeps the sink's language in step with the account's locale.
murmelo::core::Task<void> auth_state_loop(murmelo::core::WatchReceiver<murmelo::core::AuthState> receiver,
                                          std::shared_ptr<DesktopSink> sink,
                                          std::function<void(std::string)> emit);
// auth_state_loop emitting "vy://auth" to every web view.
murmelo::core::Task<void> auth_state_emitter(shell::App* app,
                                             murmelo::core::WatchReceiver<murmelo::core::AuthState> receiver,
                                             std::shared_ptr<DesktopSink> sink);

}  // namespace vy::desktop
