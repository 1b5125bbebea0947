#pragma once
// The tray icon "vy" and its menu (open, pause for an hour or resume, quit), shown
// while the tray preference is on. Its image carries a dot while there are unread
// messages; its labels follow the account's language.
//
// Threading: install_tray, remove_tray, toggle_pause and the menu run on the main
// thread; refresh_tray_labels and show_tray_unread may be called from any thread (they
// post the changes to the main thread).

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "notify/desktop_sink.h"
#include "bridge/managed_state.h"
#include "prefs/prefs.h"
#include "shell/app.h"

namespace vy::desktop {

inline constexpr const char* kTrayId = "vy";
inline constexpr const char* kTrayTooltip = "Velko";

// The 32 by 32 PNG for the unread mark.
std::span<const std::byte> tray_image(bool unread);

// The three menu labels for the language and the pause state.
struct TrayLabels {
  std::string open, pause, quit;
};
TrayLabels tray_labels(bool arabic, bool paused);

// Whole seconds since the Unix epoch, 0 for a clock before 1970.
std::int64_t unix_now();
// The preferences after the pause item: resumed when paused now, else paused for an hour.
NotifyPrefs toggled_pause(NotifyPrefs prefs, std::int64_t now);

// What the "open" item and a click on the icon do: bring the main window forward. The
// caller gives it, since the main window is the program's.
using RevealMainWindow = std::function<void(shell::App&)>;

// Builds the icon and its menu with the image of the Shell's unread mark, then the
// labels. A failure is logged ("could not add the tray icon") and the program goes on
// without a tray.
void install_tray(Shell& shell, shell::App& app, RevealMainWindow reveal);
void remove_tray(shell::App& app);

// Rewrites the labels from the sink's language flag and pause state.
void refresh_tray_labels(shell::App& app);

// Sets the icon's image to the one for `unread`, when the icon exists.
void show_tray_unread(shell::App& app, bool unread);

// The pause item: saves the toggled preferences, then "vy://notify-prefs" and the labels.
void toggle_pause(shell::App& app);

// Writes the preferences to the store's file, then (only then) puts them in the store.
std::expected<void, std::string> save_notify_prefs(NotifyPrefsStore& store, const NotifyPrefs& prefs);

}  // namespace vy::desktop
