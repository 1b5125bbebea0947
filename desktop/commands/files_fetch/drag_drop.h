#pragma once
// Files dragged from the desktop onto a window: the shell's drag events become the UI
// event "vy://drag" for every web view, and a drop stages the dropped files before the
// page hears of it ({"kind":"dropped","items","skipped","refused","x","y"}).

#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "shell/window.h"

namespace vy::desktop {

// The "over", "move" and "leave" payloads; positions in the window's logical pixels.
std::string drag_over_json(std::size_t count, double x, double y);
std::string drag_move_json(double x, double y);

// The drag branch of the window-event handler; false for any other event.
bool handle_drag_event(shell::Window& window, const shell::WindowEvent& event, murmelo::core::Runtime* runtime);

}  // namespace vy::desktop
