#pragma once
// SIGTERM (a logout, a service manager) and SIGINT (Ctrl+C in a terminal) quit the
// program as the tray's Quit does, once the page has saved what a window close saves.

namespace vy::shell {
class App;
}

namespace vy::desktop {

// From the main loop on; the App outlives the loop.
void quit_on_signals(shell::App& app);

}  // namespace vy::desktop
