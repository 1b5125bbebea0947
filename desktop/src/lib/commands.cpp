/*
 * Supplies the bodies of the general desktop commands and builds the table in which the dispatcher
 * looks up bodies by name. A body takes its state from the CommandCall and answers JSON text, with
 * the text "null" where there is nothing to report. Settings shared with other threads are copied
 * out under their mutex, and the slower or outward calls come after the lock is released.
 * make_command_bodies also lets the auth, account and integration files add their commands to the
 * same table.
 */
#include "lib/commands.h"

#include <boost/json/serialize.hpp>

#include "lib/integration_commands.h"
#include "notify/tray.h"
#include "logging/log.h"
#include "session/session_state.h"
#include "shell/login_item.h"
#include "shell/tray.h"

namespace vy::desktop {
namespace {

namespace json = boost::json;
using murmelo::core::Task;

CommandResult app_info(CommandCall& call) {
  json::object o;
  o["version"] = call.app->config().version;
  o["platform"] = "linux";
  return json::serialize(o);
}

CommandResult links_take(CommandCall& call) {
  std::optional<std::string> link;
  {
    std::lock_guard lock(call.pending_link->mutex);
    // Swapping with an empty optional reads and clears the link in one step under the lock, so two
    // callers can't both receive the same link.
    link.swap(call.pending_link->link);
  }
  return link ? json::serialize(json::string(*link)) : std::string("null");
}

CommandResult general_prefs(CommandCall& call) {
  bool start_hidden, tray;
  {
    std::lock_guard lock(call.shell->prefs_mutex);
    start_hidden = call.shell->start_hidden;
    tray = call.shell->tray;
  }
  // This value is asked of the login item each time, not taken from the stored settings. With no
  // login item, or when the query fails, the answer is false.
  bool at_login = false;
  if (auto* item = call.app->login_item())
    if (auto enabled = item->is_enabled(*call.app)) at_login = *enabled;
  json::object o;
  o["open_at_login"] = at_login;
  o["start_hidden"] = start_hidden;
  o["tray"] = tray;
  return json::serialize(o);
}

CommandResult notify_prefs(CommandCall& call) { return notify_prefs_to_json(call.sink->prefs()); }

CommandResult set_tray_unread(CommandCall& call) {
  bool unread = call.args.at("unread").as_bool();
  // exchange() yields the old value, so the tray is redrawn just on a change: false to true
  // redraws, a second true does nothing.
  if (call.shell->unread.exchange(unread) != unread) show_tray_unread(*call.app, unread);
  return std::string("null");
}

CommandResult chat_nudge(CommandCall& call) {
  call.running().chat_core->nudge_if_offline();
  return std::string("null");
}

// There is no answer to return here, so the body relies on restart() not coming back.
CommandResult update_restart(CommandCall& call) { call.app->restart(); }

CommandResult window_ready(CommandCall& call) {
  bool hidden;
  {
    std::lock_guard lock(call.shell->prefs_mutex);
    // Both conditions must hold: a start by hand shows the window even when start_hidden is set.
    hidden = call.shell->started_at_login && call.shell->start_hidden;
  }
  if (!hidden) reveal_main_window(*call.app);
  else murmelo::core::logging::logger("vy_desktop::shell")->debug("the page is ready; the main window stays hidden");
  return std::string("null");
}

Task<CommandResult> auth_state(CommandCall call) {
  co_return murmelo::core::auth_state_reply(co_await murmelo::core::current_auth_state(call.running().client->session));
}

}  // namespace

void reveal_main_window(shell::App& app) {
  if (auto* w = app.window("main")) {
    w->unminimize();
    w->show();
    w->focus();
  }
}

// The table's maps are keyed by string_view, so a registered name must outlive the table; string
// literals do.
std::shared_ptr<CommandBodies> make_command_bodies() {
  auto b = std::make_shared<CommandBodies>();
  b->add("app_info", app_info);
  b->add("links_take", links_take);
  b->add("general_prefs", general_prefs);
  b->add("notify_prefs", notify_prefs);
  b->add("set_tray_unread", set_tray_unread);
  b->add("chat_nudge", chat_nudge);
  b->add("update_restart", update_restart);
  b->add("window_ready", window_ready);
  b->add_task("auth_state", auth_state);
  add_auth_commands(*b);
  add_account_commands(*b);
  add_integration_commands(*b);
  return b;
}

}  // namespace vy::desktop
