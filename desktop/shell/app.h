#pragma once
// The application handle: the GTK main loop, the windows with their web views, the
// command bridge, events to the pages, custom schemes, managed state and the plugins.
// Built once by AppBuilder; lives until the process ends.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/http.h"
#include "shell/invoke.h"
#include "shell/state_registry.h"
#include "shell/window.h"

typedef struct _GtkApplication GtkApplication;

namespace vy::shell {

class DeepLink;
class LoginItem;
class WindowState;
class Notifications;
class Tray;

// A web view's permission request, by kind.
enum class PermissionKind {
  microphone,
  camera,
  geolocation,
  notifications,
  clipboard_read,
  pointer_lock,
  media_key_system,
  device_info,
  other,
};
// Answers a permission request: true allows. Asked only for pages at the shell's own
// origin; every other page is denied without asking.
using PermissionHook = std::function<bool(PermissionKind)>;

// An image as red, green, blue, alpha bytes, row by row.
struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

// What the shell takes from the application's configuration.
struct AppConfig {
  std::string identifier;    // reverse-domain; names the single-instance bus name and folders
  std::string product_name;  // window titles, notifications, login item
  std::string version;
  std::vector<WindowOptions> windows;  // created when the loop starts
  bool freeze_prototype = true;        // "Object.freeze(Object.prototype)" in every page
  std::vector<std::string> deep_link_schemes;
  std::optional<RgbaImage> window_icon;
  AssetLookup assets;     // the page scheme; without it every page request is a 404
  InvocationCheck check;  // without it: own pages may call everything, others nothing
};

enum class RunEventKind { ready, exit_requested, exit };
struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;
  bool prevent_exit = false;  // exit_requested: keep running
};

using SetupHook = std::function<void(App&)>;
using RunEventHandler = std::function<void(App&, RunEvent&)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
// A second launch's command line (program path first) and working directory.
using SingleInstanceCallback =
    std::function<void(App&, const std::vector<std::string>& argv, const std::string& cwd)>;
// An application event as JSON text; runs on the main thread.
using EventListener = std::function<void(std::string_view payload_json)>;

class App {
 public:
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // Runs the main loop on the calling (main) thread until the application exits;
  // returns the exit code.
  int run(RunEventHandler on_run_event = {});

  const AppConfig& config() const { return config_; }
  const std::string& identifier() const { return config_.identifier; }
  // The command line the process was started with (program path first).
  const std::vector<std::string>& args() const { return args_; }

  // $XDG_CONFIG_HOME/<identifier> and $XDG_DATA_HOME/<identifier>.
  std::string config_dir() const;
  std::string data_dir() const;

  // Managed state; thread-safe.
  StateRegistry& state() { return state_; }
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return state_.manage(std::move(value));
  }

  // Windows: main thread only.
  Window* window(std::string_view label) const;
  std::vector<Window*> windows() const;
  // Creates a window and starts loading its page; nullptr when the label is taken.
  Window* create_window(const WindowOptions& options);

  // Events to the pages: `name` with a JSON payload, to every web view or to the
  // windows labelled `label`; also to the application's own listeners. Any thread.
  void emit(std::string name, std::string payload_json);
  void emit_to(std::string label, std::string name, std::string payload_json);
  // Application-side listeners of events (those the shell raises, such as
  // "deep-link://new-url", and those the pages emit). Main thread callbacks.
  std::uint64_t listen(std::string name, EventListener listener);
  void unlisten(std::uint64_t id);

  // Registers a module answering "plugin:<name>|..." invocations (main thread).
  void register_module(std::string name, ModuleHandler handler);

  // Ends the main loop after the exit-requested run event (any thread).
  void exit(int code);
  // Starts the program again with the same arguments and ends this process at once.
  [[noreturn]] void restart();

  // Reads the clipboard's text; `done` gets nullopt when it holds none (main thread).
  void clipboard_text(std::function<void(std::optional<std::string>)> done);

  // Plugins; each exists when the builder enabled it, else nullptr.
  DeepLink* deep_link() const { return deep_link_.get(); }
  LoginItem* login_item() const { return login_item_.get(); }
  WindowState* window_state() const { return window_state_.get(); }
  Notifications* notifications() const { return notifications_.get(); }
  Tray& tray() const { return *tray_; }

  GtkApplication* gtk_app() const { return gtk_app_; }

  // For the bridge and the schemes (internal).
  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  friend class AppBuilder;
  friend class Window;
  friend struct WindowGlue;
  App();

  AppConfig config_;
  std::vector<std::string> args_;
  StateRegistry state_;
  GtkApplication* gtk_app_ = nullptr;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<DeepLink> deep_link_;
  std::unique_ptr<LoginItem> login_item_;
  std::unique_ptr<WindowState> window_state_;
  std::unique_ptr<Notifications> notifications_;
  std::unique_ptr<Tray> tray_;
};

// Assembles the application: plugins, managed state and handlers, then build().
class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();

  // Plugins, in the order the program adds them.
  AppBuilder& single_instance(SingleInstanceCallback callback);
  AppBuilder& deep_link();
  AppBuilder& login_item(std::vector<std::string> launch_args);
  AppBuilder& window_state(std::string file_name = ".window-state.json");
  AppBuilder& notifications();
  AppBuilder& opener();
  AppBuilder& dialogs();

  // Managed state registered before the loop starts (the first of a type wins).
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    app_state().manage(std::move(value));
    return *this;
  }
  AppBuilder& on_permission(PermissionHook hook);
  // A custom scheme of every web view (the page scheme is the shell's own).
  AppBuilder& register_uri_scheme(std::string scheme, SchemeHandler handler);
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& invoke_handler(CommandDispatcher dispatcher);

  // Builds the application for this process's command line. A second launch (another
  // instance holds the identifier) forwards its command line and working directory to
  // the running one and ends this process with status 0 inside this call.
  std::expected<std::unique_ptr<App>, std::string> build(AppConfig config, int argc,
                                                          char** argv);

 private:
  StateRegistry& app_state();
  std::unique_ptr<App> app_;
};

}  // namespace vy::shell
