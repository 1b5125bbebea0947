#include "program/startup.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <glib.h>
#include <memory>

#include "auth/restore.h"
#include "chat/state/local_copy.h"
#include "config/app_context.h"
#include "config/assets.h"
#include "config/shell_config.h"
#include "files/private_dirs.h"
#include "files/user_umask.h"
#include "program/build_core.h"
#include "program/command_line.h"
#include "program/quit_signals.h"
#include "vy/build_settings.h"
#include "commands/files_fetch/drag_drop.h"
#include "commands/files_fetch/file_protocol.h"
#include "commands/files_send/voice_capture.h"
#include "commands/program/commands.h"
#include "notify/desktop_sink.h"
#include "platform/media_server.h"
#include "bridge/dispatcher.h"
#include "links/links.h"
#include "bridge/managed_state.h"
#include "commands/calls/call_window.h"
#include "prefs/prefs.h"
#include "notify/tray.h"
#include "updater/updater.h"
#include "shell/login_item.h"
#include "shell/notifications.h"
#include "shell/tray.h"

namespace vy::desktop {
namespace {

namespace logging = murmelo::core::logging;

std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string_view(v);
}

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

constexpr const char* kShellTarget = "vy_desktop::shell";
constexpr const char* kLoginArg = "--at-login";

// A login item left under the old product name moves to the current one.
void move_old_login_item(shell::App& app) {
  const auto& cfg = app.config();
  if (cfg.product_name == "Vy" || cfg.identifier != "dod.oz.aridura") return;
  auto log = logging::logger(kShellTarget);
  auto exe = shell::LoginItem::executable_path();
  if (!exe) {
    log->info("could not look for the old login item error={}", exe.error());
    return;
  }
  shell::LoginItemEntry old{"Vy", *exe, {kLoginArg}};
  auto enabled = old.is_enabled();
  if (!enabled || !*enabled || !app.login_item()) return;
  if (auto r = app.login_item()->enable(app); !r) {
    log->info("could not add the login item under the new name error={}", r.error());
    return;
  }
  if (auto r = old.disable(); !r) log->info("could not remove the old login item error={}", r.error());
  else log->info("moved the login item to the new name");
}

// GStreamer's VP9 and VP8 alpha decoders (gstreamer1.0-plugins-bad) are kept out of the
// web view's players, which inherit this environment: with them this web view plays a
// WebM sticker with alpha not at all, without them it draws its picture, the clear parts
// in the colour they were encoded with. Ranks the user set come after, so theirs hold.
void keep_alpha_decoders_out() {
  constexpr const char* kName = "GST_PLUGIN_FEATURE_RANK";
  std::string ranks = "vp9alphadecodebin:NONE,vp8alphadecodebin:NONE";
  if (auto own = env(kName); own && !own->empty()) ranks += "," + std::string(*own);
  setenv(kName, ranks.c_str(), 1);
}

// The main window shows at once in the theme's colour, before its page has loaded,
// unless a start at login may keep it hidden (only with the tray on: once the page is
// ready, it stays hidden only where a panel shows the icon).
void show_main_window_at_once(shell::AppConfig& config, int argc, char** argv) {
  bool at_login = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == kLoginArg) at_login = true;
  if (at_login) {
    auto path = std::filesystem::path(g_get_user_config_dir()) / config.identifier / "general.json";
    std::optional<GeneralPrefs> prefs;
    if (auto text = read_small_file(path)) prefs = parse_general_prefs(*text);
    if (prefs && prefs->start_hidden && prefs->tray) return;
  }
  for (auto& w : config.windows)
    if (w.label == "main") w.visible = true;
}

}  // namespace

LogSettings log_settings_from_env(std::optional<std::string_view> vy_log,
                                  std::optional<std::string_view> no_color) {
  return LogSettings{logging::Filter::from_env_value(vy_log), logging::colour_from_env_value(no_color)};
}

bool answer_permission_request(shell::PermissionKind kind) {
  return kind == shell::PermissionKind::microphone || kind == shell::PermissionKind::camera;
}

