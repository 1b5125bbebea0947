/*
 * Puts icons with menus into the desktop's status area and tracks over D-Bus whether a panel is
 * there to show them. Tray owns the icons by id: create builds the indicator, its picture file and
 * its GTK menu, and erasing the icon takes them down again. The menu's signal handlers point into
 * the icon's stored options, so those must stay in place while the menu lives. Pictures reach the
 * indicator as files in a per-user runtime folder that several runs share. On the bus side a name
 * watch leads to a property query and that to host_answered, which also releases whoever waited
 * for the first answer.
 */
#include "shell/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "files/atomic_write.h"
#include "result/try.h"
#include "shell/app.h"
#include "shell/desktop_entry.h"
#include "shell/main_thread.h"

namespace vy::shell {

// The loader is fixed to the PNG type, so a valid picture in another format is refused too.
bool png_decodes(const std::vector<std::uint8_t>& png) {
  if (png.empty()) return false;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return false;
  bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  // Close stands left of the && so that it runs after a failed write as well; data that ends too
  // early may show up only here.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  ok = ok && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
  g_object_unref(loader);
  return ok;
}

namespace {

// One folder for every run, each run's pictures named by its process id; a run that
// ended without removing its own (killed) is cleaned up by the next.
std::string icon_dir(const App& app) { return std::string(g_get_user_runtime_dir()) + "/" + app.identifier(); }

// Process 4321 gets "tray-4321-", the shape that remove_pictures_of_ended_runs takes apart again.
std::string icon_prefix() { return "tray-" + std::to_string(getpid()) + "-"; }

// atol stops at the first non-digit, so "4321-main-2.png" yields 4321. Text without a leading
// number yields 0, which is turned down because kill would take it as a process group. Signal 0
// merely probes: ESRCH means no such process, while a refusal for lack of permission means it
// exists and counts as running.
bool ended(const std::string& digits) {
  const pid_t pid = static_cast<pid_t>(std::atol(digits.c_str()));
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Also the folders of one run each that earlier versions left (<identifier>-<pid>).
void remove_pictures_of_ended_runs(const App& app) {
  namespace fs = std::filesystem;
  // The overloads with an error code do not throw when a folder is missing: ec is set and the loop
  // does not start. The second loop's constructor resets ec.
  std::error_code ec;
  for (auto it = fs::directory_iterator(icon_dir(app), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    // 5 is the length of "tray-". This run's own pictures stay, since its process answers the
    // probe.
    if (name.starts_with("tray-") && ended(name.substr(5))) fs::remove(it->path(), ignored);
  }
  const std::string old_prefix = app.identifier() + "-";
  for (auto it = fs::directory_iterator(g_get_user_runtime_dir(), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    // Digits alone may follow the prefix, so the folder of a program whose identifier merely
    // starts the same way, say with "-beta" behind it, is left alone.
    if (name.starts_with(old_prefix) && name.find_first_not_of("0123456789", old_prefix.size()) == std::string::npos &&
        ended(name.substr(old_prefix.size())))
      fs::remove_all(it->path(), ignored);
  }
}

// Travels with a menu item's signal connection, which deletes it. The options belong to the
// TrayIcon; the id is a copy.
struct ItemData {
  TrayOptions* options;
  std::string id;
};

}  // namespace

// id_ is declared before options_, so it is copied before the move empties the argument.
TrayIcon::TrayIcon(App& app, TrayOptions options) : app_(&app), id_(options.id), options_(std::move(options)) {}

TrayIcon::~TrayIcon() {
  assert_main_thread();
  if (indicator_) {
    // Going passive takes the item off the panel before the reference is dropped.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (menu_) gtk_widget_destroy(menu_);
  // Failures land in ec and are ignored. Removing the folder relies on that: remove refuses a
  // folder that still holds another icon's or run's picture.
  std::error_code ec;
  if (!image_path_.empty()) {
    std::filesystem::remove(image_path_, ec);
    // The folder goes with the last run that used it.
    std::filesystem::remove(std::filesystem::path(image_path_).parent_path(), ec);
  }
}

// The new file is written first, then shown, and the old one is deleted last. A picture that does
// not decode or cannot be written leaves the current one in place.
std::expected<void, std::string> TrayIcon::set_image(const std::vector<std::uint8_t>& png) {
  assert_main_thread();
  if (!png_decodes(png)) return std::unexpected("the tray image does not decode");
  // The indicator caches icons by name: every image gets a file name of its own.
  const std::string dir = icon_dir(*app_);
  // The cleanup goes with an icon's first picture, not with later changes.
  if (image_serial_ == 0) remove_pictures_of_ended_runs(*app_);
  // With process 4321 and id "chat" the first file is "tray-4321-chat-1.png", the next one ends in
  // "-2.png".
  std::string path = dir + "/" + icon_prefix() + id_ + "-" + std::to_string(++image_serial_) + ".png";
  auto written = murmelo::files::write_atomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  if (!written) return written;
  if (indicator_) app_indicator_set_icon_full(indicator_, path.c_str(), options_.tooltip.c_str());
  std::error_code ec;
  if (!image_path_.empty()) std::filesystem::remove(image_path_, ec);
  image_path_ = path;
  image_ = png;
  return {};
}

// Reads the widget, so a label changed by set_item_label is seen; options_.menu still has the one
// given at creation.
std::optional<std::string> TrayIcon::item_label(std::string_view item_id) const {
  assert_main_thread();
  auto it = items_.find(item_id);
  if (it == items_.end()) return std::nullopt;
  return std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(it->second)));
}

// Taken from the options because items_ is sorted by id and holds no separators.
std::vector<std::string> TrayIcon::item_ids() const {
  std::vector<std::string> ids;
  for (const auto& item : options_.menu) ids.push_back(item.separator ? std::string() : item.id);
  return ids;
}

// Goes through GTK's own activation, so on_menu is reached by the same signal as with a real
// click.
bool TrayIcon::activate_item(std::string_view item_id) {
  assert_main_thread();
  auto it = items_.find(item_id);
  if (it == items_.end()) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
  return true;
}

void TrayIcon::activate() {
  if (options_.on_activate) options_.on_activate();
}

// The text goes out as the indicator's title; the stored copy becomes the description sent along
// with the next picture.
void TrayIcon::set_tooltip(const std::string& text) {
  assert_main_thread();
  options_.tooltip = text;
  if (indicator_) app_indicator_set_title(indicator_, text.c_str());
}

bool TrayIcon::set_item_label(std::string_view item_id, const std::string& label) {
  assert_main_thread();
  auto it = items_.find(item_id);
  if (it == items_.end()) return false;
  gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), label.c_str());
  return true;
}

namespace {
// Serves as bus name, as interface name and as the property's interface argument.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
}  // namespace

// Both callbacks run later from the main loop. The second one also comes when nobody owns the name
// at the start, so the host question gets an answer on desktops without a watcher.
Tray::Tray(App& app) : app_(&app) {
  assert_main_thread();
  watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection* bus, const gchar*, const gchar*, gpointer p) {
        auto* self = static_cast<Tray*>(p);
        // One subscription is enough: it is made by well-known name and so also covers a watcher
        // that restarts.
        if (!self->bus_) {
          self->bus_ = g_object_ref(bus);
          // The watcher tells when a panel comes or goes; each time its answer is asked anew.
          self->subscription_ = g_dbus_connection_signal_subscribe(
              bus, kWatcher, kWatcher, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
              +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
                  gpointer q) {
                std::string_view name(signal);
                if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered")
                  static_cast<Tray*>(q)->query_host();
              },
              self, nullptr);
        }
        // Asked after subscribing, so that a panel registering in between is not missed.
        self->query_host();
      },
      +[](GDBusConnection*, const gchar*, gpointer p) { static_cast<Tray*>(p)->host_answered(false); }, this,
      nullptr);
}

