#pragma once
// Keeps each window's size, position, maximised and full-screen state across runs in
// one JSON file of the configuration folder. Visibility and decorations are not kept.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vy::shell {

class App;
class Window;

struct SavedWindow {
  int x = 0, y = 0, width = 0, height = 0;
  bool maximized = false;
  bool fullscreen = false;
};

// The file's content: label -> state. Reading never fails: a missing or broken file,
// or a broken entry, yields nothing for it.
std::map<std::string, SavedWindow> parse_window_states(std::string_view text);
std::string write_window_states(const std::map<std::string, SavedWindow>& states);

class WindowState {
 public:
  explicit WindowState(std::string file_name) : file_name_(std::move(file_name)) {}

  const std::string& file_name() const { return file_name_; }
  std::string path(const App& app) const;

  // Applies the saved state of the window's label, if any (main thread).
  void restore(Window& window);
  // Records the window's current state and writes the file.
  std::expected<void, std::string> save(Window& window);
  std::expected<void, std::string> save_all(App& app);

 private:
  std::map<std::string, SavedWindow> load(const App& app) const;
  std::string file_name_;
};

}  // namespace vy::shell
