/*
 * Carries an application from its settings to its exit. AppBuilder fills in an App, and build()
 * returns it or, when another instance holds the identifier, passes the command line there and
 * ends the process. run() enters the GTK loop, whose command-line signal leads to Impl::start()
 * for the windows, the setup hook and the ready event. Windows belong to the main thread, so
 * emit() and exit() post their work there, while the application's listeners sit behind a mutex.
 * The loop ends through request_exit(), which the run event handler can refuse; restart() ends the
 * process without asking it.
 */
#include "shell/app.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <thread>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "files/user_umask.h"
#include "shell/app_impl.h"
#include "shell/deep_link.h"
#include "shell/login_item.h"
#include "shell/main_thread.h"
#include "shell/notifications.h"
#include "shell/render_policy.h"
#include "shell/tray.h"
#include "shell/window_state.h"
#include "text/ascii.h"

namespace vy::shell {
namespace {

// Carries the old process's pid from restart() to wait_for_predecessor() in the new one.
constexpr const char* kRestartWaitVar = "VY_SHELL_RESTART_WAIT";

std::string random_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) std::abort();  // no random source: nothing can be trusted
    // getrandom may fill less than it was asked for, so the next call goes on from here.
    got += static_cast<std::size_t>(n);
  }
  return murmelo::text::hex_encode(bytes);
}

// A restarted process waits until the old one has let go of the single-instance name.
void wait_for_predecessor() {
  const char* value = std::getenv(kRestartWaitVar);
  if (!value) return;
  pid_t pid = static_cast<pid_t>(std::atol(value));
  // Removed at once so that programs started from here do not inherit it and wait in their turn.
  unsetenv(kRestartWaitVar);
  // Text that is no number gives 0, and kill() takes 0 and negative values as process groups
  // rather than one process.
  if (pid <= 1) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Signal 0 sends nothing and only tests that the pid exists. An old process that hangs delays
  // the start by five seconds at most.
  while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

// Adds the quotes and escapes what JSON requires: a"b becomes "a\"b".
std::string json_quote(std::string_view text) {
  return boost::json::serialize(boost::json::string(text));
}

bool is_app_origin(std::string_view url) {
  // "vy-app://localhost" followed by the end, a path, a query or a fragment.
  if (!url.starts_with(kPageOrigin)) return false;
  std::string_view rest = url.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string resolve_page_url(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return std::string(url);
  std::string out(kPageOrigin);
  if (!url.starts_with('/')) out.push_back('/');
  out.append(url);
  return out;
}

// --- WorkPool ---

WorkPool::WorkPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i)
    threads_.emplace_back([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex_);
          cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
          // Tests the queue and not stop_, so jobs posted before the destructor ran are still
          // carried out before the thread ends.
          if (jobs_.empty()) return;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        // Runs with the mutex released, so other workers can take jobs and a job can post another.
        // An exception leaving the job would end the process, as nothing on this thread catches
        // it.
        job();
      }
    });
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, or a worker that had just found nothing to do could miss the
    // notification and sleep on, and join() would never return.
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

// --- App ---

App::App() : impl_(std::make_unique<Impl>()) {
  impl_->app = this;
  // The thread that makes the App is its main thread from here on.
  detail::set_main_thread();
}

App::~App() {
  assert_main_thread();
  // Windows go first, while impl_, the plugins and the GTK application they can reach through
  // their App reference still exist.
  impl_->windows.clear();
  tray_.reset();
  if (impl_->context) g_object_unref(impl_->context);
  if (gtk_app_) g_object_unref(gtk_app_);
}

std::string App::config_dir() const {
  return std::string(g_get_user_config_dir()) + "/" + config_.identifier;
}

std::string App::data_dir() const {
  return std::string(g_get_user_data_dir()) + "/" + config_.identifier;
}

Window* App::window(std::string_view label) const {
  assert_main_thread();
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.get();
}

std::vector<Window*> App::windows() const {
  assert_main_thread();
  std::vector<Window*> out;
  for (auto& [label, w] : impl_->windows) out.push_back(w.get());
  return out;
}

// The new window joins the map only once its constructor has returned, so a lookup by its label
// from inside the constructor finds nothing. The map owns it; the returned pointer is good until
// its entry is removed.
Window* App::create_window(const WindowOptions& options) {
  assert_main_thread();
  if (impl_->windows.contains(options.label)) return nullptr;
  std::unique_ptr<Window> w(new Window(*this, options));
  Window* raw = w.get();
  impl_->windows.emplace(options.label, std::move(w));
  return raw;
}