void setup_hook(shell::App& app, murmelo::core::Runtime& runtime) {
  auto log = logging::logger(kShellTarget);
  quit_on_signals(app);
  auto core = std::make_shared<Core>(build_core(app, runtime));
  app.manage(core);
  // The session restores while the web process starts and loads the page; the page's
  // own auth_restore then finds it restored (or waits for it).
  if (core->running())
    runtime.spawn(
        [](std::shared_ptr<murmelo::core::CoreClient> client) -> murmelo::core::Task<void> {
          (void)co_await murmelo::core::restore_session(client->session);
        }(core->running()->client),
        "early_restore");

  std::filesystem::path data_dir = app.config_dir();
  if (!data_dir.empty()) {
    // The settings are the user's alone, also in a folder an older version made open.
    std::error_code private_error;
    murmelo::files::make_private_directory(data_dir, private_error);
    auto general_path = data_dir / "general.json";
    move_old_login_item(app);
    auto general = read_general_file(general_path);
    if (general.kind == GeneralFile::Kind::missing) {
      // A first run: the program starts at login until the user says otherwise.
      if (app.login_item())
        if (auto r = app.login_item()->enable(app); !r)
          log->info("could not add Vy to the login items error={}", r.error());
      if (auto r = save_general_prefs(general.prefs, general_path); !r)
        log->info("could not save general settings error={}", r.error());
    } else if (general.kind == GeneralFile::Kind::unusable) {
      // Not a first run: the login item stays as the user left it, and their file is
      // kept for them before the defaults take its place.
      if (auto aside = keep_general_file_aside(general_path, unix_now()); !aside) {
        log->info("could not read the general settings; they stay as they are error={}", aside.error());
      } else {
        log->info("could not read the general settings; kept them as {}", aside->filename().string());
        if (auto r = save_general_prefs(general.prefs, general_path); !r)
          log->info("could not save general settings error={}", r.error());
      }
    }
    auto prefs = general.prefs;
    auto shell_state = std::make_shared<Shell>();
    shell_state->general_path = general_path;
    shell_state->start_hidden = prefs.start_hidden;
    shell_state->tray = prefs.tray;
    for (const auto& a : app.args())
      if (a == kLoginArg) {
        shell_state->started_at_login = true;
        break;
      }
    if (shell_state->tray) install_tray(*shell_state, app, reveal_main_window);
    app.manage(shell_state);
  }
  app.manage(std::make_shared<PendingLink>());
  listen_for_contact_links(app, reveal_main_window);

  if (auto* notifications = app.notifications())
    notifications->on_action([&app](std::string_view action, std::optional<std::uint32_t> id) {
      open_chat_from_notification(app, action, id);
    });
}

void open_chat_from_notification(shell::App& app, std::string_view action, std::optional<std::uint32_t> id) {
  if (action != "tap" || !id) return;
  auto sink = app.state().try_get<DesktopSink>();
  if (!sink) return;
  auto target = sink->notification_target(*id);
  if (!target) return;
  reveal_main_window(app);
  std::string payload = "{\"conversation_id\":\"" + target->conversation_id.to_string() + "\",\"thread_root_id\":";
  payload += target->thread_root_id ? "\"" + target->thread_root_id->to_string() + "\"" : std::string("null");
  payload += '}';
  app.emit_to("main", "vy://open-chat", std::move(payload));
}

void save_before_exit(murmelo::core::Runtime& runtime, murmelo::core::Task<void> save,
                      std::chrono::milliseconds limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto bounded = [](murmelo::core::Task<void> work, std::chrono::milliseconds d) -> murmelo::core::Task<void> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
    co_await (std::move(work) || timer.async_wait(boost::asio::use_awaitable));
  };
  try {
    runtime.block_on(bounded(std::move(save), limit));
  } catch (...) {
    // The save logs its own failures; the exit goes on.
  }
}

bool main_close_hides(shell::Window& window) {
  // Only where a panel really shows the icon: else the window would be gone for good,
  // and the close quits as it does without a tray.
  auto shell_state = window.app().state().try_get<Shell>();
  bool tray = false;
  if (shell_state) {
    std::lock_guard lock(shell_state->prefs_mutex);
    tray = shell_state->tray;
  }
  if (tray && !window.app().tray().host_present()) {
    murmelo::core::logging::logger(kShellTarget)->info("no tray is shown; closing the window quits");
    tray = false;
  }
  return tray;
}

void handle_window_event(shell::Window& window, shell::WindowEvent& event) {
  if (handle_call_window_event(window, event)) return;
  if (event.kind == shell::WindowEvent::Kind::close_requested && window.label() == "main") {
    // Either way the window goes at once and its page saves what it holds; a quit waits
    // for that save.
    event.prevent_close = true;
    if (main_close_hides(window)) {
      window.hide();
      tell_page_closing(window);
    } else if (window.app().windows().size() > 1) {
      // Another window (a call's) keeps the program: this one goes once its page saved.
      window.hide();
      tell_page_closing(window, [&app = window.app()] {
        if (auto* main = app.window("main")) main->destroy();
      });
    } else {
      window.app().exit(0);
    }
    return;
  }
  if (event.kind != shell::WindowEvent::Kind::focused) return;
  auto core = window.app().state().try_get<Core>();
  if (core && core->running()) core->running()->chat_core->nudge_if_offline();
}

