/*
 * Answers a page's requests that reach the desktop itself: saving preferences, opening addresses,
 * checking for an update, reading the clipboard and showing the main window. Work that may wait,
 * such as file writes and opening an address, runs on the blocking pool while the command's
 * coroutine is suspended; tray and clipboard work is posted to the main thread. The Shell's
 * `save_mutex` keeps general saves one after another, and its `prefs_mutex` guards the values in
 * memory, which `window_ready` reads to choose between shown and hidden.
 */
#include "commands/integration/integration_commands.h"

#include <boost/asio/post.hpp>
#include <boost/json/serialize.hpp>

#include "bridge/contract.gen.h"
#include "commands/program/commands.h"
#include "links/open_links.h"
#include "notify/tray.h"
#include "updater/updater.h"
#include "logging/log.h"
#include "runtime/timer.h"
#include "shell/app.h"
#include "shell/login_item.h"
#include "shell/main_thread.h"
#include "shell/opener.h"
#include "shell/tray.h"
#include "vy/build_settings.h"

namespace vy::desktop {
namespace {

namespace json = boost::json;
using murmelo::core::Task;

// The page gets only this code; the cause goes to the log, written by the caller before it returns
// this.
CommandError save_failed() { return CommandError{codes::client_save_failed, std::nullopt}; }

CommandError refused_argument(const CommandCall& call, std::string_view key, std::string_view why) {
  return CommandError::plain(shell::invalid_argument_text(key, call.entry->name, why));
}

// The last step of the three open commands. An address that was refused comes back with its own
// error and nothing is opened; `failure` names the kind of address when the desktop would not open
// it.
Answer<void> open_address(murmelo::core::Result<std::string> address, const char* failure) {
  if (!address) return std::unexpected(command_error_from(std::move(address.error())));
  if (!shell::open_url(*address)) return std::unexpected(command_error_from(murmelo::core::ClientError::config(failure)));
  return {};
}

// The login item and the file, under the Shell's save lock; true when the tray is to
// be shown, false when removed, nullopt when it stays as it was.
std::expected<std::optional<bool>, CommandError> save_general(CommandCall& call, const GeneralPrefsArg& prefs) {
  auto log = murmelo::core::logging::logger("vy_desktop");
  auto& shell = *call.shell;
  auto& app = *call.app;
  std::lock_guard save(shell.save_mutex);
  // The login item goes first: if it cannot be switched, neither the file nor the values in memory
  // change. Without a login item this step is skipped and the rest is still saved.
  if (auto* item = app.login_item()) {
    auto enabled = item->is_enabled(app);
    // A state that cannot be read counts as off: asking for on then enables the item, and asking
    // for off does nothing.
    bool on = enabled && *enabled;
    if (on != prefs.open_at_login) {
      auto switched = prefs.open_at_login ? item->enable(app) : item->disable(app);
      if (!switched) {
        log->info("could not save general settings error={}", switched.error());
        return std::unexpected(save_failed());
      }
    }
  }
  // The file is written before memory changes, so a failed write leaves the running program on its
  // old values.
  if (auto saved = save_general_prefs(GeneralPrefs{prefs.start_hidden, prefs.tray}, shell.general_path); !saved) {
    log->info("could not save general settings error={}", saved.error());
    return std::unexpected(save_failed());
  }
  bool had_tray;
  {
    // Taken inside `save_mutex` and only for the exchange, so a reader of the preferences does not
    // wait for the disk.
    std::lock_guard lock(shell.prefs_mutex);
    had_tray = shell.tray;
    shell.start_hidden = prefs.start_hidden;
    shell.tray = prefs.tray;
  }
  // Only a change reaches the tray: from off to on gives true, from on to off gives false, and on
  // to on gives nullopt.
  if (prefs.tray == had_tray) return std::optional<bool>{};
  return std::optional<bool>{prefs.tray};
}

// Opening hands the address to the desktop, which may wait on D-Bus: never on the
// main thread.
template <class F>
Task<Answer<void>> on_blocking_pool(CommandCall& call, F open) {
  // `call` may be a reference, and `open` may refer to the caller's arguments, because each caller
  // awaits this at once and its frame outlives the work.
  co_return co_await call.runtime->blocking(std::move(open));
}

}  // namespace

namespace commands {

// File and login-item work on the blocking pool; the tray changes on the main thread.
Task<Answer<void>> set_general_prefs(CommandCall call, args::SetGeneralPrefs args) {
  const GeneralPrefsArg prefs = args.prefs;
  auto tray = co_await call.runtime->blocking([&call, &prefs] { return save_general(call, prefs); });
  if (!tray) co_return std::unexpected(tray.error());
  // This tests whether the tray setting changed, not its value: a change to off holds false and
  // still enters the branch. The value itself is `**tray`.
  if (*tray) {
    auto shell = call.shell;
    shell::App* app = call.app;
    // The posted work gets its own copies of the pointers and no reference to `call`, since this
    // command does not wait for it and may have ended by then.
    shell::post_to_main([shell, app, show = **tray] {
      if (show) install_tray(*shell, *app, reveal_main_window);
      else remove_tray(*app);
    });
  }
  co_return Answer<void>{};
}

Task<Answer<void>> set_notify_prefs(CommandCall call, args::SetNotifyPrefs args) {
  auto prefs = read_notify_prefs_arg(args.prefs);
  if (!prefs) co_return std::unexpected(refused_argument(call, "prefs", "not valid notification preferences"));
  // The references stay valid because the coroutine, which owns `call` and `prefs`, is suspended
  // until the save is done.
  auto saved = co_await call.runtime->blocking([&call, &prefs] { return save_notify_prefs(*call.sink, *prefs); });
  if (!saved) {
    murmelo::core::logging::logger("vy_desktop")->info("could not save notification settings error={}", saved.error());
    co_return std::unexpected(save_failed());
  }
  // Reached only after a successful save, and skipped when the application's state holds no Shell.
  if (call.app->state().try_get<Shell>()) refresh_tray_labels(*call.app);
  co_return Answer<void>{};
}

// Nothing plays here: the desktop's notification sounds come from the sound theme.
Answer<void> preview_sound(CommandCall&, args::PreviewSound) { return {}; }

// The address is worked out on the pool too, inside the callable; a refusal there travels through
// `open_address` as an ordinary error.
Task<Answer<void>> open_link(CommandCall call, args::OpenLink args) {
  co_return co_await on_blocking_pool(call, [&args] { return open_address(link_to_open(args.url), "link"); });
}

Task<Answer<void>> open_contact(CommandCall call, args::OpenContact args) {
  co_return co_await on_blocking_pool(
      call, [&args] { return open_address(contact_to_open(args.kind, args.value), "contact"); });
}

Task<Answer<void>> open_legal(CommandCall call, args::OpenLegal args) {
  shell::App* app = call.app;
  co_return co_await on_blocking_pool(call, [&args, app] {
    return open_address(legal_page_to_open(args.page, args.lang, app->config_dir(), build_settings::kDefaultApiUrl),
                        "legal page");
  });
}

Task<Answer<UpdateAnswer>> update_check(CommandCall call, args::UpdateCheck args) {
  std::optional<std::string> required = std::move(args.required);
  shell::App* app = call.app;
  // A build without a real feed has nothing to ask: no request, no failure in the log.
  if (!is_real_update_feed(build_settings::kUpdateEndpoint))
    co_return std::unexpected(CommandError{codes::update_no_feed, std::nullopt});
  UpdaterSettings s;
  s.endpoint = std::string(build_settings::kUpdateEndpoint);
  s.public_key_b64 = std::string(build_settings::kUpdatePublicKey);
  s.current_version = app->config().version;
  s.user_agent = "Vy-Desktop/" + app->config().version;
  s.platform = update_platform();
  s.download_dir = std::filesystem::path(app->data_dir()) / "updates";
  s.runtime = call.runtime;
  // Without this state the field keeps its default and the check still runs.
  if (auto checks = app->state().try_get<UpdateChecks>()) s.failures = checks->failures;
  auto outcome = co_await check_for_update(std::move(s), std::move(required));
  if (!outcome) co_return std::unexpected(CommandError{outcome.error().code, std::nullopt});
  // The update waits for the user's restart (or the next ordinary exit).
  if (outcome->package)
    if (auto pending = app->state().try_get<PendingUpdate>()) {
      std::lock_guard lock(pending->mutex);
      // Until an update has started, a package found by a later check replaces the earlier one;
      // after that, `ready` is left alone.
      if (!pending->started) pending->ready = std::move(outcome->package);
    }
  co_return std::move(outcome->answer);
}

}  // namespace commands

namespace {

// The clipboard belongs to the main thread; GTK ends a request that its owner leaves
// unanswered.
Task<std::optional<std::string>> read_clipboard(shell::App* app) {
  // Kept so that the answer, which arrives on the main thread, can be carried back to where this
  // coroutine runs.
  auto executor = co_await boost::asio::this_coro::executor;
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(std::optional<std::string>)>(
      [app, executor](auto handler) {
        // The completion handler can be moved but not copied; behind a shared pointer, the
        // callbacks that carry it can be copied.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        shell::post_to_main([app, executor, shared] {
          app->clipboard_text([executor, shared](std::optional<std::string> text) {
            // Completing through the executor keeps the code after the `co_await` off the main
            // thread.
            boost::asio::post(executor, [shared, text = std::move(text)]() mutable { (*shared)(std::move(text)); });
          });
        });
      },
      boost::asio::use_awaitable);
}

}  // namespace

