/*
 * Carries out the commands that reach outside the program: settings files, the login item, the
 * tray, the opener, the updater and the clipboard. Commands that finish at once are plain bodies,
 * while the update check and the clipboard read are coroutines because they wait. Settings
 * commands parse the argument, save it, and then bring the tray or its labels into line. The two
 * argument readers sit outside the anonymous namespace so that other code can call them.
 */
#include "lib/integration_commands.h"

#include <boost/asio/post.hpp>
#include <boost/json/serialize.hpp>

#include "lib/commands.h"
#include "links/open_links.h"
#include "notify/tray.h"
#include "updater/updater.h"
#include "logging/log.h"
#include "runtime/timer.h"
#include "shell/login_item.h"
#include "shell/main_thread.h"
#include "shell/opener.h"
#include "vy/build_settings.h"

namespace vy::desktop {
namespace {

namespace json = boost::json;
using murmelo::core::Task;

CommandError save_failed() { return CommandError{"client.save_failed", std::nullopt}; }

CommandError refused_argument(const CommandCall& call, std::string_view key, std::string_view why) {
  return CommandError::plain(shell::invalid_argument_text(key, call.entry->name, why));
}

// Two failures are kept apart: an address that was refused answers with its own error, and an
// opener that fails answers with a config error built from `failure`.
CommandResult open_address(murmelo::core::Result<std::string> address, const char* failure) {
  if (!address) return std::unexpected(command_error_from(std::move(address.error())));
  if (!shell::open_url(*address)) return std::unexpected(command_error_from(murmelo::core::ClientError::config(failure)));
  return std::string("null");
}

std::string arg_text(const CommandCall& call, const char* key) { return std::string(call.args.at(key).as_string()); }

// The order matters: the login item first, then the file, then the values in memory. A failure in
// either of the first two returns early, so the running settings and the tray stay as they were.
CommandResult set_general_prefs(CommandCall& call) {
  auto prefs = read_general_prefs_arg(call.args.at("prefs"));
  if (!prefs) return std::unexpected(refused_argument(call, "prefs", "expected open_at_login, start_hidden and tray"));
  auto log = murmelo::core::logging::logger("vy_desktop");
  auto& shell = *call.shell;
  auto& app = *call.app;
  if (auto* item = app.login_item()) {
    auto enabled = item->is_enabled(app);
    // A failed query counts as off. If the user wants it on, enable() is then tried; if the user
    // wants it off, nothing is called.
    bool on = enabled && *enabled;
    if (on != prefs->open_at_login) {
      auto switched = prefs->open_at_login ? item->enable(app) : item->disable(app);
      if (!switched) {
        log->info("could not save general settings error={}", switched.error());
        return std::unexpected(save_failed());
      }
    }
  }
  if (auto saved = save_general_prefs(GeneralPrefs{prefs->start_hidden, prefs->tray}, shell.general_path); !saved) {
    log->info("could not save general settings error={}", saved.error());
    return std::unexpected(save_failed());
  }
  bool had_tray;
  {
    std::lock_guard lock(shell.prefs_mutex);
    // The old value is read under the same lock that writes the new one, so the comparison below
    // sees exactly the change made here. Example: had_tray false and prefs->tray true installs the
    // tray; equal values leave it alone.
    had_tray = shell.tray;
    shell.start_hidden = prefs->start_hidden;
    shell.tray = prefs->tray;
  }
  // Runs after the lock is released, so tray code that takes prefs_mutex can't deadlock on it.
  if (prefs->tray && !had_tray) install_tray(shell, app);
  else if (!prefs->tray && had_tray) remove_tray(app);
  return std::string("null");
}

CommandResult set_notify_prefs(CommandCall& call) {
  auto prefs = read_notify_prefs_arg(call.args.at("prefs"));
  if (!prefs) return std::unexpected(refused_argument(call, "prefs", "not valid notification preferences"));
  // Saving comes before the label refresh, so a failed save leaves the labels untouched.
  if (auto saved = save_notify_prefs(*call.sink, *prefs); !saved) {
    murmelo::core::logging::logger("vy_desktop")->info("could not save notification settings error={}", saved.error());
    return std::unexpected(save_failed());
  }
  // The labels are refreshed just when a Shell is registered in the application's state.
  if (call.app->state().try_get<Shell>()) refresh_tray_labels(*call.app);
  return std::string("null");
}

// Nothing plays here: the desktop's notification sounds come from the sound theme.
CommandResult preview_sound(CommandCall&) { return std::string("null"); }

CommandResult open_link(CommandCall& call) { return open_address(link_to_open(arg_text(call, "url")), "link"); }

CommandResult open_contact(CommandCall& call) {
  return open_address(contact_to_open(arg_text(call, "kind"), arg_text(call, "value")), "contact");
}

CommandResult open_legal(CommandCall& call) {
  return open_address(legal_page_to_open(arg_text(call, "page"), arg_text(call, "lang"), call.app->config_dir(),
                                         build_settings::kDefaultApiUrl),
                      "legal page");
}

Task<CommandResult> update_check(CommandCall call) {
  std::optional<std::string> required;
  // A "required" that is absent or not a string is treated as not given, not as an error.
  if (const auto* r = call.args.if_contains("required"); r && r->is_string()) required = std::string(r->as_string());
  shell::App* app = call.app;
  UpdaterSettings s;
  s.endpoint = std::string(build_settings::kUpdateEndpoint);
  s.public_key_b64 = std::string(build_settings::kUpdatePublicKey);
  s.current_version = app->config().version;
  s.user_agent = "Vy-Desktop/" + app->config().version;
  s.platform = update_platform();
  s.download_dir = std::filesystem::path(app->data_dir()) / "updates";
  s.runtime = call.runtime;
  bool installing = false;
  // `installing` is captured by reference. It lives in this coroutine's frame, which stays in
  // place while check_for_update is awaited, so the callback must not be kept beyond that call. If
  // the installer doesn't start, its error is returned and the program keeps running.
  s.install = [app, &installing](const std::filesystem::path& package) -> std::expected<void, std::string> {
    if (auto started = start_installer(package); !started) return started;
    installing = true;
    // The installer replaces the program: this one ends with its ordinary exit steps.
    app->exit(0);
    return {};
  };
  auto answer = co_await check_for_update(std::move(s), std::move(required));
  if (installing) {
    // No answer: the process is ending.
    co_await murmelo::core::sleep_for(std::chrono::hours(24));
    co_return std::unexpected(CommandError::plain("the program is ending for its update"));
  }
  if (!answer) co_return std::unexpected(CommandError::plain(answer.error()));
  co_return update_answer_json(*answer);
}

// The clipboard belongs to the main thread; GTK ends a request that its owner leaves
// unanswered.
Task<std::optional<std::string>> read_clipboard(shell::App* app) {
  // The coroutine's own executor is remembered because the clipboard callback runs elsewhere; the
  // result is posted back to it, so the coroutine doesn't resume on the main thread.
  auto executor = co_await boost::asio::this_coro::executor;
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(std::optional<std::string>)>(
      [app, executor](auto handler) {
        // The completion handler can be moved but not copied. Holding it in a shared_ptr makes the
        // lambdas around it copyable, and it must still be called no more than once.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        shell::post_to_main([app, executor, shared] {
          app->clipboard_text([executor, shared](std::optional<std::string> text) {
            // Posting, not calling the handler here, is what returns control to the coroutine's
            // executor.
            boost::asio::post(executor, [shared, text = std::move(text)]() mutable { (*shared)(std::move(text)); });
          });
        });
      },
      boost::asio::use_awaitable);
}

