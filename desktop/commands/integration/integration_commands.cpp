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

Answer<void> open_address(murmelo::core::Result<std::string> address, const char* failure) {
  if (!address) return std::unexpected(command_error_from(std::move(address.error())));
  if (!shell::open_url(*address)) return std::unexpected(command_error_from(murmelo::core::ClientError::config(failure)));
  return {};
}

}  // namespace

namespace commands {

Answer<void> set_general_prefs(CommandCall& call, args::SetGeneralPrefs args) {
  const GeneralPrefsArg* prefs = &args.prefs;
  auto log = murmelo::core::logging::logger("vy_desktop");
  auto& shell = *call.shell;
  auto& app = *call.app;
  if (auto* item = app.login_item()) {
    auto enabled = item->is_enabled(app);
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
    had_tray = shell.tray;
    shell.start_hidden = prefs->start_hidden;
    shell.tray = prefs->tray;
  }
  if (prefs->tray && !had_tray) install_tray(shell, app);
  else if (!prefs->tray && had_tray) remove_tray(app);
  return {};
}

Answer<void> set_notify_prefs(CommandCall& call, args::SetNotifyPrefs args) {
  auto prefs = read_notify_prefs_arg(args.prefs);
  if (!prefs) return std::unexpected(refused_argument(call, "prefs", "not valid notification preferences"));
  if (auto saved = save_notify_prefs(*call.sink, *prefs); !saved) {
    murmelo::core::logging::logger("vy_desktop")->info("could not save notification settings error={}", saved.error());
    return std::unexpected(save_failed());
  }
  if (call.app->state().try_get<Shell>()) refresh_tray_labels(*call.app);
  return {};
}

// Nothing plays here: the desktop's notification sounds come from the sound theme.
Answer<void> preview_sound(CommandCall&, args::PreviewSound) { return {}; }

Answer<void> open_link(CommandCall&, args::OpenLink args) { return open_address(link_to_open(args.url), "link"); }

Answer<void> open_contact(CommandCall&, args::OpenContact args) {
  return open_address(contact_to_open(args.kind, args.value), "contact");
}

Answer<void> open_legal(CommandCall& call, args::OpenLegal args) {
  return open_address(
      legal_page_to_open(args.page, args.lang, call.app->config_dir(), build_settings::kDefaultApiUrl),
      "legal page");
}

Task<Answer<UpdateAnswer>> update_check(CommandCall call, args::UpdateCheck args) {
  std::optional<std::string> required = std::move(args.required);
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
  co_return std::move(*answer);
}

}  // namespace commands

namespace {

// The clipboard belongs to the main thread; GTK ends a request that its owner leaves
// unanswered.
Task<std::optional<std::string>> read_clipboard(shell::App* app) {
  auto executor = co_await boost::asio::this_coro::executor;
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(std::optional<std::string>)>(
      [app, executor](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        shell::post_to_main([app, executor, shared] {
          app->clipboard_text([executor, shared](std::optional<std::string> text) {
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
    text.reset();
  }
  co_return text;
}

Answer<void> window_ready(CommandCall& call) {
  bool hidden;
  {
    std::lock_guard lock(call.shell->prefs_mutex);
    hidden = call.shell->started_at_login && call.shell->start_hidden;
  }
  if (!hidden) reveal_main_window(*call.app);
  else murmelo::core::logging::logger("vy_desktop::shell")->debug("the page is ready; the main window stays hidden");
  return {};
}

}  // namespace commands

std::optional<GeneralPrefsArg> read_general_prefs_arg(const json::value& prefs) {
  auto read = murmelo::json::read_value<GeneralPrefsArg>(prefs, murmelo::json::Rules::stored);
  if (!read) return std::nullopt;
  return *read;
}

std::optional<NotifyPrefs> read_notify_prefs_arg(const json::value& prefs) {
  if (!prefs.is_object()) return std::nullopt;
  return parse_notify_prefs(json::serialize(prefs));
}

}  // namespace vy::desktop
