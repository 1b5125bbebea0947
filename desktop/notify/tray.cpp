/*
 * Builds the tray icon, keeps its labels and image current, and carries out its menu. Menu items
 * are tied together by the ids "open", "pause" and "quit", which install_tray assigns, on_menu
 * dispatches on and refresh_tray_labels looks up. The pause state lives in the sink's preferences,
 * not here: toggle_pause saves a change there first, then announces it and redraws the labels.
 * Updates look the icon up by id when they reach the main thread, so a removed icon is simply
 * skipped.
 */
#include "notify/tray.h"

#include <chrono>

#include "notify/native_texts.h"
#include "notify/notify_texts.h"
#include "logging/log.h"
#include "shell/main_thread.h"
#include "shell/tray.h"

namespace vy::desktop::config {
std::span<const std::byte> tray_png();
std::span<const std::byte> tray_unread_png();
}  // namespace vy::desktop::config

namespace vy::desktop {
namespace {

constexpr const char* kShellTarget = "vy_desktop::shell";

std::vector<std::uint8_t> png_bytes(bool unread) {
  auto image = tray_image(unread);
  const auto* p = reinterpret_cast<const std::uint8_t*>(image.data());
  return {p, p + image.size()};
}

// An id that matches none of the three, such as the separator's empty one, does nothing.
void on_menu(shell::App& app, const RevealMainWindow& reveal, std::string_view item) {
  if (item == "open") reveal(app);
  else if (item == "pause") toggle_pause(app);
  else if (item == "quit") app.exit(0);
}

}  // namespace

std::span<const std::byte> tray_image(bool unread) {
  return unread ? config::tray_unread_png() : config::tray_png();
}

TrayLabels tray_labels(bool arabic, bool paused) {
  const Language language = language_of(arabic);
  auto text = [language](TextKey key) { return std::string(native_text(key, language)); };
  return {text(TextKey::tray_open), text(paused ? TextKey::tray_resume : TextKey::tray_pause), text(TextKey::tray_quit)};
}

std::int64_t unix_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : s.count();
}

// At 1000 an unpaused state gets the end 4600. A toggle at 4599 clears it, while one at 4600 finds
// the pause over and starts a new hour, until 8200.
NotifyPrefs toggled_pause(NotifyPrefs prefs, std::int64_t now) {
  if (notifications_paused(prefs, now)) prefs.paused_until.reset();
  else prefs.paused_until = now + 3600;
  return prefs;
}

// The callbacks keep a reference to app, so it must outlive the icon; reveal is copied into each
// of them.
void install_tray(Shell& shell, shell::App& app, RevealMainWindow reveal) {
  shell::TrayOptions o;
  o.id = kTrayId;
  o.png = png_bytes(shell.unread.load());
  o.tooltip = kTrayTooltip;
  // Starting labels, so that the menu has words before the refresh at the end replaces them.
  // Without a sink that refresh returns early and these stay.
  auto english = tray_labels(false, false);
  o.menu = {{"open", english.open, false}, {"pause", english.pause, false}, {"", "", true},
            {"quit", english.quit, false}};
  o.on_menu = [&app, reveal](std::string_view item) { on_menu(app, reveal, item); };
  // The indicator reports no left click of its own; its direct activation stands in.
  o.on_activate = [&app, reveal] { reveal(app); };
  if (auto made = app.tray().create(std::move(o)); !made)
    murmelo::core::logging::logger(kShellTarget)->info("could not add the tray icon error={}", made.error());
  refresh_tray_labels(app);
}

void remove_tray(shell::App& app) { app.tray().remove(kTrayId); }

void refresh_tray_labels(shell::App& app) {
  auto sink = app.state().try_get<DesktopSink>();
  if (!sink) return;
  // The labels are worked out on the calling thread and moved into the task, so the main thread
  // only has to set them.
  auto labels = tray_labels(sink->arabic.load(), notifications_paused(sink->prefs(), unix_now()));
  shell::post_to_main([&app, labels = std::move(labels)] {
    if (auto* icon = app.tray().get(kTrayId)) {
      icon->set_item_label("open", labels.open);
      icon->set_item_label("pause", labels.pause);
      icon->set_item_label("quit", labels.quit);
    }
  });
}

void show_tray_unread(shell::App& app, bool unread) {
  shell::post_to_main([&app, unread] {
    if (auto* icon = app.tray().get(kTrayId)) (void)icon->set_image(png_bytes(unread));
  });
}

std::expected<void, std::string> save_notify_prefs(NotifyPrefsStore& store, const NotifyPrefs& prefs) {
  // The update ignores the stored value and puts the given one in its place, unlike toggle_pause,
  // which derives the new value from the stored one.
  auto saved = store.update_prefs([&prefs](NotifyPrefs) { return prefs; });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

void toggle_pause(shell::App& app) {
  auto sink = app.state().try_get<DesktopSink>();
  if (!sink) return;
  // The toggle decides from the preferences as they are when its save begins.
  auto saved = sink->update_prefs([](NotifyPrefs prefs) { return toggled_pause(prefs, unix_now()); });
  if (!saved) {
    murmelo::core::logging::logger(kShellTarget)->info("could not save notification settings error={}", saved.error());
    return;
  }
  // Reached after a successful save, and sends the preferences the store returned. A failed save
  // leaves the pages and the labels as they were.
  app.emit("vy://notify-prefs", notify_prefs_to_json(*saved));
  refresh_tray_labels(app);
}

}  // namespace vy::desktop
