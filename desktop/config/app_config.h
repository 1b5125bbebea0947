#pragma once
// The program's compiled-in description of itself for the window shell: identity, the
// main window, the security section with the page policy, build and bundle settings,
// and the plugin settings. Built once at start-up; read-only afterwards.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/json/value.hpp>
#include <boost/url/url.hpp>

#include "config/csp.h"

namespace vy::desktop::config {

// A page of the embedded assets (relative path) or an outside address.
struct WindowUrl {
  enum class Kind { app, external } kind = Kind::app;
  std::string value = "index.html";
};

enum class WindowTheme { light, dark };

// One window the shell creates at start-up. Keys as the shell knows them; defaults are
// those of a window the configuration says nothing else about. Fields that only other
// platforms' window systems use are not carried.
struct WindowSettings {
  std::string label = "main";
  bool create = true;
  WindowUrl url;
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Vy window";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<WindowTheme> theme;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserAcceleratorKeys = true;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<std::array<std::uint8_t, 4>> backgroundColor;  // red, green, blue, alpha
  bool javascriptDisabled = false;
  std::optional<std::string> dataDirectory;
  bool generalAutofillEnabled = true;
};

// The main window: 1280 x 800, centred, at least 1024 x 640, no frame, hidden until the
// web UI says it is ready.
WindowSettings main_window_settings();

enum class PagePattern { brownfield, isolation };

struct SecurityConfig {
  std::optional<ContentSecurityPolicy> csp;
  std::optional<ContentSecurityPolicy> dev_csp;
  // On: the policy goes out unchanged, without per-page hashes and nonces.
  bool dangerous_disable_asset_csp_modification = false;
  // Every page's initialization script freezes Object.prototype first.
  bool freeze_prototype = true;
  // A shell protocol serving local files to pages; off (pages use vy-file: only).
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  PagePattern pattern = PagePattern::brownfield;
  std::vector<std::string> capabilities;  // the grants are resolved tables instead
};

struct TrayIconConfig {
  std::string icon_path;
  std::optional<std::string> id;
};

struct AppSection {
  std::vector<WindowSettings> windows;
  SecurityConfig security;
  std::optional<TrayIconConfig> tray_icon;  // absent: the program builds its tray in code
  bool with_global_script_api = false;      // no global object for the shell's script API
};

struct BuildSection {
  std::optional<boost::urls::url> dev_url;  // the UI's development server; never contacted
  std::string frontend_dist = "../ui/dist";
};

struct MacOsBundle {
  std::string minimum_system_version = "10.13";
  std::uint32_t dmg_window_width = 660;
  std::uint32_t dmg_window_height = 400;
  std::array<std::uint32_t, 2> dmg_app_position{180, 170};
  std::array<std::uint32_t, 2> dmg_applications_folder_position{480, 170};
};

struct BundleSection {
  std::vector<std::string> icons;
  MacOsBundle macos;
  std::string ios_minimum_system_version = "15.0";
  std::uint32_t android_min_sdk_version = 24;
  std::string rpm_release = "1";
};

struct Config {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  // Plugin name to the JSON value only that plugin reads.
  std::unordered_map<std::string, boost::json::value> plugins;
};

// The plugin settings: "deep-link" (the link scheme) and "updater" (feed and key).
std::unordered_map<std::string, boost::json::value> plugin_settings();

// The whole record. Throws std::logic_error when a compiled-in value does not parse.
Config build_config();

}  // namespace vy::desktop::config
