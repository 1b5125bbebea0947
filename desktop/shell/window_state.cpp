/*
 * Turns window geometry into a JSON object keyed by window label, and back. Both save functions
 * read the file first, overlay fresh captures and rewrite it whole, so entries for labels that are
 * not open now survive. A file that can't be opened or parsed counts as an empty map, and a save
 * then starts from nothing. Restoring and saving assert the main thread.
 */
#include "shell/window_state.h"

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "files/atomic_write.h"
#include "shell/app.h"
#include "shell/desktop_entry.h"
#include "shell/main_thread.h"

namespace vy::shell {
namespace {

namespace json = boost::json;

// Yields nothing for a missing key, a non-integer such as 800.0, or a value beyond one million
// either way; the bound also keeps the narrowing to int lossless.
std::optional<int> int_field(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  if (!v) return std::nullopt;
  if (auto* i = v->if_int64(); i && *i >= -1000000 && *i <= 1000000) return static_cast<int>(*i);
  return std::nullopt;
}

}  // namespace

std::map<std::string, SavedWindow> parse_window_states(std::string_view text) {
  std::map<std::string, SavedWindow> out;
  boost::system::error_code ec;
  json::value v = json::parse(text, ec);
  if (ec || !v.is_object()) return out;
  for (auto& [label, entry] : v.as_object()) {
    auto* o = entry.if_object();
    if (!o) continue;
    auto x = int_field(*o, "x"), y = int_field(*o, "y");
    auto w = int_field(*o, "width"), h = int_field(*o, "height");
    // All four numbers are required and the size must be positive, else the entry is skipped; the
    // two flags below stay false when absent or not boolean.
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) continue;
    SavedWindow s{*x, *y, *w, *h};
    if (auto* m = o->if_contains("maximized"); m && m->is_bool()) s.maximized = m->as_bool();
    if (auto* f = o->if_contains("fullscreen"); f && f->is_bool()) s.fullscreen = f->as_bool();
    out.emplace(std::string(label), s);
  }
  return out;
}

std::string write_window_states(const std::map<std::string, SavedWindow>& states) {
  json::object root;
  for (const auto& [label, s] : states) {
    json::object o;
    o["x"] = s.x;
    o["y"] = s.y;
    o["width"] = s.width;
    o["height"] = s.height;
    o["maximized"] = s.maximized;
    o["fullscreen"] = s.fullscreen;
    root[label] = std::move(o);
  }
  return json::serialize(root);
}

std::string WindowState::path(const App& app) const { return app.config_dir() + "/" + file_name_; }

std::map<std::string, SavedWindow> WindowState::load(const App& app) const {
  std::ifstream in(path(app), std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return parse_window_states(ss.str());
}

void WindowState::restore(Window& window) {
  assert_main_thread();
  auto states = load(window.app());
  auto it = states.find(window.label());
  if (it == states.end()) return;
  const SavedWindow& s = it->second;
  // Geometry goes first, so the plain size is requested before the window is maximised or made
  // full-screen.
  window.set_geometry({s.x, s.y, s.width, s.height});
  if (s.maximized) window.maximize();
  if (s.fullscreen) window.set_fullscreen(true);
}

namespace {

SavedWindow capture(Window& w, const std::map<std::string, SavedWindow>& old) {
  SavedWindow s;
  auto it = old.find(w.label());
  // A maximised or full-screen window keeps the geometry it had before.
  if ((w.is_maximized() || w.is_fullscreen()) && it != old.end()) {
    // Saved at 800x600 and then maximised to 1920x1080, a window still records 800x600; with no
    // older entry, the current geometry is taken.
    s = it->second;
  } else {
    auto g = w.geometry();
    s = {g.x, g.y, g.width, g.height};
  }
  s.maximized = w.is_maximized();
  s.fullscreen = w.is_fullscreen();
  return s;
}

}  // namespace

std::expected<void, std::string> WindowState::save(Window& window) {
  assert_main_thread();
  auto states = load(window.app());
  SavedWindow s = capture(window, states);
  // Reports success without writing: parse_window_states would drop such an entry, and this way
  // the older one stays in the file.
  if (s.width <= 0 || s.height <= 0) return {};
  states[window.label()] = s;
  return murmelo::files::write_atomically(path(window.app()), write_window_states(states));
}

std::expected<void, std::string> WindowState::save_all(App& app) {
  assert_main_thread();
  auto states = load(app);
  for (Window* w : app.windows()) {
    SavedWindow s = capture(*w, states);
    if (s.width > 0 && s.height > 0) states[w->label()] = s;
  }
  return murmelo::files::write_atomically(path(app), write_window_states(states));
}

}  // namespace vy::shell
