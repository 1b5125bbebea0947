/*
 * Opens, sizes and feeds the one window labelled kCallLabel. open_call_window turns a CallOpen
 * into JSON, then on the main thread either sends it to the open window as an event or stores it
 * in the CallWindow slot and creates the window. The slot is guarded by its mutex and emptied by
 * take_call_open, so a stored payload is taken once. apply_call_window_mode gets its numbers from
 * call_window_size and call_window_place, which use neither GTK nor shared state. Minimise and
 * close requests become events for the page.
 */
#include "commands/calls/call_window.h"

#include <utility>

#include <gtk/gtk.h>

#include "bridge/managed_state.h"
#include "json/json.h"
#include "json/writer.h"
#include "logging/log.h"
#include "shell/main_thread.h"

namespace vy::desktop {
namespace {

namespace mj = murmelo::json;

constexpr double kMargin = 16;

// The key is written even without a value, as null, so a look has the same three keys whatever it
// holds.
void write_opt(mj::Writer& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) w.string(*v);
  else w.null();
}

// Picks the video flag used for sizing. A start or join counts a group as video, so a group voice
// call opens at 880 by 560 instead of 400 by 560. An incoming call opens in ring mode, whose size
// is the same either way.
bool big_window(const CallOpen& p) {
  switch (p.kind) {
    case CallOpen::Kind::start: return p.video || p.group;
    case CallOpen::Kind::join: return p.call->video || p.call->group;
    case CallOpen::Kind::incoming: return p.call->video;
  }
  return false;
}

// Tries the monitor under the window, then the primary one, then the first. A window not yet
// realized has no GdkWindow and a display may have no primary monitor, so each step can come up
// empty. None means no display or no monitor.
std::optional<WorkArea> work_area_of(shell::Window& window) {
  GtkWidget* gw = window.gtk_window();
  GdkDisplay* display = gw ? gtk_widget_get_display(gw) : gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = nullptr;
  if (GdkWindow* gdk = gw ? gtk_widget_get_window(gw) : nullptr) monitor = gdk_display_get_monitor_at_window(display, gdk);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);  // already in logical pixels
  return WorkArea{double(r.x), double(r.y), double(r.width), double(r.height)};
}

}  // namespace

// The kind decides which keys follow it; chat comes last for each kind. Join and incoming
// dereference p.call, so the caller must have set it.
std::string write_call_open(const CallOpen& p) {
  mj::Writer w;
  w.begin_object();
  w.key("kind");
  switch (p.kind) {
    case CallOpen::Kind::start:
      w.string("start");
      w.key("conversation_id");
      w.string(p.conversation_id.to_string());
      w.key("video");
      w.boolean(p.video);
      w.key("group");
      w.boolean(p.group);
      break;
    case CallOpen::Kind::join:
      w.string("join");
      w.key("call");
      mj::write(w, *p.call);
      break;
    case CallOpen::Kind::incoming:
      w.string("incoming");
      w.key("call");
      mj::write(w, *p.call);
      w.key("ring");
      w.boolean(p.ring);
      break;
  }
  w.key("chat");
  if (!p.chat) {
    w.null();
  } else {
    w.begin_object();
    write_opt(w, "title", p.chat->title);
    write_opt(w, "photo", p.chat->photo);
    write_opt(w, "caller", p.chat->caller);
    w.end_object();
  }
  w.end_object();
  return w.take();
}

std::optional<std::string> read_chat_look(const boost::json::value* value, std::optional<ChatLook>& out) {
  // Cleared first and filled only at the end, so a refused value leaves out empty, not half read.
  out.reset();
  if (!value || value->is_null()) return std::nullopt;
  ChatLook look;
  // The order must match names below and is also the array order: ["Team", null] gives a title, no
  // photo and, being short, no caller.
  std::optional<std::string>* fields[] = {&look.title, &look.photo, &look.caller};
  auto take = [](const boost::json::value& v, std::optional<std::string>& f) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    f = std::string(v.as_string());
    return true;
  };
  if (value->is_object()) {
    constexpr std::string_view names[] = {"title", "photo", "caller"};
    // A missing key leaves its field empty, and keys other than these three are not looked at.
    for (std::size_t i = 0; i < 3; ++i)
      if (auto it = value->as_object().find(names[i]); it != value->as_object().end() && !take(it->value(), *fields[i]))
        return "a chat look";
  } else if (value->is_array()) {
    const auto& a = value->as_array();
    if (a.size() > 3) return "a chat look";
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!take(a[i], *fields[i])) return "a chat look";
  } else {
    return "a chat look";
  }
  out = std::move(look);
  return std::nullopt;
}

CallWindowSize call_window_size(CallWindowMode mode, bool video) {
  switch (mode) {
    case CallWindowMode::ring: return {360, 132};
    case CallWindowMode::full: return video ? CallWindowSize{880, 560} : CallWindowSize{400, 560};
    case CallWindowMode::mini: return video ? CallWindowSize{320, 200} : CallWindowSize{300, 64};
  }
  return {400, 560};
}

