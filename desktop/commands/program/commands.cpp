// The program's own commands: what the shell and the start-up know (version, the
// waiting contact link, the general and notification preferences, the tray's unread
// mark, the window's readiness, the restart after an update).
#include "commands/program/commands.h"

#include "bridge/contract.gen.h"
#include "notify/tray.h"
#include "updater/updater.h"
#include "logging/log.h"
#include "shell/login_item.h"
#include "shell/tray.h"

namespace vy::desktop {

void reveal_main_window(shell::App& app) {
  if (auto* w = app.window("main")) {
    w->unminimize();
    w->show();
    w->focus();
  }
}

std::shared_ptr<CommandBodies> make_command_bodies() {
  auto b = std::make_shared<CommandBodies>();
  register_all_commands(*b);
  return b;
}

namespace commands {

Answer<AppInfo> app_info(CommandCall& call) { return AppInfo{call.app->config().version, "linux"}; }

Answer<std::optional<std::string>> links_take(CommandCall& call) {
  std::optional<std::string> link;
  std::lock_guard lock(call.pending_link->mutex);
  link.swap(call.pending_link->link);
  return link;
}

Answer<GeneralPrefsArg> general_prefs(CommandCall& call) {
  GeneralPrefsArg prefs;
  {
    std::lock_guard lock(call.shell->prefs_mutex);
    prefs.start_hidden = call.shell->start_hidden;
    prefs.tray = call.shell->tray;
  }
  prefs.tray_shown = call.app->tray().host_present();
  prefs.open_at_login = false;
  if (auto* item = call.app->login_item())
    if (auto enabled = item->is_enabled(*call.app)) prefs.open_at_login = *enabled;
  return prefs;
}

Answer<NotifyPrefs> notify_prefs(CommandCall& call) { return call.sink->prefs(); }

Answer<void> set_tray_unread(CommandCall& call, args::SetTrayUnread args) {
  if (call.shell->unread.exchange(args.unread) != args.unread) show_tray_unread(*call.app, args.unread);
  return {};
}

Answer<void> chat_nudge(CommandCall& call) {
  call.running().chat_core->nudge_if_offline();
  return {};
}

// With an update waiting, the ordinary exit starts its installer; without one the
// program starts again.
Answer<void> update_restart(CommandCall& call) {
  auto pending = call.app->state().try_get<PendingUpdate>();
  bool ready = false;
  if (pending) {
    std::lock_guard lock(pending->mutex);
    ready = pending->ready.has_value() && !pending->started;
  }
  if (!ready) call.app->restart();
  call.app->exit(0);
  return {};
}

}  // namespace commands
}  // namespace vy::desktop