// Returns before anything is delivered. The strings move into the posted task, so the caller's may
// go away, but the App itself must still exist when the task runs. Pages are served before the
// application's listeners.
void App::emit(std::string name, std::string payload_json) {
  post_to_main([this, name = std::move(name), payload = std::move(payload_json)] {
    impl_->deliver(nullptr, name, payload);
    impl_->deliver_app(name, payload);
  });
}

void App::emit_to(std::string label, std::string name, std::string payload_json) {
  post_to_main([this, label = std::move(label), name = std::move(name),
                payload = std::move(payload_json)] {
    impl_->deliver(&label, name, payload);
    // The label narrows down the pages only; the application's listeners get the event whatever
    // the label.
    impl_->deliver_app(name, payload);
  });
}

std::uint64_t App::listen(std::string name, EventListener listener) {
  std::lock_guard lock(impl_->listeners_mutex);
  // Ids start at 1 and are not reused after unlisten(), so 0 can stand for no listener.
  std::uint64_t id = impl_->next_listener++;
  impl_->listeners.emplace(std::move(name), std::make_pair(id, std::move(listener)));
  return id;
}

void App::unlisten(std::uint64_t id) {
  std::lock_guard lock(impl_->listeners_mutex);
  // The map is ordered by event name, so finding an id means walking through it. An unknown id
  // changes nothing.
  for (auto it = impl_->listeners.begin(); it != impl_->listeners.end(); ++it)
    if (it->second.first == id) {
      impl_->listeners.erase(it);
      return;
    }
}

void App::register_module(std::string name, ModuleHandler handler) {
  impl_->router.add_module(std::move(name), std::move(handler));
}

void App::exit(int code) {
  post_to_main([this, code] { impl_->request_exit(code); });
}

void App::restart() {
  assert_main_thread();
  // Clean up what outlives the process otherwise (the tray's icon files, windows).
  tray_.reset();
  // This path does not go through request_exit(), so the window state has to be saved here.
  if (window_state_) window_state_->save_all(*this);
  std::vector<char*> argv;
  // Takes the place of the first argument, which may be a bare name or a relative path; the spawn
  // below does not search PATH.
  std::string exe = "/proc/self/exe";
  argv.push_back(exe.data());
  for (std::size_t i = 1; i < args_.size(); ++i) argv.push_back(args_[i].data());
  argv.push_back(nullptr);
  std::string pid = std::to_string(getpid());
  // Must come before the spawn, as the child inherits this environment. With pid 4321 the new
  // process waits for 4321 to go before it registers its name.
  setenv(kRestartWaitVar, pid.c_str(), 1);
  GError* error = nullptr;
  // The new process takes the umask it starts with as the user's: give it theirs.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, murmelo::files::restore_user_umask_in_child,
                     nullptr, nullptr, &error)) {
    std::fprintf(stderr, "could not restart: %s\n", error->message);
    g_error_free(error);
  }
  // _exit() skips the exit handlers and with them the flushing of stdio buffers, so that is done
  // by hand.
  std::fflush(nullptr);
  _exit(0);
}

void App::clipboard_text(std::function<void(std::optional<std::string>)> done) {
  assert_main_thread();
  // The C callback can carry only one pointer, so the function moves to the heap; the callback
  // takes ownership back and frees it after the one call.
  auto* boxed = new std::function<void(std::optional<std::string>)>(std::move(done));
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(
      clipboard,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<std::function<void(std::optional<std::string>)>> fn(
            static_cast<std::function<void(std::optional<std::string>)>*>(data));
        // Null means the clipboard holds no text; an empty text still arrives as an empty string.
        if (text)
          (*fn)(std::string(text));
        else
          (*fn)(std::nullopt);
      },
      boxed);
}

// --- events ---

void App::Impl::deliver(const std::string* label, const std::string& name,
                        const std::string& payload) {
  // A null label means every window. Pages without a listener for the name are skipped, so no
  // script is run in them for nothing.
  assert_main_thread();
  std::string quoted;
  for (auto& [wlabel, w] : windows) {
    if (label && wlabel != *label) continue;
    auto pl = page_listeners.find(wlabel);
    if (pl == page_listeners.end()) continue;
    auto ev = pl->second.find(name);
    if (ev == pl->second.end() || ev->second.empty()) continue;
    // Quoted at the first page that needs it and then reused; a quoted name is never empty, since
    // it has at least its two quotes.
    if (quoted.empty()) quoted = json_quote(name);
    w->send_event(quoted, payload);
  }
}