std::optional<std::pair<double, double>> call_window_place(CallWindowMode mode, bool video, const WorkArea& a) {
  if (mode == CallWindowMode::full) return std::nullopt;
  const auto size = call_window_size(mode, video);
  const double x = a.x + a.width - size.width - kMargin;
  const double y = mode == CallWindowMode::ring ? a.y + kMargin : a.y + a.height - size.height - kMargin;
  return std::pair{x, y};
}

bool apply_call_window_mode(shell::Window& window, CallWindowMode mode, bool video) {
  GtkWindow* gw = GTK_WINDOW(window.gtk_window());
  if (!gw) return false;
  gtk_window_set_keep_above(gw, mode != CallWindowMode::full);
  const auto size = call_window_size(mode, video);
  gtk_window_resize(gw, int(size.width), int(size.height));
  // Without a work area the window is still sized and shown, just not moved.
  if (auto area = work_area_of(window)) {
    auto at = call_window_place(mode, video, *area);
    // Full has no corner, so it is centred: 880 by 560 in 1920 by 1040 at 0, 0 goes to 520, 240.
    if (!at) at = std::pair{area->x + (area->width - size.width) / 2, area->y + (area->height - size.height) / 2};
    gtk_window_move(gw, int(at->first), int(at->second));
  }
  // open_call_window creates the window hidden, so showing it after the size and place keeps it
  // from appearing elsewhere first.
  window.show();
  if (mode == CallWindowMode::full) window.focus();
  return true;
}

bool open_call_window(shell::App& app, CallOpen payload) {
  std::string json = write_call_open(payload);
  const bool incoming = payload.kind == CallOpen::Kind::incoming;
  const bool one_to_one_incoming = incoming && !payload.call->group;
  const bool big = big_window(payload);
  auto slot = app.state().try_get<CallWindow>();
  // The check for an open window and the creation share one main-thread task, so two callers
  // cannot both find none and create two. The get() below waits for that task, so app is not used
  // through the captured reference after the return.
  return shell::invoke_on_main([&app, slot, json = std::move(json), incoming, one_to_one_incoming, big]() mutable {
           if (app.window(kCallLabel)) {
             // The open window sets its own mode; a second ringing call is not offered.
             if (!one_to_one_incoming) app.emit_to(std::string(kCallLabel), "vy://call-open", std::move(json));
             return true;
           }
           if (slot) {
             // Stored before create_window, since the new page may ask for it as soon as it runs.
             // A payload still waiting from before is replaced.
             std::lock_guard lock(slot->mutex);
             slot->pending = std::move(json);
           }
           shell::WindowOptions o;
           o.label = std::string(kCallLabel);
           o.url = "index.html?view=call";
           o.title = "";
           const auto size = call_window_size(incoming ? CallWindowMode::ring : CallWindowMode::full, big);
           o.width = size.width;
           o.height = size.height;
           o.min_width = 240;
           o.min_height = 56;
           o.visible = false;
           o.decorations = false;
           o.always_on_top = incoming;
           o.focus = !incoming;
           shell::Window* w = app.create_window(o);
           if (!w) return false;
           w->set_background_color(23, 24, 28, 255);
           w->set_webview_background_color(23, 24, 28, 255);
           return apply_call_window_mode(*w, incoming ? CallWindowMode::ring : CallWindowMode::full, big);
         })
      .get();
}

bool open_incoming_call_window(shell::App& app, const murmelo::core::Call& call, bool ring,
                               std::optional<ChatLook> chat) {
  CallOpen open;
  open.kind = CallOpen::Kind::incoming;
  open.call = call;
  open.ring = ring;
  open.chat = std::move(chat);
  return open_call_window(app, std::move(open));
}

bool handle_call_window_event(shell::Window& window, shell::WindowEvent& event) {
  if (window.label() != kCallLabel) return false;
  using K = shell::WindowEvent::Kind;
  if (event.kind == K::minimized) {
    // Undone at once, so the window stays on screen while the page is told to go mini.
    window.unminimize();
    window.app().emit_to(std::string(kCallLabel), "vy://call-mini", "null");
    return true;
  }
  if (event.kind == K::close_requested) {
    // Holding the close back leaves the page in charge; call_window_close is what destroys the
    // window.
    event.prevent_close = true;
    window.app().emit_to(std::string(kCallLabel), "vy://call-close", "null");
    return true;
  }
  return false;
}

std::optional<std::string> take_call_open(shell::App& app) {
  auto slot = app.state().try_get<CallWindow>();
  if (!slot) return std::nullopt;
  std::lock_guard lock(slot->mutex);
  return std::exchange(slot->pending, std::nullopt);
}

}  // namespace vy::desktop