// A new question cancels the pending one, so an older reply cannot overwrite a newer one.
void Tray::query_host() {
  assert_main_thread();
  if (!bus_) return;
  if (cancel_) {
    g_cancellable_cancel(G_CANCELLABLE(cancel_));
    g_object_unref(cancel_);
  }
  cancel_ = g_cancellable_new();
  // The call does not start a watcher that is not running, and no reply within 2000 ms counts as
  // no host.
  g_dbus_connection_call(
      G_DBUS_CONNECTION(bus_), kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, G_CANCELLABLE(cancel_),
      +[](GObject* source, GAsyncResult* result, gpointer p) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
          // A cancelled query belongs to a Tray that may be gone.
          bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          g_error_free(error);
          if (!cancelled) static_cast<Tray*>(p)->host_answered(false);
          return;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // An answer that is not a boolean counts as no host.
        static_cast<Tray*>(p)->host_answered(g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                                             g_variant_get_boolean(value));
        g_variant_unref(value);
        g_variant_unref(reply);
      },
      this);
}

// host_present_ follows each answer, while the waiters run on the first. Both flags are set before
// them, so a waiter can read the result, and one that calls when_host_known again is served at
// once.
void Tray::host_answered(bool present) {
  host_present_ = present;
  if (host_known_) return;
  host_known_ = true;
  for (auto& fn : std::exchange(known_waiters_, {})) fn();
}

