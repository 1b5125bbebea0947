/*
 * Plays a file chooser service over D-Bus from a thread of its own, so a program on the bus can
 * call it while the test's thread waits. The constructor turns the paths into URIs, starts the
 * thread and waits for it to connect, register its object and request the portal's name. A call
 * reaches on_call, which replies at once with a request path; respond later signals the URIs on
 * that path. The URIs are fixed before the thread starts, and atomics carry state back to the
 * test.
 */
#include "file_chooser_portal.h"

#include <gio/gio.h>

#include <atomic>
#include <thread>

#include "support/wait.h"

namespace vy::desktop::testing {

namespace {
// GIO checks calls against this description, so on_call can take its third argument to be the
// options dictionary without testing the types itself.
constexpr const char* kXml =
    "<node><interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";
}  // namespace

struct FileChooserPortal::Impl {
  std::vector<std::string> uris;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* connection = nullptr;
  std::atomic<bool> ready{false};
  std::atomic<int> asked{0};
  std::thread thread;

  struct Answer {
    Impl* self;
    std::string destination;
    std::string path;
  };

  // Runs on the loop's thread and takes back the Answer that on_call released as a raw pointer.
  // G_SOURCE_REMOVE keeps the timeout from firing again with the freed pointer.
  static gboolean respond(gpointer data) {
    std::unique_ptr<Answer> a(static_cast<Answer*>(data));
    GVariantBuilder list;
    // Giving the type up front lets an empty list of files end as a valid empty array.
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& u : a->self->uris) g_variant_builder_add(&list, "s", u.c_str());
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&list));
    g_dbus_connection_emit_signal(a->self->connection, a->destination.c_str(), a->path.c_str(),
                                  "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)), nullptr);
    return G_SOURCE_REMOVE;
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (std::string(method) != "OpenFile") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no");
      return;
    }
    ++self->asked;
    GVariant* options = g_variant_get_child_value(parameters, 2);
    const gchar* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    // An object path allows neither colons nor dots, so sender ":1.42" with token "t" gives a path
    // ending in "1_42/t".
    std::string escaped = sender + (sender[0] == ':' ? 1 : 0);
    for (auto& c : escaped)
      if (c == '.') c = '_';
    // The token may point into options, so the path is built before options is released.
    auto* answer = new Answer{self, sender, "/org/freedesktop/portal/desktop/request/" + escaped + "/" + token};
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", answer->path.c_str()));
    // The delay gives the caller time to receive the path from the reply before the signal arrives
    // on it.
    GSource* later = g_timeout_source_new(300);
    g_source_set_callback(later, respond, answer, nullptr);
    // Attached to this object's context and not the default one, so respond runs on the same
    // thread as on_call. The context then holds its own reference to the source.
    g_source_attach(later, self->context);
    g_source_unref(later);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                          gpointer) {
    return g_variant_new_uint32(3);
  }

  void run(const std::string& address) {
    // Has to come before the registration, because GIO delivers an object's calls to the context
    // that was the thread's default when it was registered.
    g_main_context_push_thread_default(context);
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
      g_dbus_connection_register_object(connection, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* owned = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          -1, nullptr, nullptr);
      if (owned) {
        g_variant_unref(owned);
        ready = true;
      }
    }
    g_main_loop_run(loop);
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context);
  }
};

FileChooserPortal::FileChooserPortal(const std::string& bus_address, std::vector<std::string> paths)
    : impl_(std::make_unique<Impl>()) {
  for (const auto& p : paths) {
    // Null for a path that cannot become a URI, such as a relative one; that path is left out, and
    // g_free accepts null.
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    if (uri) impl_->uris.emplace_back(uri);
    g_free(uri);
  }
  impl_->thread = std::thread([this, bus_address] { impl_->run(bus_address); });
  vy::testing::wait_until([this] { return impl_->ready.load(); });
}

FileChooserPortal::~FileChooserPortal() {
  g_main_loop_quit(impl_->loop);
  g_main_context_wakeup(impl_->context);
  // The thread uses the loop and context until it ends, so the join comes before both are
  // released.
  if (impl_->thread.joinable()) impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

bool FileChooserPortal::ready() const { return impl_->ready; }
int FileChooserPortal::asked() const { return impl_->asked; }

}  // namespace vy::desktop::testing
