#pragma once
// The login item: an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<name>.desktop)
// that starts the program with its launch arguments when the user logs in.

#include <expected>
#include <string>
#include <vector>

namespace vy::shell {

class App;

// One login item: its name (the entry's file name and Name=), program and arguments.
struct LoginItemEntry {
  std::string name;
  std::string program;
  std::vector<std::string> args;

  std::string path() const;  // the autostart file
  std::string text() const;  // the desktop entry
  std::expected<bool, std::string> is_enabled() const;
  std::expected<void, std::string> enable() const;
  std::expected<void, std::string> disable() const;
};

class LoginItem {
 public:
  explicit LoginItem(std::vector<std::string> launch_args) : args_(std::move(launch_args)) {}

  // The program's own item: the product name, this executable, the launch arguments.
  LoginItemEntry current(const App& app) const;
  std::expected<bool, std::string> is_enabled(const App& app) const { return current(app).is_enabled(); }
  std::expected<void, std::string> enable(const App& app) const { return current(app).enable(); }
  std::expected<void, std::string> disable(const App& app) const { return current(app).disable(); }

  // The path of the running executable.
  static std::expected<std::string, std::string> executable_path();

 private:
  std::vector<std::string> args_;
};

}  // namespace vy::shell
