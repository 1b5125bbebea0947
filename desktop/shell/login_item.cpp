#include "shell/login_item.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/atomic_write.h"
#include "shell/app.h"
#include "shell/desktop_entry.h"

namespace vy::shell {

namespace {

// A file name from the item's name: no folder separators, nothing hidden.
std::string file_stem(const std::string& name) {
  std::string out;
  for (char c : name) out.push_back(c == '/' || c == '\\' || c == '\0' ? '_' : c);
  if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
  return out;
}

}  // namespace

std::string LoginItemEntry::path() const {
  return std::string(g_get_user_config_dir()) + "/autostart/" + file_stem(name) + ".desktop";
}

std::string LoginItemEntry::text() const {
  std::string out = "[Desktop Entry]\nType=Application\n";
  out += "Name=" + desktop_entry_escape(name) + "\n";
  // Once the program is gone (the package removed), the session skips the entry.
  out += "TryExec=" + desktop_entry_escape(program) + "\n";
  out += "Exec=" + desktop_entry_exec(program, args) + "\n";
  out += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return out;
}

std::expected<bool, std::string> LoginItemEntry::is_enabled() const {
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  bool loaded = g_key_file_load_from_file(file, path().c_str(), G_KEY_FILE_NONE, &error);
  if (!loaded) {
    bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    std::string why = error->message;
    g_error_free(error);
    g_key_file_free(file);
    if (missing) return false;
    return std::unexpected("could not read the login item: " + why);
  }
  // Hidden=true or a disabled GNOME flag means the user turned it off.
  bool hidden = g_key_file_get_boolean(file, "Desktop Entry", "Hidden", nullptr);
  GError* flag_error = nullptr;
  bool gnome = g_key_file_get_boolean(file, "Desktop Entry", "X-GNOME-Autostart-enabled", &flag_error);
  if (flag_error) {
    gnome = true;
    g_error_free(flag_error);
  }
  g_key_file_free(file);
  return !hidden && gnome;
}

std::expected<void, std::string> LoginItemEntry::enable() const { return murmelo::files::write_atomically(path(), text()); }

std::expected<void, std::string> LoginItemEntry::disable() const {
  std::error_code ec;
  std::filesystem::remove(path(), ec);
  if (ec) return std::unexpected("could not remove the login item: " + ec.message());
  return {};
}

LoginItemEntry LoginItem::current(const App& app) const {
  auto exe = executable_path();
  return LoginItemEntry{app.config().product_name, exe ? *exe : std::string("/proc/self/exe"), args_};
}

std::expected<std::string, std::string> LoginItem::executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("could not find the program file: " + ec.message());
  return p.string();
}

}  // namespace vy::shell
