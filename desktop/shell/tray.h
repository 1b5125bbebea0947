#pragma once
// Tray icons (status notifier items through the ayatana indicator): an icon by id
// with a PNG image, a tooltip and a menu of text items. Main thread only.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace vy::shell {

class App;

struct TrayMenuItem {
  std::string id;     // reported to on_menu; empty with separator
  std::string label;
  bool separator = false;
};

struct TrayOptions {
  std::string id;
  std::vector<std::uint8_t> png;  // the icon image
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  std::function<void(std::string_view item_id)> on_menu;
  // The indicator's direct activation (a middle click on most panels; the left button
  // opens the menu there).
  std::function<void()> on_activate;
};

class TrayIcon {
 public:
  ~TrayIcon();
  const std::string& id() const { return id_; }
  std::expected<void, std::string> set_image(const std::vector<std::uint8_t>& png);
  void set_tooltip(const std::string& text);
  bool set_item_label(std::string_view item_id, const std::string& label);

  // What the panel shows, and the clicks it reports (for tests and automation).
  const std::vector<std::uint8_t>& image() const { return image_; }
  const std::string& tooltip() const { return options_.tooltip; }
  unsigned image_changes() const { return image_serial_; }
  std::optional<std::string> item_label(std::string_view item_id) const;
  std::vector<std::string> item_ids() const;  // menu order, separators as ""
  bool activate_item(std::string_view item_id);
  void activate();

 private:
  friend class Tray;
  TrayIcon(App& app, TrayOptions options);
  App* app_;
  std::string id_;
  TrayOptions options_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::map<std::string, GtkWidget*, std::less<>> items_;
  std::string image_path_;
  std::vector<std::uint8_t> image_;
  unsigned image_serial_ = 0;
};

class Tray {
 public:
  // Starts watching the session bus for a status notifier host (main thread).
  explicit Tray(App& app);
  ~Tray();
  // True while a panel on the session bus shows status notifier items: only then is an
  // icon really on screen (main thread).
  bool host_present() const { return host_present_; }
  // Runs `fn` once the bus has first answered whether a host is there: at once when it
  // has, else on that answer (main thread).
  void when_host_known(std::function<void()> fn);
  // Builds and shows an icon; refused when the id is taken or the image does not decode.
  std::expected<TrayIcon*, std::string> create(TrayOptions options);
  TrayIcon* get(std::string_view id) const;
  bool remove(std::string_view id);

 private:
  App* app_;
  std::map<std::string, std::unique_ptr<TrayIcon>, std::less<>> icons_;
  bool host_present_ = false;
  bool host_known_ = false;
  std::vector<std::function<void()>> known_waiters_;
  unsigned watch_ = 0;         // the watcher's bus name
  unsigned subscription_ = 0;  // its host (un)registered signals
  void* bus_ = nullptr;        // GDBusConnection of the watch
  void* cancel_ = nullptr;     // GCancellable of the pending query
  void query_host();
  void host_answered(bool present);
};

// True when `png` decodes as an image.
bool png_decodes(const std::vector<std::uint8_t>& png);

}  // namespace vy::shell
