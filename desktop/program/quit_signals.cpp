#include "program/quit_signals.h"

#include <glib-unix.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "bridge/dispatcher.h"
#include "logging/log.h"
#include "shell/app.h"
#include "shell/window.h"
#include "shell/window_state.h"

namespace vy::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// The page's own "closing" event: the composer saves its draft on it.
constexpr const char* kClosingScript = "window.dispatchEvent(new Event('vy-closing')); true";
// A hung page or a service that never answers does not keep the program for good: well
// short of what a logout or a service manager waits before it kills (90 s by default),
// far beyond what a draft's save takes on a loaded machine.
constexpr auto kClosingLimit = std::chrono::seconds(25);

struct Closing {
  enum class Stage { none, under_way, done };
  Stage stage = Stage::none;
  bool page_answered = false;
  bool told_waiting = false;
  // The task commands sent since the closing began are numbered from `since` on.
  std::uint64_t since = 0;
  Clock::time_point until{};
};

Closing& closing() {
  static Closing c;
  return c;
}

auto log() { return murmelo::core::logging::logger("vy_desktop::shell"); }

void finish(shell::App& app) {
  auto& c = closing();
  if (c.stage == Closing::Stage::done) return;
  c.stage = Closing::Stage::done;
  if (const auto left = c.page_answered ? task_commands_running_since(c.since) : 0; left > 0 || !c.page_answered)
    log()->warn("quitting before the closing ended: page answered={} commands left={}", c.page_answered, left);
  app.exit(0);
}

// Until the page has answered and the commands it sent on the closing have ended.
gboolean watch(gpointer data) {
  auto& app = *static_cast<shell::App*>(data);
  auto& c = closing();
  if (c.stage != Closing::Stage::under_way) return G_SOURCE_REMOVE;
  const bool late = Clock::now() >= c.until;
  if (c.page_answered) {
    const auto running = task_commands_running_since(c.since);
    if (running == 0 || late) {
      finish(app);
      return G_SOURCE_REMOVE;
    }
    if (!c.told_waiting) {
      c.told_waiting = true;
      log()->info("the exit waits for the closing's commands: {} running", running);
    }
    return G_SOURCE_CONTINUE;
  }
  if (late) {
    finish(app);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// Hides the main window at once, tells its page, then quits once what the page sent on
// it has run.
void begin(shell::App& app) {
  auto& c = closing();
  c.stage = Closing::Stage::under_way;
  c.until = Clock::now() + kClosingLimit;
  shell::Window* main = app.window("main");
  if (!main) {
    c.stage = Closing::Stage::done;
    return;
  }
  log()->info("closing: the page saves what it holds first");
  c.since = task_commands_mark();
  if (main->is_visible()) {
    if (app.window_state()) app.window_state()->save(*main);
    main->hide();
  }
  main->eval(kClosingScript, [] { closing().page_answered = true; });
  g_timeout_add(20, watch, &app);
}

gboolean on_quit_signal(gpointer data) {
  auto& app = *static_cast<shell::App*>(data);
  auto& c = closing();
  // A second signal does not wait for the page.
  if (c.stage == Closing::Stage::under_way) {
    c.stage = Closing::Stage::done;
  } else {
    log()->info("asked to quit by a signal");
  }
  app.exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void quit_on_signals(shell::App& app) {
  g_unix_signal_add(SIGTERM, on_quit_signal, &app);
  g_unix_signal_add(SIGINT, on_quit_signal, &app);
}

bool exit_waits_for_closing(shell::App& app) {
  auto& c = closing();
  if (c.stage == Closing::Stage::none) begin(app);
  return c.stage == Closing::Stage::under_way;
}

void tell_page_closing(shell::Window& window, std::function<void()> then) {
  if (then) window.eval(kClosingScript, std::move(then));
  else window.eval(kClosingScript);
}

}  // namespace vy::desktop
