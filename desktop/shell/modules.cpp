// The shell's own modules answering "plugin:<module>|<command>": events, windows,
// web views, the application's identity and the window-state store.

#include <boost/json.hpp>

#include "shell/app_impl.h"
#include "shell/window_state.h"

namespace vy::shell {
namespace {

namespace json = boost::json;

std::optional<json::object> args_of(Invocation& inv) {
  const std::string* text = inv.json();
  if (!text) return std::nullopt;
  boost::system::error_code ec;
  json::value v = json::parse(*text, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.as_object());
}

const json::string* text_arg(const json::object& args, std::string_view key) {
  auto* v = args.if_contains(key);
  return v ? v->if_string() : nullptr;
}

// The window an invocation names with "label", or the caller's own window.
Window* target_window(Invocation& inv, const json::object& args) {
  App& app = *inv.app;
  if (auto* label = text_arg(args, "label")) return app.window(std::string_view(*label));
  return app.window(inv.caller.window_label);
}

bool reply_bad(Invocation& inv, std::string_view key) {
  inv.responder.reject_text(invalid_argument_text(key, inv.command, "missing or of the wrong type"));
  return true;
}

std::optional<std::array<std::uint8_t, 4>> color_arg(const json::object& args) {
  auto* v = args.if_contains("color");
  if (!v) return std::nullopt;
  std::array<std::uint8_t, 4> c{0, 0, 0, 255};
  if (auto* arr = v->if_array()) {
    if (arr->size() < 3 || arr->size() > 4) return std::nullopt;
    for (std::size_t i = 0; i < arr->size(); ++i) {
      if (!(*arr)[i].is_number()) return std::nullopt;
      double d = (*arr)[i].to_number<double>();
      if (d < 0 || d > 255) return std::nullopt;
      c[i] = static_cast<std::uint8_t>(d);
    }
    return c;
  }
  if (auto* s = v->if_string()) {
    GdkRGBA rgba;
    if (!gdk_rgba_parse(&rgba, s->c_str())) return std::nullopt;
    c = {static_cast<std::uint8_t>(rgba.red * 255), static_cast<std::uint8_t>(rgba.green * 255),
         static_cast<std::uint8_t>(rgba.blue * 255), static_cast<std::uint8_t>(rgba.alpha * 255)};
    return c;
  }
  return std::nullopt;
}

bool event_module(Invocation& inv) {
  App& app = *inv.app;
  auto& impl = app.impl();
  auto args = args_of(inv);
  if (!args) return reply_bad(inv, "args");
  const std::string& cmd = inv.command;
  if (cmd == "listen") {
    auto* event = text_arg(*args, "event");
    if (!event) return reply_bad(inv, "event");
    std::uint64_t id = impl.next_page_listener++;
    impl.page_listeners[inv.caller.webview_label][std::string(*event)].insert(id);
    inv.responder.resolve(std::to_string(id));
    return true;
  }
  if (cmd == "unlisten") {
    auto* event = text_arg(*args, "event");
    auto* id = args->if_contains("id");
    if (!event) return reply_bad(inv, "event");
    if (!id || !id->is_number()) return reply_bad(inv, "id");
    auto pl = impl.page_listeners.find(inv.caller.webview_label);
    if (pl != impl.page_listeners.end()) {
      auto ev = pl->second.find(std::string(*event));
      if (ev != pl->second.end()) ev->second.erase(id->to_number<std::uint64_t>());
    }
    inv.responder.resolve("null");
    return true;
  }
  if (cmd == "emit" || cmd == "emit_to") {
    auto* event = text_arg(*args, "event");
    if (!event) return reply_bad(inv, "event");
    json::value payload = args->contains("payload") ? args->at("payload") : json::value(nullptr);
    std::string text = json::serialize(payload);
    if (cmd == "emit") {
      app.emit(std::string(*event), std::move(text));
    } else {
      auto* target = text_arg(*args, "target");
      if (!target) return reply_bad(inv, "target");
      app.emit_to(std::string(*target), std::string(*event), std::move(text));
    }
    inv.responder.resolve("null");
    return true;
  }
  return false;
}

bool window_module(Invocation& inv) {
  auto args = args_of(inv);
  if (!args) return reply_bad(inv, "args");
  const std::string& cmd = inv.command;
  static const std::set<std::string, std::less<>> known = {
      "close", "hide", "show", "minimize", "unminimize", "maximize", "unmaximize", "toggle_maximize",
      "internal_toggle_maximize", "is_maximized", "is_minimized", "is_visible", "is_focused",
      "is_fullscreen", "set_focus", "set_title", "set_fullscreen", "set_background_color",
      "set_badge_count", "start_dragging"};
  if (!known.contains(cmd)) return false;
  Window* w = target_window(inv, *args);
  if (!w) {
    inv.responder.reject_text("window not found");
    return true;
  }
  auto ok = [&] { inv.responder.resolve("null"); };
  auto flag = [&](bool b) { inv.responder.resolve(b ? "true" : "false"); };
  if (cmd == "close") w->close(), ok();
  else if (cmd == "hide") w->hide(), ok();
  else if (cmd == "show") w->show(), ok();
  else if (cmd == "minimize") w->minimize(), ok();
  else if (cmd == "unminimize") w->unminimize(), ok();
  else if (cmd == "maximize") w->maximize(), ok();
  else if (cmd == "unmaximize") w->unmaximize(), ok();
  else if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") w->toggle_maximize(), ok();
  else if (cmd == "is_maximized") flag(w->is_maximized());
  else if (cmd == "is_minimized") flag(w->is_minimized());
  else if (cmd == "is_visible") flag(w->is_visible());
  else if (cmd == "is_focused") flag(w->is_focused());
  else if (cmd == "is_fullscreen") flag(w->is_fullscreen());
  else if (cmd == "set_focus") w->focus(), ok();
  else if (cmd == "start_dragging") w->start_dragging(), ok();
  else if (cmd == "set_badge_count") ok();  // no badge on this desktop
  else if (cmd == "set_title") {
    auto* title = text_arg(*args, "value");
    if (!title) return reply_bad(inv, "value");
    w->set_title(std::string(*title));
    ok();
  } else if (cmd == "set_fullscreen") {
    auto* v = args->if_contains("value");
    if (!v || !v->is_bool()) return reply_bad(inv, "value");
    w->set_fullscreen(v->as_bool());
    ok();
  } else if (cmd == "set_background_color") {
    auto c = color_arg(*args);
    if (!c) return reply_bad(inv, "color");
    w->set_background_color((*c)[0], (*c)[1], (*c)[2], (*c)[3]);
    ok();
  }
  return true;
}

bool webview_module(Invocation& inv) {
  auto args = args_of(inv);
  if (!args) return reply_bad(inv, "args");
  const std::string& cmd = inv.command;
  if (cmd != "set_webview_background_color" && cmd != "set_webview_zoom") return false;
  Window* w = target_window(inv, *args);
  if (!w) {
    inv.responder.reject_text("webview not found");
    return true;
  }
  if (cmd == "set_webview_zoom") {
    auto* v = args->if_contains("value");
    if (!v || !v->is_number()) return reply_bad(inv, "value");
    double zoom = v->to_number<double>();
    if (!(zoom > 0.05 && zoom < 20)) return reply_bad(inv, "value");
    w->set_zoom(zoom);
  } else {
    auto c = color_arg(*args);
    if (!c) return reply_bad(inv, "color");
    w->set_webview_background_color((*c)[0], (*c)[1], (*c)[2], (*c)[3]);
  }
  inv.responder.resolve("null");
  return true;
}

bool app_module(Invocation& inv) {
  const AppConfig& c = inv.app->config();
  const std::string& cmd = inv.command;
  if (cmd == "name") inv.responder.resolve(json_quote(c.product_name));
  else if (cmd == "version") inv.responder.resolve(json_quote(c.version));
  else if (cmd == "identifier") inv.responder.resolve(json_quote(c.identifier));
  else if (cmd == "shell_version") inv.responder.resolve(json_quote(VY_SHELL_VERSION));
  else if (cmd == "bundle_type") inv.responder.resolve("null");
  else if (cmd == "supports_multiple_windows") inv.responder.resolve("true");
  else if (cmd == "register_listener" || cmd == "remove_listener") inv.responder.resolve("null");
  else return false;
  return true;
}

bool window_state_module(Invocation& inv) {
  WindowState* ws = inv.app->window_state();
  const std::string& cmd = inv.command;
  if (cmd != "filename" && cmd != "save_window_state" && cmd != "restore_state") return false;
  if (!ws) {
    inv.responder.reject_text(plugin_not_found_text("window-state"));
    return true;
  }
  if (cmd == "filename") {
    inv.responder.resolve(json_quote(ws->file_name()));
  } else if (cmd == "save_window_state") {
    auto ok = ws->save_all(*inv.app);
    if (ok)
      inv.responder.resolve("null");
    else
      inv.responder.reject_text(ok.error());
  } else {
    auto args = args_of(inv);
    if (!args) return reply_bad(inv, "args");
    Window* w = target_window(inv, *args);
    if (w) ws->restore(*w);
    inv.responder.resolve("null");
  }
  return true;
}

}  // namespace

void register_builtin_modules(App& app) {
  app.register_module("event", event_module);
  app.register_module("window", window_module);
  app.register_module("webview", webview_module);
  app.register_module("app", app_module);
  app.register_module("window-state", window_state_module);
}

}  // namespace vy::shell
