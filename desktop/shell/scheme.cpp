// The web views' custom schemes: the page scheme serving the embedded UI and the
// schemes the program registers, with whole or streamed bodies.

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "files/private_dirs.h"
#include "logging/log.h"
#include "shell/app_impl.h"
#include "shell/main_thread.h"

namespace vy::shell {
namespace {

std::string uri_path(const char* uri) {
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), &error);
  if (!parsed) {
    g_error_free(error);
    return "/";
  }
  std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  if (path.empty()) path = "/";
  return path;
}

std::string label_of(App& app, WebKitWebView* view) {
  for (Window* w : app.windows())
    if (w->web_view() == view) return w->label();
  return {};
}

SchemeRequest read_request(App& app, WebKitURISchemeRequest* request) {
  SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method ? method : "GET";
  out.uri = webkit_uri_scheme_request_get_uri(request);
  out.path = uri_path(out.uri.c_str());
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<Headers*>(data)->push_back({name, value});
        },
        &out.headers);
  }
  out.webview_label = label_of(app, webkit_uri_scheme_request_get_web_view(request));
  return out;
}

// Feeds a BodyStream into a socket whose other end the web view reads; a reader that
// goes away ends the writer without a signal.
GInputStream* stream_body(std::shared_ptr<BodyStream> body) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  std::thread([body = std::move(body), fd = fds[1]] {
    std::vector<std::byte> buffer(64 * 1024);
    for (;;) {
      auto n = body->read(buffer);
      if (!n || *n == 0) break;
      std::size_t sent = 0;
      while (sent < *n) {
        ssize_t w = send(fd, buffer.data() + sent, *n - sent, MSG_NOSIGNAL);
        if (w <= 0) {
          close(fd);
          return;
        }
        sent += static_cast<std::size_t>(w);
      }
    }
    close(fd);
  }).detach();
  return g_unix_input_stream_new(fds[0], TRUE);
}

