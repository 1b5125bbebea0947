/*
 * Plays the closing part of a window manager for tests: over its own connection it walks the root
 * window's direct children and sends a close request to the viewable ones that list the delete
 * protocol. A display that can't be opened counts as 0 windows.
 */
#include "window_manager.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace vy::desktop::testing {

int close_as_window_manager(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return 0;
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  int sent = 0;
  // With no window manager to reparent them, top-level windows are direct children of the root, so
  // one level is enough.
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.width <= 1 || a.height <= 1)
        continue;
      Atom* taken = nullptr;
      int count = 0;
      if (!XGetWMProtocols(d, children[i], &taken, &count)) continue;
      const bool deletes = std::find(taken, taken + count, delete_window) != taken + count;
      XFree(taken);
      if (!deletes) continue;
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = children[i];
      e.xclient.message_type = protocols;
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(delete_window);
      e.xclient.data.l[1] = CurrentTime;
      if (XSendEvent(d, children[i], False, NoEventMask, &e)) ++sent;
    }
    if (children) XFree(children);
  }
  // Sent events may still sit in Xlib's buffer; closing the display flushes them.
  XCloseDisplay(d);
  return sent;
}

}  // namespace vy::desktop::testing
