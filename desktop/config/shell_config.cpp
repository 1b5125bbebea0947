/*
 * Translates the application context into the types the window shell takes. to_shell_config drives
 * the work: it copies identity, windows, deep-link schemes and icon by value, then attaches the
 * two callbacks built by the other factories. Each callback owns its server or guard through a
 * shared pointer, so copies of a callback share one const instance.
 */
#include "config/shell_config.h"

#include <memory>
#include <utility>

namespace vy::desktop::config {

shell::WindowOptions to_window_options(const WindowSettings& s) {
  shell::WindowOptions w;
  w.label = s.label;
  w.url = s.url.value;
  w.title = s.title;
  w.width = s.width;
  w.height = s.height;
  w.x = s.x;
  w.y = s.y;
  w.min_width = s.minWidth;
  w.min_height = s.minHeight;
  w.max_width = s.maxWidth;
  w.max_height = s.maxHeight;
  w.center = s.center;
  w.resizable = s.resizable;
  w.maximizable = s.maximizable;
  w.minimizable = s.minimizable;
  w.closable = s.closable;
  w.fullscreen = s.fullscreen;
  w.focus = s.focus;
  w.maximized = s.maximized;
  w.visible = s.visible;
  w.decorations = s.decorations;
  w.always_on_top = s.alwaysOnTop;
  w.skip_taskbar = s.skipTaskbar;
  w.drag_drop = s.dragDropEnabled;
  w.zoom_hotkeys = s.zoomHotkeysEnabled;
  // An unset devtools setting counts as off.
  w.devtools = s.devtools.value_or(false);
  w.user_agent = s.userAgent;
  return w;
}

shell::AssetLookup make_shell_asset_lookup(const AppContext& context) {
  auto server = std::make_shared<const AssetServer>(make_asset_server(context));
  return [server](std::string_view path) {
    AssetResponse r = server->serve(path);
    shell::HttpResponse out;
    out.status = r.status;
    // The response is local to this call, so header strings and body bytes are moved out of it.
    // The loop variable has to be a non-const reference for that.
    for (auto& h : r.headers) out.headers.push_back({std::move(h.name), std::move(h.value)});
    // The body sits behind a shared pointer to const, so copying the response does not copy the
    // bytes.
    out.body = std::make_shared<const std::vector<std::byte>>(std::move(r.body));
    return out;
  };
}

shell::InvocationCheck make_shell_invocation_check(const AppContext& context) {
  auto guard = std::make_shared<const InvocationGuard>(
      make_invocation_guard(context, std::string(shell::kPageOrigin)));
  return [guard](const shell::InvocationRequest& request) {
    const shell::Caller& c = request.caller;
    InvocationDecision d = guard->check(request.command, {c.window_label, c.webview_label, c.page_url});
    // Only the verdict and the refusal text reach the shell; the grants in the decision are
    // dropped here.
    return d.allowed ? shell::CheckResult::allow() : shell::CheckResult::deny(std::move(d.refusal));
  };
}

shell::AppConfig to_shell_config(const AppContext& context) {
  const Config& c = context.config;
  shell::AppConfig out;
  out.identifier = c.identifier;
  out.product_name = c.product_name.value_or("");
  out.version = c.version.value_or("");
  // Windows keep their configured order, and those with create set to false are left out.
  for (const auto& w : c.app.windows)
    if (w.create) out.windows.push_back(to_window_options(w));
  out.freeze_prototype = c.app.security.freeze_prototype;
  // Each step down yields null when a level is missing or has the wrong type, so malformed
  // settings give no schemes instead of an exception. Entries that are not strings are skipped:
  // {"desktop":{"schemes":["a",7]}} adds only "a".
  if (auto it = c.plugins.find("deep-link"); it != c.plugins.end()) {
    const auto* desktop = it->second.is_object() ? it->second.as_object().if_contains("desktop") : nullptr;
    const auto* schemes = desktop && desktop->is_object() ? desktop->as_object().if_contains("schemes") : nullptr;
    if (schemes && schemes->is_array())
      for (const auto& s : schemes->as_array())
        if (s.is_string()) out.deep_link_schemes.emplace_back(s.as_string());
  }
  if (context.window_icon) {
    out.window_icon = shell::RgbaImage{context.window_icon->rgba,
                                       static_cast<int>(context.window_icon->width),
                                       static_cast<int>(context.window_icon->height)};
  }
  out.assets = make_shell_asset_lookup(context);
  out.check = make_shell_invocation_check(context);
  return out;
}

}  // namespace vy::desktop::config