void App::Impl::deliver_app(const std::string& name, const std::string& payload) {
  std::vector<EventListener> matched;
  {
    std::lock_guard lock(listeners_mutex);
    auto [b, e] = listeners.equal_range(name);
    // Copied under the lock and called after it is released, so a listener may itself call
    // listen() or unlisten() without a deadlock. One removed in the meantime still gets this
    // event.
    for (auto it = b; it != e; ++it) matched.push_back(it->second.second);
  }
  for (auto& l : matched) l(payload);
}

// --- loop ---

void App::Impl::start() {
  assert_main_thread();
  if (started) return;
  started = true;
  for (const auto& options : app->config_.windows) {
    // Fails when the label is taken, so two configured windows with the same label end the program
    // with status 101.
    if (!app->create_window(options)) {
      std::fprintf(stderr, "could not create the window %s\n", options.label.c_str());
      std::exit(101);
    }
  }
  // The configured windows already exist here, so the hook can look them up by label.
  if (setup_hook) setup_hook(*app);
  RunEvent ready{RunEventKind::ready};
  if (on_run_event) on_run_event(*app, ready);
}

void App::Impl::request_exit(int code) {
  assert_main_thread();
  RunEvent event{RunEventKind::exit_requested, code};
  if (on_run_event) on_run_event(*app, event);
  // The handler got the event by reference; when it sets prevent_exit, neither the exit code nor
  // the loop is touched.
  if (event.prevent_exit) return;
  exit_code = code;
  // Saved while the windows are still there, since run() drops them once the loop has ended.
  if (app->window_state_) app->window_state_->save_all(*app);
  g_application_quit(G_APPLICATION(app->gtk_app_));
}

int App::run(RunEventHandler on_run_event) {
  detail::set_main_thread();
  impl_->on_run_event = std::move(on_run_event);
  std::vector<char*> argv;
  for (auto& a : args_) argv.push_back(a.data());
  argv.push_back(nullptr);
  g_application_run(G_APPLICATION(gtk_app_), static_cast<int>(args_.size()), argv.data());
  // Cleared before the final event, so a handler of the exit event finds no windows.
  impl_->windows.clear();
  RunEvent done{RunEventKind::exit, impl_->exit_code};
  if (impl_->on_run_event) impl_->on_run_event(*this, done);
  return impl_->exit_code;
}

// --- builder ---

AppBuilder::AppBuilder() : app_(new App()) {}
AppBuilder::~AppBuilder() = default;

StateRegistry& AppBuilder::app_state() { return app_->state_; }

AppBuilder& AppBuilder::single_instance(SingleInstanceCallback callback) {
  // Kept apart from the callback, so that an empty callback still turns single-instance mode on.
  app_->impl_->single_instance_enabled = true;
  app_->impl_->single_instance = std::move(callback);
  return *this;
}

AppBuilder& AppBuilder::deep_link() {
  app_->deep_link_ = std::make_unique<DeepLink>();
  return *this;
}

AppBuilder& AppBuilder::login_item(std::vector<std::string> launch_args) {
  app_->login_item_ = std::make_unique<LoginItem>(std::move(launch_args));
  return *this;
}

AppBuilder& AppBuilder::window_state(std::string file_name) {
  app_->window_state_ = std::make_unique<WindowState>(std::move(file_name));
  return *this;
}

AppBuilder& AppBuilder::notifications() {
  app_->notifications_ = std::make_unique<Notifications>();
  return *this;
}

AppBuilder& AppBuilder::opener() {
  app_->impl_->opener_enabled = true;
  return *this;
}

AppBuilder& AppBuilder::dialogs() {
  app_->impl_->dialogs_enabled = true;
  return *this;
}

AppBuilder& AppBuilder::on_permission(PermissionHook hook) {
  app_->impl_->permission_hook = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::register_uri_scheme(std::string scheme, SchemeHandler handler) {
  // Registering the same scheme again replaces the earlier handler.
  app_->impl_->schemes.insert_or_assign(std::move(scheme), std::move(handler));
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  app_->impl_->window_event_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  app_->impl_->setup_hook = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandDispatcher dispatcher) {
  app_->impl_->router.set_dispatcher(std::move(dispatcher));
  return *this;
}

namespace {

int on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer data) {
  auto* app = static_cast<App*>(data);
  auto& impl = app->impl();
  // A local command line is this process's own launch and starts the application; a remote one was
  // forwarded by a second launch.
  if (!g_application_command_line_get_is_remote(cmdline)) {
    impl.start();
    return 0;
  }
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(cmdline);
  std::string dir = cwd ? cwd : "";
  // Deep links see the forwarded arguments before the program's own callback does.
  if (app->deep_link()) app->deep_link()->on_forwarded(*app, args);
  if (impl.single_instance) impl.single_instance(*app, args, dir);
  return 0;
}

}  // namespace

