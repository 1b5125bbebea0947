#include "program/quit_signals.h"

#include <glib-unix.h>
#include <signal.h>

#include <chrono>

#include "bridge/dispatcher.h"
#include "logging/log.h"
#include "shell/app.h"
#include "shell/window.h"

namespace vy::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// The page's own "closing" event: the composer saves its draft on it, as on a close.
constexpr const char* kClosingScript = "window.dispatchEvent(new Event('vy-closing')); true";
// Long enough for a draft to reach the service, short of what a logout waits.
constexpr auto kPageLimit = std::chrono::seconds(2);
constexpr auto kCommandsLimit = std::chrono::seconds(3);

struct Quitting {
  shell::App* app = nullptr;
  bool asked = false;
  bool requested = false;
  bool page_answered = false;
  Clock::time_point commands_until{};
};

Quitting& quitting() {
  static Quitting q;
  return q;
}

void request_exit() {
  auto& q = quitting();
  if (q.requested) return;
  q.requested = true;
  q.app->exit(0);
}

// The commands the page sent on its closing event run to their end, within a bound.
void exit_once_commands_end() {
  auto& q = quitting();
  q.commands_until = Clock::now() + kCommandsLimit;
  g_timeout_add(20, [](gpointer) -> gboolean {
    auto& state = quitting();
    if (state.requested) return G_SOURCE_REMOVE;
    if (task_commands_running() > 0 && Clock::now() < state.commands_until) return G_SOURCE_CONTINUE;
    request_exit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

gboolean on_quit_signal(gpointer data) {
  auto& q = quitting();
  q.app = static_cast<shell::App*>(data);
  // A second signal does not wait for the page.
  if (q.asked) {
    request_exit();
    return G_SOURCE_CONTINUE;
  }
  q.asked = true;
  murmelo::core::logging::logger("vy_desktop::shell")->info("asked to quit by a signal");
  shell::Window* main = q.app->window("main");
  if (!main) {
    request_exit();
    return G_SOURCE_CONTINUE;
  }
  // A page that does not answer does not keep the program.
  g_timeout_add(static_cast<guint>(std::chrono::milliseconds(kPageLimit).count()), [](gpointer) -> gboolean {
    if (!quitting().page_answered) request_exit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  main->eval(kClosingScript, [] {
    quitting().page_answered = true;
    exit_once_commands_end();
  });
  return G_SOURCE_CONTINUE;
}

}  // namespace

void quit_on_signals(shell::App& app) {
  g_unix_signal_add(SIGTERM, on_quit_signal, &app);
  g_unix_signal_add(SIGINT, on_quit_signal, &app);
}

}  // namespace vy::desktop
