#pragma once
// The program's quit, however it is asked for (the main window's close that quits, the
// tray's Quit, SIGTERM from a logout or a service manager, SIGINT from Ctrl+C): the main
// window goes at once, its page saves what a window close saves, and the program ends
// once the commands the page sent on it have run (within a bound).

#include <functional>

namespace vy::shell {
class App;
class Window;
}  // namespace vy::shell

namespace vy::desktop {

// From the main loop on; the App outlives the loop.
void quit_on_signals(shell::App& app);

// Asked at every exit request: true while the closing is under way (the exit is held;
// the closing asks again when it has ended), false once there is nothing to wait for.
// A second signal during the closing quits at once.
bool exit_waits_for_closing(shell::App& app);

// A close that does not quit: the page saves at once all the same; `then` once it has
// run the event.
void tell_page_closing(shell::Window& window, std::function<void()> then = {});

}  // namespace vy::desktop
