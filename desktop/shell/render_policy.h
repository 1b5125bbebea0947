#pragma once
// How the web views draw: with WebKit's accelerated compositing only where GL runs on a
// real GPU. Through a software GL driver, compositing costs the web process several
// times the CPU of drawing without it, and paints later.

#include <cstdint>
#include <optional>
#include <string>

namespace vy::shell {

// What start-up can learn cheaply of the GL the web process would get.
struct RenderProbe {
  bool forced_software = false;  // LIBGL_ALWAYS_SOFTWARE or a software Gallium driver asked for
  bool render_node = false;      // a GPU render node this user may open
  bool display_direct = false;   // the display server hands clients direct GPU rendering
};

enum class Acceleration {
  never,      // software GL: no accelerated compositing
  automatic,  // a real GPU: WebKit decides
};

Acceleration choose_acceleration(const RenderProbe& probe);

// The probe of this process's environment and display, before GTK opens it.
RenderProbe probe_renderer();

// The choice for this process, made at the first call (before GTK starts); a program
// driven by WebKitWebDriver keeps WebKit's own policy.
Acceleration process_acceleration(bool driven = false);

// The script that tells a page it is drawn without a GPU, run before its own (the root
// element's data-render is "software"), or none. Drawn that way, every blurred shadow is
// blurred again whenever what it stands under is drawn, and each arriving message draws
// the whole timeline anew: the stylesheet keeps the shadows unblurred there.
const char* render_mark_script(Acceleration a);

// The background a window shows before its page paints: the one the page last asked
// for (kept in `saved_file`), else the theme's surface for a light or dark desktop.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};
std::optional<Rgba> parse_background(const std::string& text);
std::string background_text(const Rgba& c);
Rgba default_background(bool dark);
Rgba startup_background(const std::string& saved_file, bool dark_desktop);
void save_background(const std::string& saved_file, const Rgba& c);
bool desktop_prefers_dark();

}  // namespace vy::shell