Task<CommandResult> clipboard_text(CommandCall call) {
  std::optional<std::string> text;
  try {
    text = co_await read_clipboard(call.app);
  } catch (const std::exception&) {
    // A failed read is answered like a clipboard without text: the page gets null, not an error.
    text.reset();
  }
  if (!text) co_return std::string("null");
  co_return json::serialize(json::string(*text));
}

// There is no conversion: 1 or "true" gives nullopt, just like a missing member.
std::optional<bool> bool_member(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_bool()) return std::nullopt;
  return v->as_bool();
}

}  // namespace

std::optional<GeneralPrefsArg> read_general_prefs_arg(const json::value& prefs) {
  if (!prefs.is_object()) return std::nullopt;
  const auto& o = prefs.as_object();
  auto at_login = bool_member(o, "open_at_login"), hidden = bool_member(o, "start_hidden"), tray = bool_member(o, "tray");
  // All three members are required. For example, {"open_at_login": true, "tray": true} is refused
  // because start_hidden is missing; extra members are ignored.
  if (!at_login || !hidden || !tray) return std::nullopt;
  return GeneralPrefsArg{*at_login, *hidden, *tray};
}

std::optional<NotifyPrefs> read_notify_prefs_arg(const json::value& prefs) {
  if (!prefs.is_object()) return std::nullopt;
  // parse_notify_prefs works on text, so the parsed value is serialized again to go through that
  // parser.
  return parse_notify_prefs(json::serialize(prefs));
}

void add_integration_commands(CommandBodies& b) {
  b.add("set_general_prefs", set_general_prefs);
  b.add("set_notify_prefs", set_notify_prefs);
  b.add("preview_sound", preview_sound);
  b.add("open_link", open_link);
  b.add("open_contact", open_contact);
  b.add("open_legal", open_legal);
  b.add_task("update_check", update_check);
  b.add_task("clipboard_text", clipboard_text);
}

}  // namespace vy::desktop
