/*
 * Fills the shell's configuration record from literals and the build settings. build_config puts
 * it together: it takes its single window from main_window_settings and the plugin map from
 * plugin_settings, and derives the page policy from the service domain. Whatever is not assigned
 * here keeps the default given in the header, so a changed default there takes effect without a
 * change here.
 */
#include "config/app_config.h"

#include <stdexcept>

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include "vy/build_settings.h"

namespace vy::desktop::config {

WindowSettings main_window_settings() {
  WindowSettings w;
  w.label = "main";
  w.url = WindowUrl{WindowUrl::Kind::app, "index.html"};
  w.center = true;
  w.width = 1280;
  w.height = 800;
  w.minWidth = 1024;
  w.minHeight = 640;
  w.title = "Velko";
  w.visible = false;
  w.decorations = false;
  return w;
}

std::unordered_map<std::string, boost::json::value> plugin_settings() {
  std::unordered_map<std::string, boost::json::value> plugins;
  plugins.emplace("deep-link",
                  boost::json::object{{"desktop", boost::json::object{{"schemes", boost::json::array{"velko"}}}}});
  plugins.emplace("updater",
                  boost::json::object{
                      {"endpoints", boost::json::array{boost::json::string(build_settings::kUpdateEndpoint)}},
                      {"pubkey", boost::json::string(build_settings::kUpdatePublicKey)}});
  return plugins;
}

Config build_config() {
  Config c;
  c.product_name = "Velko";
  c.version = std::string(build_settings::kVersion);
  c.identifier = "dod.oz.aridura";

  c.app.windows.push_back(main_window_settings());
  c.app.security.csp = configured_policy(build_settings::kServiceDomain);

  auto dev = boost::urls::parse_absolute_uri("http://localhost:1430/");
  // Turns a mistyped literal into a clear start-up error before the result is dereferenced.
  if (!dev) throw std::logic_error("the development address does not parse");
  // The parse yields only a view of the text; the url object makes an owned copy that the record
  // can keep.
  c.build.dev_url = boost::urls::url(*dev);
  c.build.frontend_dist = "../ui/dist";

  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.plugins = plugin_settings();
  return c;
}

}  // namespace vy::desktop::config
