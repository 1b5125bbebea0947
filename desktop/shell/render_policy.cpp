#include "shell/render_policy.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "files/private_dirs.h"

#include "text/ascii.h"

namespace vy::shell {
namespace {

constexpr const char* kNoRenderDevice = "/dev/dri/none";

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::string_view(v) != "0" && std::string_view(v) != "false";
}

bool software_gallium() {
  const char* v = std::getenv("GALLIUM_DRIVER");
  if (!v) return false;
  std::string_view d(v);
  return d == "llvmpipe" || d == "softpipe" || d == "swr";
}

bool any_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    auto name = entry.path().filename().string();
    if (name.starts_with("renderD") && access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

// Probed before GTK opens the display, so that GTK itself can be kept off GL.
bool display_gives_direct_rendering() {
  const char* backend = std::getenv("GDK_BACKEND");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool x11_first = backend && std::string_view(backend).starts_with("x11");
  if (!x11_first && wayland && *wayland) return true;  // the render node decides
  // Without DRI3 or DRI2 (Xvfb, most remote displays) Mesa falls back to llvmpipe.
  Display* x = XOpenDisplay(nullptr);
  if (!x) return false;
  int op = 0, event = 0, error = 0;
  bool direct = XQueryExtension(x, "DRI3", &op, &event, &error) || XQueryExtension(x, "DRI2", &op, &event, &error);
  XCloseDisplay(x);
  return direct;
}

}  // namespace

Acceleration choose_acceleration(const RenderProbe& p) {
  if (p.forced_software || !p.render_node || !p.display_direct) return Acceleration::never;
  return Acceleration::automatic;
}

RenderProbe probe_renderer() {
  RenderProbe p;
  p.forced_software = env_on("LIBGL_ALWAYS_SOFTWARE") || software_gallium();
  p.render_node = any_render_node();
  p.display_direct = p.render_node && display_gives_direct_rendering();
  return p;
}

Acceleration process_acceleration(bool driven) {
  static const Acceleration chosen = [driven] {
    const RenderProbe probe = probe_renderer();
    if (driven) {
      // WebKitWebDriver's screenshots need WebKit's composited path. On the software GL
      // driver (a virtual display) the page paints on the CPU: Skia's GL painting threads
      // crash inside that driver now and then, taking the page with them.
      if (choose_acceleration(probe) == Acceleration::never) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
      return Acceleration::automatic;
    }
    Acceleration a = choose_acceleration(probe);
    if (a == Acceleration::never) {
      // GTK would otherwise load the software GL driver at display open only to pick
      // GL-capable visuals that nothing here draws with.
      g_setenv("GDK_GL", "disable", FALSE);
      // Likewise WebKit: its compositing and DMA-BUF paths would set up the software GL
      // driver in this process and the page's before painting what its plain painting
      // paints anyway, and a start would show its first content a fifth of a second
      // later. The page's processes inherit the choice; one set by the user stays.
      g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
      g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
      // Without that render device WebKit asks a GL display of this process for it,
      // and the software driver's display answers none, after loading the driver and
      // its compiler: some 10 MiB that this process kept for nothing. Naming a device
      // that does not exist gives the page's process the same answer.
      g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", kNoRenderDevice, FALSE);
    }
    return a;
  }();
  return chosen;
}

const char* render_mark_script(Acceleration a) {
  if (a != Acceleration::never) return nullptr;
  return "document.documentElement.setAttribute('data-render', 'software');";
}

std::optional<Rgba> parse_background(const std::string& text) {
  Rgba c;
  std::uint8_t* parts[] = {&c.r, &c.g, &c.b, &c.a};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (end > p && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  for (int i = 0; i < 4; ++i) {
    unsigned v = 0;
    auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || v > 255) return std::nullopt;
    *parts[i] = static_cast<std::uint8_t>(v);
    p = next;
    if (i < 3) {
      if (p == end || *p != ',') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return c;
}

std::string background_text(const Rgba& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// The theme's surface colours (ui/src/theme/tokens.css).
Rgba default_background(bool dark) { return dark ? Rgba{0x13, 0x13, 0x13, 255} : Rgba{255, 255, 255, 255}; }

Rgba startup_background(const std::string& saved_file, bool dark_desktop) {
  gchar* text = nullptr;
  gsize size = 0;
  if (!saved_file.empty() && g_file_get_contents(saved_file.c_str(), &text, &size, nullptr)) {
    auto c = parse_background(std::string(text, size));
    g_free(text);
    if (c) return *c;
  }
  return default_background(dark_desktop);
}

void save_background(const std::string& saved_file, const Rgba& c) {
  if (saved_file.empty()) return;
  auto text = background_text(c);
  auto dir = std::filesystem::path(saved_file).parent_path();
  std::error_code ec;
  murmelo::files::create_private_directories(dir, ec);
  // The user's alone, like every file in the settings folder.
  g_file_set_contents_full(saved_file.c_str(), text.c_str(), static_cast<gssize>(text.size()),
                           G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

bool desktop_prefers_dark() {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return false;
  gboolean prefer = FALSE;
  gchar* theme = nullptr;
  g_object_get(s, "gtk-application-prefer-dark-theme", &prefer, "gtk-theme-name", &theme, nullptr);
  bool dark = prefer;
  if (theme) {
    const std::string name = murmelo::text::ascii_lower(theme);
    g_free(theme);
    if (name.ends_with("-dark") || name.ends_with(":dark")) dark = true;
  }
  return dark;
}

}  // namespace vy::shell
