#pragma once
// The program's start-up: logging from VY_LOG and NO_COLOR, the compiled configuration
// on its own thread, the shell with its plugins, managed state and handlers, then the
// event loop. The setup hook builds the core and the desktop shell state.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "logging/log.h"
#include "runtime/runtime.h"
#include "shell/app.h"

namespace vy::desktop {

struct LogSettings {
  murmelo::core::logging::Filter filter;
  bool colour = true;
};
// The logging `run` installs for these values of VY_LOG and NO_COLOR (nullopt: unset).
LogSettings log_settings_from_env(std::optional<std::string_view> vy_log,
                                  std::optional<std::string_view> no_color);

// Microphone and camera are allowed; every other permission is denied.
bool answer_permission_request(shell::PermissionKind kind);

void setup_hook(shell::App& app, murmelo::core::Runtime& runtime);

// Runs `save` to its end or until `limit` has passed, whichever comes first, blocking
// the calling thread (never a runtime worker). A save cut off at the limit is dropped.
void save_before_exit(murmelo::core::Runtime& runtime, murmelo::core::Task<void> save,
                      std::chrono::milliseconds limit = std::chrono::seconds(1));

// A click ("tap") on one of the program's notifications opens its chat in the main window.
void open_chat_from_notification(shell::App& app, std::string_view action, std::optional<std::uint32_t> id);

// A focused window nudges a connection that last reported offline. Closing the main
// window hides it at once; the program then quits unless the tray keeps it.
void handle_window_event(shell::Window& window, shell::WindowEvent& event);

// Whether closing the main window keeps the program in the tray: the tray is on and a
// panel really shows its icon.
bool main_close_hides(shell::Window& window);
// On the exit request: the last snapshot save, bounded by one second.
void on_run_event(shell::App& app, shell::RunEvent& event, murmelo::core::Runtime& runtime);

// The whole start-up; returns the exit status when the event loop ends.
int run(int argc, char** argv);

}  // namespace vy::desktop
