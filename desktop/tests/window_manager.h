#pragma once
// What a window manager does to a program's windows, on an X display with none.

#include <string>

namespace vy::desktop::testing {

// Sends WM_DELETE_WINDOW, as a window manager's close button does, to each shown
// top-level window on `display` that takes it (GTK's 1 by 1 helper aside); how many.
int close_as_window_manager(const std::string& display);

}  // namespace vy::desktop::testing
