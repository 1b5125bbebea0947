#include "shell/opener.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <filesystem>

#include "files/user_umask.h"

namespace vy::shell {

bool opener_scheme_allowed(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

namespace {

// The handler GIO's default launch would take: the scheme's, else the file type's.
GAppInfo* default_handler_of(const std::string& url, GError** error) {
  GAppInfo* info = nullptr;
  if (gchar* scheme = g_uri_parse_scheme(url.c_str())) {
    if (*scheme) info = g_app_info_get_default_for_uri_scheme(scheme);
    g_free(scheme);
  }
  if (!info) {
    GFile* file = g_file_new_for_uri(url.c_str());
    info = g_file_query_default_handler(file, nullptr, error);
    g_object_unref(file);
  }
  return info;
}

}  // namespace

std::expected<void, std::string> open_url(const std::string& url) {
  GError* error = nullptr;
  bool launched = false;
  // Launched as GIO would, but the program gets the user's umask, not this process's
  // private one.
  if (GAppInfo* info = default_handler_of(url, &error)) {
    GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
    if (G_IS_DESKTOP_APP_INFO(info))
      launched = g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(info), &uris, nullptr, G_SPAWN_SEARCH_PATH,
                                                            murmelo::files::restore_user_umask_in_child, nullptr,
                                                            nullptr, nullptr, &error);
    else
      launched = g_app_info_launch_uris(info, &uris, nullptr, &error);
    g_object_unref(info);
  } else {
    // No handler here: GIO's own launch may still hand the address to the desktop's
    // portal, which starts the handler itself.
    g_clear_error(&error);
    launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  }
  if (!launched) {
    std::string why = error ? error->message : "no application for the address";
    if (error) g_error_free(error);
    return std::unexpected(why);
  }
  return {};
}

std::expected<void, std::string> open_path(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  auto r = open_url(uri);
  g_free(uri);
  return r;
}

std::expected<void, std::string> reveal_path(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::unexpected("the file " + path + " does not exist");
  // The file manager interface selects the file; without it, open its folder.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus) {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    const gchar* uris[] = {uri, nullptr};
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_free(uri);
    g_object_unref(bus);
    if (result) {
      g_variant_unref(result);
      return {};
    }
    if (error) g_error_free(error);
  }
  return open_path(std::filesystem::path(path).parent_path().string());
}

}  // namespace vy::shell
