#include "shell/notifications.h"

#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include "shell/app.h"
#include "shell/main_thread.h"

namespace vy::shell {
namespace {

struct ActionData {
  Notifications* self;
  std::uint32_t id;
};

void on_default_action(NotifyNotification*, char*, gpointer data) {
  auto* d = static_cast<ActionData*>(data);
  d->self->report("tap", d->id);
}

void on_closed(NotifyNotification*, gpointer data) {
  auto* d = static_cast<ActionData*>(data);
  d->self->forget(d->id);
}

}  // namespace

Notifications::Notifications() = default;

Notifications::~Notifications() {
  assert_main_thread();
  for (auto& [id, n] : shown_) g_object_unref(n);
  if (ready_) notify_uninit();
}

void Notifications::init(App& app) {
  assert_main_thread();
  app_ = &app;
  if (!ready_) ready_ = notify_init(app.config().product_name.c_str());
}

void Notifications::report(std::string_view action, std::uint32_t id) {
  if (handler_) handler_(action, id);
}

void Notifications::forget(std::uint32_t id) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  NotifyNotification* n = it->second;
  shown_.erase(it);
  g_object_unref(n);
}

std::expected<void, std::string> Notifications::show(const Notification& note) {
  assert_main_thread();
  if (!ready_) return std::unexpected("notifications are not available");
  NotifyNotification* n = notify_notification_new(note.title.c_str(), note.body.c_str(), nullptr);
  if (app_) notify_notification_set_app_name(n, app_->config().product_name.c_str());
  if (note.sound)
    notify_notification_set_hint(n, "sound-name", g_variant_new_string(note.sound->c_str()));
  else
    notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(TRUE));
  auto* data = new ActionData{this, note.id};
  notify_notification_add_action(n, "default", "Open", on_default_action, data,
                                 [](gpointer p) { delete static_cast<ActionData*>(p); });
  g_signal_connect_data(n, "closed", G_CALLBACK(on_closed), new ActionData{this, note.id},
                        [](gpointer p, GClosure*) { delete static_cast<ActionData*>(p); },
                        G_CONNECT_DEFAULT);
  GError* error = nullptr;
  if (!notify_notification_show(n, &error)) {
    std::string why = error ? error->message : "the notification service refused it";
    if (error) g_error_free(error);
    g_object_unref(n);
    return std::unexpected(why);
  }
  forget(note.id);
  shown_[note.id] = n;
  return {};
}

void Notifications::show_async(Notification n, std::function<void(std::string)> failed) {
  post_to_main([this, n = std::move(n), failed = std::move(failed)] {
    auto r = show(n);
    if (!r && failed) failed(r.error());
  });
}

void Notifications::attach(Window& window) {
  assert_main_thread();
  // The page's own Notification interface: shown as OS notifications.
  g_signal_connect(window.web_view(), "show-notification",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNotification* n, gpointer data) -> gboolean {
                     auto* self = static_cast<Notifications*>(data);
                     Notification note;
                     note.id = self->next_page_id_++;
                     note.title = webkit_notification_get_title(n) ? webkit_notification_get_title(n) : "";
                     note.body = webkit_notification_get_body(n) ? webkit_notification_get_body(n) : "";
                     (void)self->show(note);
                     return TRUE;
                   }),
                   this);
}

}  // namespace vy::shell