void ensure_web_context(App& app) {
  assert_main_thread();
  if (app.impl().context) return;
  create_web_context(app);
  register_page_scheme(app);
  register_ipc_scheme(app);
  // The map is read this once, so a scheme has to be in it before the context is made.
  for (auto& [scheme, handler] : app.impl().schemes) register_custom_scheme(app, scheme, handler);
}

namespace {

void on_startup(GApplication*, gpointer data) {
  auto* app = static_cast<App*>(data);
  // GTK's start-up has set the class from the name, capitalised; set it as it is.
  gdk_set_program_class(app->config().identifier.c_str());
  register_builtin_modules(*app);
  if (app->notifications()) app->notifications()->init(*app);
  // Hidden windows, or none at all, do not end the loop; exit() does.
  g_application_hold(G_APPLICATION(app->gtk_app()));
}

// Has to come before g_application_register(), which emits startup itself in a first instance.
void connect_app_signals(App& app) {
  g_signal_connect(app.gtk_app(), "command-line", G_CALLBACK(on_command_line), &app);
  g_signal_connect(app.gtk_app(), "startup", G_CALLBACK(on_startup), &app);
}

}  // namespace

std::expected<std::unique_ptr<App>, std::string> AppBuilder::build(AppConfig config, int argc,
                                                                     char** argv) {
  // Comes before the registration below, or a restarted process could find the old one still
  // holding the name and forward to it instead of starting.
  wait_for_predecessor();
  App& app = *app_;
  auto& impl = *app.impl_;
  for (int i = 0; i < argc; ++i) app.args_.emplace_back(argv[i]);
  if (!g_application_id_is_valid(config.identifier.c_str()))
    return std::unexpected("the identifier " + config.identifier + " is not a valid application id");
  app.config_ = std::move(config);
  // Has to be set before the first window, because init_script() writes it into the script of each
  // page.
  impl.invocation_key = random_key();
  impl.router.set_check(app.config_.check);
  // Unset, empty and "0" leave automation off; any other value turns it on.
  if (const char* a = std::getenv("VY_AUTOMATION"); a && *a && std::string_view(a) != "0")
    impl.automation = true;

  (void)process_acceleration(impl.automation);  // before GTK opens the display
  // The window's class (WM_CLASS, and the Wayland application id) is the identifier,
  // as the desktop entry's StartupWMClass and its file name say: docks tie the window
  // to its launcher and icon by it, whatever the executable is called.
  g_set_prgname(app.config_.identifier.c_str());
  app.tray_ = std::make_unique<Tray>(app);
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // Without single-instance mode each launch is an instance of its own and forwards nothing.
  if (!impl.single_instance_enabled) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  app.gtk_app_ = gtk_application_new(app.config_.identifier.c_str(), flags);
  connect_app_signals(app);

  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app.gtk_app_), nullptr, &error)) {
    // No session bus: run as a lone instance rather than not at all.
    std::fprintf(stderr, "single instance unavailable: %s\n", error ? error->message : "?");
    if (error) g_error_free(error);
    // The uniqueness flag is chosen at creation here, so a new object replaces the old one and
    // needs its signals connected again. It is not registered here; g_application_run() does that
    // later.
    g_object_unref(app.gtk_app_);
    app.gtk_app_ = gtk_application_new(
        app.config_.identifier.c_str(),
        static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
    connect_app_signals(app);
  } else if (g_application_get_is_remote(G_APPLICATION(app.gtk_app_))) {
    // Another instance runs: hand it our command line and working directory.
    g_application_run(G_APPLICATION(app.gtk_app_), argc, argv);
    std::fflush(nullptr);
    std::exit(0);
  }

  // Reached only by a process that goes on to run, never by a launch that forwarded its command
  // line.
  if (app.deep_link_) app.deep_link_->init(app);

  // Leaves the builder empty, so build() can succeed only once per builder and no other builder
  // call may follow.
  return std::move(app_);
}

}  // namespace vy::shell