void finish(WebKitURISchemeRequest* request, HttpResponse response) {
  assert_main_thread();
  GInputStream* stream = nullptr;
  gint64 length = -1;
  if (auto* bytes = std::get_if<Bytes>(&response.body)) {
    Bytes data = *bytes ? *bytes : std::make_shared<const std::vector<std::byte>>();
    // The GBytes keeps the shared buffer alive without copying it.
    auto* keep = new Bytes(data);
    GBytes* gbytes = g_bytes_new_with_free_func(
        data->data(), data->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, keep);
    stream = g_memory_input_stream_new_from_bytes(gbytes);
    g_bytes_unref(gbytes);
    length = static_cast<gint64>(data->size());
  } else {
    auto& body = std::get<std::shared_ptr<BodyStream>>(response.body);
    stream = body ? stream_body(body) : nullptr;
    if (!stream) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "no body");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    length = response.stream_length ? static_cast<gint64>(*response.stream_length) : -1;
  }
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(response.status),
                                        response.reason.empty() ? nullptr : response.reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& h : response.headers) {
    soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
    if (g_ascii_strcasecmp(h.name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(r, h.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(r, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, r);
  g_object_unref(r);
}

SchemeResponder make_responder(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  auto holder = std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* r) {
    // The last reference may go on any thread; drop it on the main thread.
    post_to_main([r] { g_object_unref(r); });
  });
  return SchemeResponder([holder](HttpResponse response) {
    post_to_main([holder, response = std::move(response)]() mutable {
      finish(holder.get(), std::move(response));
    });
  });
}

struct SchemeData {
  App* app;
  SchemeHandler handler;
};

// A request whose body is being read: by GIO's own worker threads, a piece at a time,
// never more than one byte past the largest body a request may bring.
struct BodyRead {
  SchemeData* data;
  WebKitURISchemeRequest* request;  // held
  GInputStream* body;               // held
  SchemeRequest req;
};

void read_body_piece(BodyRead* r);

void body_piece_read(GObject* source, GAsyncResult* result, gpointer user) {
  auto* r = static_cast<BodyRead*>(user);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (error) g_error_free(error);
  gsize n = 0;
  const auto* piece = bytes ? static_cast<const std::byte*>(g_bytes_get_data(bytes, &n)) : nullptr;
  if (n > 0) r->req.body.insert(r->req.body.end(), piece, piece + n);
  if (bytes) g_bytes_unref(bytes);
  if (n > 0 && r->req.body.size() <= kMaxRequestBody) return read_body_piece(r);
  // A read error ends the body where it stopped, as the end of the stream does.
  g_object_unref(r->body);
  r->data->handler(std::move(r->req), make_responder(r->request));
  g_object_unref(r->request);
  delete r;
}

void read_body_piece(BodyRead* r) {
  const std::size_t room = kMaxRequestBody + 1 - r->req.body.size();
  g_input_stream_read_bytes_async(r->body, std::min<std::size_t>(room, 256 * 1024), G_PRIORITY_DEFAULT, nullptr,
                                  body_piece_read, r);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* d = static_cast<SchemeData*>(data);
  SchemeRequest req = read_request(*d->app, request);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return d->handler(std::move(req), make_responder(request));
  g_object_ref(request);
  read_body_piece(new BodyRead{d, request, body, std::move(req)});
}

void add_scheme(App& app, const std::string& scheme, SchemeHandler handler) {
  WebKitWebContext* context = app.impl().context;
  auto* data = new SchemeData{&app, std::move(handler)};
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), on_scheme_request, data,
      [](gpointer p) { delete static_cast<SchemeData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace

// How often the page's process looks at its own memory use.
constexpr double kMemoryPollSeconds = 300;

// Whether bubblewrap can make the web process's sandbox here (it needs user namespaces,
// which some systems turn off): without it, the web process would not start at all.
bool sandbox_works() {
  gchar* bwrap = g_find_program_in_path("bwrap");
  if (!bwrap) return false;
  const gchar* argv[] = {bwrap, "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "true", nullptr};
  gint status = -1;
  const gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                    static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                    nullptr, nullptr, nullptr, nullptr, &status, nullptr);
  g_free(bwrap);
  return ran && g_spawn_check_wait_status(status, nullptr);
}

void create_web_context(App& app) {
  assert_main_thread();
  auto& impl = app.impl();
  if (impl.context) return;
  std::string base = app.data_dir() + "/webview";
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + app.identifier() + "/webview";
  // The web view's processes keep the page's storage (the signed-in e-mail address
  // among it) under the program's private umask, in folders of the user's alone, also
  // when an older version made them open.
  for (const auto& dir : {app.data_dir(), base, std::string(g_get_user_cache_dir()) + "/" + app.identifier(), cache}) {
    std::error_code ec;
    murmelo::files::make_private_directory(dir, ec);
  }
  // The web process measures its own memory footprint by reading the whole of
  // /proc/self/smaps, some 20 ms of CPU, every poll interval (30 s unless set): the
  // largest wake-up of an idle window. The desktop's memory pressure still reaches it
  // at once through this process's monitor; only its check against its own limit
  // comes later.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  impl.context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(pressure);
  // The pages and their files come from the program's own schemes, so there is no disk
  // cache to keep. Not the document viewer's model, though: it keeps no resource that no
  // one holds at the moment, so every chunk a preload link had fetched was fetched and
  // held a second time by its import, and the entry again by each later chunk's links.
  webkit_web_context_set_cache_model(impl.context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // The media player buffers a played clip in a file of its own under /var/tmp, in the
  // clear (decrypted media), and no setting moves or stops that here. In the sandbox the
  // web process's /var/tmp is a memory file system of its own, gone with the process;
  // the sandbox also keeps the page's process away from the user's files.
  if (sandbox_works())
    webkit_web_context_set_sandbox_enabled(impl.context, TRUE);
  else
    murmelo::core::logging::logger("vy_shell")
        ->warn("no sandbox for the web view here (bubblewrap cannot run): played media may be buffered on disk");
  if (impl.automation) {
    // Test mode: WebKitWebDriver drives the program's own main window.
    webkit_web_context_set_automation_allowed(impl.context, TRUE);
    g_signal_connect(impl.context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer user) {
                       auto* a = static_cast<App*>(user);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, a->config().product_name.c_str());
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                          auto* app2 = static_cast<App*>(d);
                                          Window* w = app2->window("main");
                                          if (!w) {
                                            auto all = app2->windows();
                                            if (all.empty()) return nullptr;
                                            w = all.front();
                                          }
                                          w->show();
                                          return w->web_view();
                                        }),
                                        a);
                     }),
                     &app);
  }
  // The page's Notification interface reports "granted" for our own pages; the
  // notifications go through the notification plugin.
  WebKitSecurityOrigin* own = webkit_security_origin_new_for_uri((std::string(kPageOrigin) + "/").c_str());
  GList* allowed = g_list_append(nullptr, own);
  webkit_web_context_initialize_notification_permissions(impl.context, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(own);
}

void register_page_scheme(App& app) {
  assert_main_thread();
  add_scheme(app, std::string(kPageScheme), [&app](SchemeRequest request, SchemeResponder responder) {
    if (request.method != "GET" && request.method != "HEAD") {
      responder.respond(HttpResponse::bare(405));
      return;
    }
    const AssetLookup& assets = app.config().assets;
    if (!assets) {
      responder.respond(HttpResponse::bare(404));
      return;
    }
    // Unpacking an asset is blocking work: off the main thread.
    auto shared = std::make_shared<SchemeResponder>(std::move(responder));
    app.impl().pool.post([&assets, path = std::move(request.path), shared] { shared->respond(assets(path)); });
  });
}

void register_custom_scheme(App& app, const std::string& scheme, SchemeHandler handler) {
  assert_main_thread();
  add_scheme(app, scheme, std::move(handler));
}

}  // namespace vy::shell
