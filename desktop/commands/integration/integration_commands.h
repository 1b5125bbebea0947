#pragma once
// The desktop-integration command bodies: preferences, sound preview, opening links,
// contacts and legal pages, the update check and the clipboard.

#include <optional>

#include <boost/json/value.hpp>

#include "bridge/program_records.h"
#include "prefs/prefs.h"

namespace vy::desktop {

// Reads the `prefs` argument of set_general_prefs (all three keys required).
std::optional<GeneralPrefsArg> read_general_prefs_arg(const boost::json::value& prefs);
// Reads the `prefs` argument of set_notify_prefs: absent keys take their defaults.
std::optional<NotifyPrefs> read_notify_prefs_arg(const boost::json::value& prefs);

}  // namespace vy::desktop
