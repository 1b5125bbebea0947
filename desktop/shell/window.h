#pragma once
// A top-level window holding one web view. Owned by the App; used on the main thread
// only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace vy::shell {

class App;

// How a window is created. `url` relative to the page origin ("index.html",
// "index.html?view=call") or an absolute address.
struct WindowOptions {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x, y;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focus = true;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool devtools = false;
  std::optional<std::string> user_agent;
};

// What happened to a window. Handlers run on the main thread.
struct WindowEvent {
  enum class Kind {
    close_requested,  // set prevent_close to keep the window
    destroyed,
    focused,
    unfocused,
    minimized,
    restored,
    resized,
    moved,
    drag_enter,
    drag_over,
    drag_drop,
    drag_leave,
    page_replaced,  // a new document took the web view's place (a reload, a navigation)
  };
  explicit WindowEvent(Kind k) : kind(k) {}
  Kind kind;
  int x = 0, y = 0;           // moved, drag positions (window coordinates)
  int width = 0, height = 0;  // resized
  std::vector<std::string> paths;  // drag_enter, drag_drop: local file paths
  bool prevent_close = false;
};

class Window {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  const std::string& label() const { return label_; }
  App& app() const { return *app_; }

  void show();
  void hide();
  void focus();
  void minimize();
  void unminimize();
  void maximize();
  void unmaximize();
  void toggle_maximize();
  void set_title(const std::string& title);
  void set_fullscreen(bool on);
  // Red, green, blue, alpha (0..255) of the window behind the page.
  void set_background_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
  void set_webview_background_color(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                    std::uint8_t a);
  void set_zoom(double factor);
  // Starts moving the window with the pointer button last pressed on the page.
  void start_dragging();
  // Asks to close: the close_requested event may keep the window.
  void close();
  // Closes without asking.
  void destroy();

  bool is_visible() const;
  bool is_maximized() const;
  bool is_minimized() const;
  bool is_fullscreen() const;
  bool is_focused() const;
  // Position and size in logical pixels.
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry geometry() const;
  void set_geometry(const Geometry& g);

  // The page's current address.
  std::string url() const;
  void load_url(const std::string& url);
  // Runs a script in the page; the result is dropped.
  void eval(const std::string& script);
  // The same, then `done` on the main thread once the page has run it (or failed to):
  // what the script posted to the program reached it before.
  void eval(const std::string& script, std::function<void()> done);
  // Hands one event (its name already a JSON string) to the page's listeners. Events
  // queued together reach the page in one evaluation, in order: at most one a frame and
  // none while the page still runs the last one, so a burst draws once; a lone event
  // goes at once.
  void send_event(std::string_view quoted_name, std::string_view payload);
  // Saves a PNG of the visible page to `path`; `done(ok)` runs on the main thread.
  void snapshot_png(const std::string& path, std::function<void(bool)> done);

  GtkWidget* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

 private:
  friend class App;
  // `keep`: remembered for the next start's first frame.
  void set_background_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a, bool keep);
  static std::string background_file(const App& app);
  friend struct WindowGlue;
  Window(App& app, const WindowOptions& options);
  void emit_event(WindowEvent& event);

  App* app_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool minimized_ = false;
  bool fullscreen_ = false;
  bool maximized_ = false;
  bool focused_ = false;
  bool closing_ = false;
  // The last pointer press on the page, for start_dragging.
  int press_button_ = 0;
  int press_x_ = 0, press_y_ = 0;
  std::uint32_t press_time_ = 0;
  std::vector<std::string> drag_paths_;
  struct EventOutbox;
  std::shared_ptr<EventOutbox> outbox_;
};

}  // namespace vy::shell
