#pragma once
// The desktop-integration command bodies: preferences, sound preview, opening links,
// contacts and legal pages, the update check and the clipboard.

#include "lib/dispatcher.h"

namespace vy::desktop {

void add_integration_commands(CommandBodies& bodies);

// Reads the `prefs` argument of set_general_prefs (all three keys required).
struct GeneralPrefsArg {
  bool open_at_login = false;
  bool start_hidden = false;
  bool tray = true;
};
std::optional<GeneralPrefsArg> read_general_prefs_arg(const boost::json::value& prefs);
// Reads the `prefs` argument of set_notify_prefs: absent keys take their defaults.
std::optional<NotifyPrefs> read_notify_prefs_arg(const boost::json::value& prefs);

}  // namespace vy::desktop
