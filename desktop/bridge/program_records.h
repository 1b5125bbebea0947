#pragma once
// The program's own records of the contract, declared once for the JSON record layer.

#include <string>

#include "json/record.h"

namespace vy::desktop {

// app_info's answer.
struct AppInfo {
  std::string version;
  std::string platform;
};
constexpr auto json_record(murmelo::json::Tag<AppInfo>) {
  return murmelo::json::record("AppInfo", murmelo::json::required("version", &AppInfo::version),
                               murmelo::json::required("platform", &AppInfo::platform));
}

// The general preferences as the settings screen sees them (the three settings
// required). `tray_shown` is only answered: whether a panel shows the icon now, since
// without one closing the window quits even with the tray on; a change ignores it.
struct GeneralPrefsArg {
  bool open_at_login = false;
  bool start_hidden = false;
  bool tray = true;
  bool tray_shown = false;
};
constexpr auto json_record(murmelo::json::Tag<GeneralPrefsArg>) {
  return murmelo::json::record("GeneralPrefs", murmelo::json::required("open_at_login", &GeneralPrefsArg::open_at_login),
                               murmelo::json::required("start_hidden", &GeneralPrefsArg::start_hidden),
                               murmelo::json::required("tray", &GeneralPrefsArg::tray),
                               murmelo::json::defaulted("tray_shown", &GeneralPrefsArg::tray_shown))
      .object_only();
}

}  // namespace vy::desktop
