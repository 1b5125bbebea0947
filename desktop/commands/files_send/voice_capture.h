#pragma once
// The program's voice capture belongs to the page, and the account, that started it:
// what ends either ends the capture, and a note held for staging again with it.

#include <string_view>

namespace vy::desktop::commands {

// The window's document went (a reload, a navigation) or the window closes.
void end_voice_capture_of_page(std::string_view window_label);
// The account signed out, or the program quits.
void end_voice_capture();

}  // namespace vy::desktop::commands