namespace commands {

Task<Answer<std::optional<std::string>>> clipboard_text(CommandCall call) {
  std::optional<std::string> text;
  try {
    text = co_await read_clipboard(call.app);
  } catch (const std::exception&) {
    // A read that throws looks to the page like a clipboard without text: it gets none, not an
    // error.
    text.reset();
  }
  co_return text;
}

Answer<void> window_ready(CommandCall& call) {
  bool hidden;
  {
    std::lock_guard lock(call.shell->prefs_mutex);
    // All three must hold. A program started by hand shows its window even with `start_hidden` and
    // the tray on, and so does one started at login with the tray off.
    hidden = call.shell->started_at_login && call.shell->start_hidden && call.shell->tray;
  }
  if (!hidden) {
    reveal_main_window(*call.app);
    return {};
  }
  // Hidden only where a panel shows the tray icon to bring it back: else the program
  // would run with nothing on screen at all.
  shell::App* app = call.app;
  // The command answers at once; whether the window must show after all is settled later, when the
  // tray knows if it has a host.
  shell::post_to_main([app] {
    app->tray().when_host_known([app] {
      auto log = murmelo::core::logging::logger("vy_desktop::shell");
      if (app->tray().host_present()) {
        log->debug("the page is ready; the main window stays hidden");
        return;
      }
      log->info("no tray is shown; the main window shows though started hidden");
      reveal_main_window(*app);
    });
  });
  return {};
}

}  // namespace commands

std::optional<GeneralPrefsArg> read_general_prefs_arg(const json::value& prefs) {
  // The reader's reason is dropped here, so a caller learns only that the value did not read.
  auto read = murmelo::json::read_value<GeneralPrefsArg>(prefs, murmelo::json::Rules::stored);
  if (!read) return std::nullopt;
  return *read;
}

std::optional<NotifyPrefs> read_notify_prefs_arg(const json::value& prefs) {
  if (!prefs.is_object()) return std::nullopt;
  // The parser takes text, so the value is written out again; anything but an object has been
  // refused by then.
  return parse_notify_prefs(json::serialize(prefs));
}

}  // namespace vy::desktop
