#pragma once
// The call window: a second window of the shell (label "call") whose page runs the
// call application. Opening it hands over a payload (start, join or incoming), waiting
// in CallWindow until the new page takes it; an open window gets it as vy://call-open.
// Every window operation runs on the main thread.

#include <optional>
#include <string>

#include "bridge/call_page.h"
#include "realtime/calls.h"
#include "shell/app.h"
#include "shell/window.h"

namespace vy::desktop {

struct CallOpen {
  enum class Kind { start, join, incoming };
  Kind kind = Kind::start;
  murmelo::core::Uuid conversation_id;  // start
  bool video = false;                   // start
  bool group = false;                   // start
  std::optional<murmelo::core::Call> call;  // join, incoming
  bool ring = false;                        // incoming
  std::optional<ChatLook> chat;
};

enum class CallWindowMode { ring, full, mini };

std::string write_call_open(const CallOpen& payload);
// The "chat" argument: absent or null is none; an object or an array of up to three
// texts or nulls; anything else is the returned reason.
std::optional<std::string> read_chat_look(const boost::json::value* value, std::optional<ChatLook>& out);

// Sizes in logical pixels by mode and video flag.
struct CallWindowSize {
  double width, height;
};
CallWindowSize call_window_size(CallWindowMode mode, bool video);

// Where a corner mode puts the window in a work area (logical pixels); none for full.
struct WorkArea {
  double x, y, width, height;
};
std::optional<std::pair<double, double>> call_window_place(CallWindowMode mode, bool video, const WorkArea& area);

// Lays the window out in a mode: on top, size, place, show and, for full, focus.
// Main thread. Fails only when the shell cannot tell the monitors.
bool apply_call_window_mode(shell::Window& window, CallWindowMode mode, bool video);

// Creates the window or hands the payload to the open one; false when the window could
// not be made. Any thread (the window work runs on the main thread).
bool open_call_window(shell::App& app, CallOpen payload);
// open_call_window for a call that came in, ringing or not: the event sink's way to the
// window, given to it at start.
bool open_incoming_call_window(shell::App& app, const murmelo::core::Call& call, bool ring,
                               std::optional<ChatLook> chat);

// The call window's share of the window events: minimise becomes the mini strip,
// a close request goes to the page. True when the event was the call window's.
bool handle_call_window_event(shell::Window& window, shell::WindowEvent& event);

// Takes the waiting payload's JSON out of the slot, or none.
std::optional<std::string> take_call_open(shell::App& app);

}  // namespace vy::desktop