// Functions still waiting when the Tray is destroyed are dropped without a call.
void Tray::when_host_known(std::function<void()> fn) {
  assert_main_thread();
  if (host_known_) fn();
  else known_waiters_.push_back(std::move(fn));
}

// The bus callbacks hold this as a plain pointer, so query, subscription and watch all have to end
// here. Unsubscribing needs the connection and therefore precedes its unref.
Tray::~Tray() {
  assert_main_thread();
  icons_.clear();
  if (cancel_) {
    g_cancellable_cancel(G_CANCELLABLE(cancel_));
    g_object_unref(cancel_);
  }
  if (subscription_) g_dbus_connection_signal_unsubscribe(G_DBUS_CONNECTION(bus_), subscription_);
  if (bus_) g_object_unref(bus_);
  if (watch_) g_bus_unwatch_name(watch_);
}

std::expected<TrayIcon*, std::string> Tray::create(TrayOptions options) {
  assert_main_thread();
  if (options.id.empty()) return std::unexpected("a tray icon needs an id");
  if (icons_.contains(options.id)) return std::unexpected("a tray icon " + options.id + " exists already");
  // The constructor is private, which rules out make_unique. From here on an early return destroys
  // the half-built icon.
  std::unique_ptr<TrayIcon> icon(new TrayIcon(*app_, std::move(options)));
  // Refers into the heap object, whose address stays the same when the unique_ptr moves into the
  // map; the signal handlers rely on that.
  TrayOptions& o = icon->options_;
  std::string indicator_id = app_->identifier() + "." + o.id;
  icon->indicator_ = app_indicator_new(indicator_id.c_str(), "", APP_INDICATOR_CATEGORY_COMMUNICATIONS);
  // Comes after the indicator exists, because set_image hands the picture to it.
  VY_TRY_VOID(icon->set_image(o.png));
  app_indicator_set_title(icon->indicator_, o.tooltip.c_str());
  icon->menu_ = gtk_menu_new();
  // Turns the floating reference of the new menu into one the icon owns.
  g_object_ref_sink(icon->menu_);
  for (const auto& item : o.menu) {
    GtkWidget* w = item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
    if (!item.separator) {
      // If two items share an id, the map keeps the later widget; the earlier one still reports
      // its clicks.
      icon->items_[item.id] = w;
      g_signal_connect_data(w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                              auto* d = static_cast<ItemData*>(p);
                              if (d->options->on_menu) d->options->on_menu(d->id);
                            }),
                            new ItemData{&o, item.id}, [](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); },
                            G_CONNECT_DEFAULT);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(icon->menu_), w);
    gtk_widget_show(w);
  }
  if (o.on_activate) {
    // The indicator activates a menu item directly; a hidden item carries it.
    GtkWidget* activate = gtk_menu_item_new_with_label("");
    g_signal_connect(activate, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                       auto* opts = static_cast<TrayOptions*>(p);
                       if (opts->on_activate) opts->on_activate();
                     }),
                     &o);
    gtk_menu_shell_append(GTK_MENU_SHELL(icon->menu_), activate);
    app_indicator_set_secondary_activate_target(icon->indicator_, activate);
  }
  app_indicator_set_menu(icon->indicator_, GTK_MENU(icon->menu_));
  // Shown last, once picture and menu are in place.
  app_indicator_set_status(icon->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  TrayIcon* raw = icon.get();
  // The key comes through raw, as icon is moved from in the same call. The returned pointer is
  // borrowed and ends with remove or with the Tray.
  icons_.emplace(raw->id_, std::move(icon));
  return raw;
}

TrayIcon* Tray::get(std::string_view id) const {
  assert_main_thread();
  auto it = icons_.find(id);
  return it == icons_.end() ? nullptr : it->second.get();
}

// Erasing runs ~TrayIcon, so pointers obtained from create or get are invalid afterwards.
bool Tray::remove(std::string_view id) {
  assert_main_thread();
  auto it = icons_.find(id);
  if (it == icons_.end()) return false;
  icons_.erase(it);
  return true;
}

}  // namespace vy::shell