void on_run_event(shell::App& app, shell::RunEvent& event, murmelo::core::Runtime& runtime) {
  if (event.kind != shell::RunEventKind::exit_requested) return;
  if (exit_waits_for_closing(app)) {
    event.prevent_exit = true;
    return;
  }
  if (auto voice = app.state().try_get<commands::VoiceCaptures>()) voice->end_all();
  if (auto media = app.state().try_get<platform::MediaServer>()) media->stop();
  if (auto core = app.state().try_get<Core>(); core && core->running()) {
    const auto& running = *core->running();
    save_before_exit(runtime, murmelo::core::save_local_copy(murmelo::core::LocalCopySources{
                                  running.client->session, running.chat_core->chat_state,
                                  running.chat_core->read_receipts}));
  }
  // A downloaded update installs when the program ends as the user asked it to.
  if (auto pending = app.state().try_get<PendingUpdate>()) install_pending_update(*pending);
}

int run(int argc, char** argv) {
  // The usage and the version are answered before anything starts: no window, no
  // folder, no login item.
  std::vector<std::string_view> args(argv, argv + argc);
  if (auto line = read_command_line(args, build_settings::kVersion); line.action != CommandLine::Action::run) {
    std::fputs(line.text.c_str(), line.action == CommandLine::Action::refuse ? stderr : stdout);
    return line.status;
  }
  // Before any thread and the web view's processes: what the program writes is the
  // user's alone; what it launches for the user gets their own umask back.
  murmelo::files::enter_private_umask();
  keep_alpha_decoders_out();
  // Sockets, databases and the web view's pipes share one descriptor limit, whose soft
  // default (1024) a burst of local connections could use up.
  platform::raise_descriptor_limit();
  auto settings = log_settings_from_env(env("VY_LOG"), env("NO_COLOR"));
  if (!logging::install(settings.filter, settings.colour))
    fatal("Unable to install global subscriber: a logger is already installed");

  auto context = config::generate_app_context_on_thread(config::embedded_assets());
  if (!context) fatal(context.error());

  // Created after the build, so that a second launch (which ends inside build) starts
  // no threads; the handlers reach it through this slot once the loop runs.
  auto runtime_slot = std::make_shared<std::unique_ptr<murmelo::core::Runtime>>();
  auto bodies = make_command_bodies();
  // The file protocol's requests reach the app once the setup hook has run.
  auto app_slot = std::make_shared<shell::App*>(nullptr);

  shell::AppBuilder builder;
  builder
      .single_instance([](shell::App& app, const std::vector<std::string>&, const std::string&) {
        reveal_main_window(app);
      })
      .deep_link()
      .login_item({kLoginArg})
      .window_state(".window-state.json")
      .notifications()
      .opener()
      .dialogs();
  builder.manage(std::make_shared<Staging>())
      .manage(std::make_shared<CallWindow>())
      .manage(std::make_shared<SignupPending>())
      .manage(std::make_shared<PendingUpdate>())
      .manage(std::make_shared<UpdateChecks>())
      .manage(std::make_shared<platform::MediaServer>())
      .manage(std::make_shared<commands::VoiceCaptures>());
  builder.on_permission(answer_permission_request)
      .register_uri_scheme("vy-file", file_protocol_handler(app_slot, runtime_slot))
      .on_window_event([runtime_slot](shell::Window& window, shell::WindowEvent& event) {
        using K = shell::WindowEvent::Kind;
        // The page that recorded is gone, or its window: so is its microphone.
        if (event.kind == K::page_replaced || event.kind == K::close_requested || event.kind == K::destroyed) {
          if (auto voice = window.app().state().try_get<commands::VoiceCaptures>()) voice->end_page(window.label());
        }
        if (!handle_drag_event(window, event, runtime_slot->get())) handle_window_event(window, event);
      })
      .setup([runtime_slot, app_slot](shell::App& app) {
        *app_slot = &app;
        setup_hook(app, **runtime_slot);
      })
      .invoke_handler([runtime_slot, bodies](shell::Invocation& inv) {
        return Dispatcher(bodies, runtime_slot->get()).dispatch(inv);
      });

  auto shell_config = config::to_shell_config(*context);
  show_main_window_at_once(shell_config, argc, argv);
  auto app = builder.build(std::move(shell_config), argc, argv);
  if (!app) fatal("error while running the app: " + app.error());
  logging::logger("vy_desktop")->info("starting {} {}", (*app)->config().product_name, (*app)->config().version);
  *runtime_slot = std::make_unique<murmelo::core::Runtime>();
  int code = (*app)->run([runtime_slot](shell::App& a, shell::RunEvent& e) { on_run_event(a, e, **runtime_slot); });
  (*runtime_slot)->shutdown();
  return code;
}

}  // namespace vy::desktop
