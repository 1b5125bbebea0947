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

// The general preferences as the settings screen sees them (all three keys required).
struct GeneralPrefsArg {
  bool open_at_login = false;
  bool start_hidden = false;
  bool tray = true;
};
constexpr auto json_record(murmelo::json::Tag<GeneralPrefsArg>) {
  return murmelo::json::record("GeneralPrefs", murmelo::json::required("open_at_login", &GeneralPrefsArg::open_at_login),
                               murmelo::json::required("start_hidden", &GeneralPrefsArg::start_hidden),
                               murmelo::json::required("tray", &GeneralPrefsArg::tray))
      .object_only();
}

}  // namespace vy::desktop
