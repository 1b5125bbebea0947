#pragma once
// The App's internals, shared by the shell's own sources.

#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "shell/app.h"
#include "shell/router.h"

namespace vy::shell {

// A few threads for blocking work of the shell itself (unpacking page assets).
class WorkPool {
 public:
  explicit WorkPool(unsigned threads);
  ~WorkPool();
  void post(std::function<void()> job);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

struct App::Impl {
  App* app = nullptr;
  WebKitWebContext* context = nullptr;
  std::string invocation_key;
  Router router;
  PermissionHook permission_hook;
  WindowEventHandler window_event_handler;
  SetupHook setup_hook;
  SingleInstanceCallback single_instance;
  bool single_instance_enabled = false;
  bool opener_enabled = false;
  bool dialogs_enabled = false;
  bool automation = false;
  std::map<std::string, SchemeHandler, std::less<>> schemes;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  RunEventHandler on_run_event;
  int exit_code = 0;
  bool started = false;
  WorkPool pool{2};

  // Application-side event listeners.
  std::mutex listeners_mutex;
  std::uint64_t next_listener = 1;
  std::multimap<std::string, std::pair<std::uint64_t, EventListener>, std::less<>> listeners;

  // Page-side listeners: web view label -> event name -> ids the page holds.
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>>, std::less<>>
      page_listeners;
  std::uint64_t next_page_listener = 1;

  // Main thread: delivers one event to the pages that listen for it.
  void deliver(const std::string* label, const std::string& name, const std::string& payload);
  void deliver_app(const std::string& name, const std::string& payload);

  void start();  // the loop has started: windows, setup hook, ready event
  void request_exit(int code);
  std::string init_script() const;
};

// The address a window's `url` option stands for.
std::string resolve_page_url(std::string_view url);
// True when `url` is at the shell's page origin.
bool is_app_origin(std::string_view url);
// A JSON string literal for `text`.
std::string json_quote(std::string_view text);

void create_web_context(App& app);
// The web context and its schemes, once; the first window makes it after it is on
// screen, since making it loads the GL driver.
void ensure_web_context(App& app);
void register_builtin_modules(App& app);
void register_page_scheme(App& app);
void register_ipc_scheme(App& app);
void register_custom_scheme(App& app, const std::string& scheme, SchemeHandler handler);
void attach_bridge(Window& window, WebKitUserContentManager* manager);

}  // namespace vy::shell
