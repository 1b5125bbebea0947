// The page side of the command bridge: a script placed in every page before its own
// scripts, and the script message handler that turns each call into an Invocation.

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <boost/json.hpp>

#include <cstdio>
#include <cstring>

#include "shell/app_impl.h"
#include "shell/main_thread.h"

namespace vy::shell {
namespace {

// window.__VY__:
//   invoke(cmd, args?, options?) -> Promise: args is a JSON-able object, or raw bytes
//     (ArrayBuffer or a typed array) sent with options.headers; resolves with the
//     result, rejects with the rejection value (a {code, request_id} object or a text).
//   listen(event, handler, options?) -> Promise<id>: handler({event, id, payload}) per
//     event; with options.many, handler({event, id, payloads}) once for the events of
//     that name that came in a row in one delivery.
//   unlisten(event, id) -> Promise.
//   emit(event, payload?), emitTo(label, event, payload?) -> Promise.
constexpr const char* kBridge = R"JS((function () {
  if (window.__VY__) return;
  var key = "@KEY@";
  var handler = window.webkit.messageHandlers.vy;
  var listeners = {};
  function unwrap(r) {
    if (!r || r.d) return new Promise(function () {});
    var value = r.v === undefined ? null : JSON.parse(r.v);
    if (r.ok) return value;
    throw value;
  }
  // The answer comes as the text of the message's rejection: "1" and the result's JSON,
  // "0" and the rejection's, or "d" for an answer that never comes.
  function settle(e) {
    var t = e && e.message;
    if (typeof t !== "string" || t === "") throw e;
    var kind = t.charAt(0);
    if (kind === "1") return JSON.parse(t.slice(1));
    if (kind === "0") throw JSON.parse(t.slice(1));
    if (kind === "d") return new Promise(function () {});
    throw e;
  }
  function post(message) {
    return handler.postMessage(message).then(function () { return new Promise(function () {}); }, settle);
  }
  function invoke(cmd, args, options) {
    var m = { c: String(cmd), k: key };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      // Raw bytes travel as the body of a POST to the ipc scheme.
      var headers = (options && options.headers) || {};
      var h = {};
      Object.keys(headers).forEach(function (n) { h[n] = String(headers[n]); });
      var url = "ipc://localhost/" + encodeURIComponent(String(cmd)) + "?k=" + key +
        "&h=" + encodeURIComponent(JSON.stringify(h));
      return fetch(url, { method: "POST", body: args }).then(function (r) {
        if (r.status !== 200) return new Promise(function () {});
        return r.json().then(unwrap);
      });
    }
    m.a = JSON.stringify(args === undefined || args === null ? {} : args);
    return post(m);
  }
  function listen(event, fn, options) {
    var many = !!(options && options.many);
    return invoke("plugin:event|listen", { event: event }).then(function (id) {
      (listeners[event] = listeners[event] || {})[id] = { fn: fn, many: many };
      return id;
    });
  }
  function call(fn, e) {
    try { fn(e); }
    catch (err) { setTimeout(function () { throw err; }); }
  }
  function deliver(event, payloads) {
    var set = listeners[event];
    if (!set) return;
    Object.keys(set).forEach(function (id) {
      var l = set[id];
      if (!l) return;
      if (l.many) return call(l.fn, { event: event, id: Number(id), payloads: payloads });
      payloads.forEach(function (p) { call(l.fn, { event: event, id: Number(id), payload: p }); });
    });
  }
  function unlisten(event, id) {
    if (listeners[event]) delete listeners[event][id];
    return invoke("plugin:event|unlisten", { event: event, id: id });
  }
  var api = {
    invoke: invoke,
    listen: listen,
    unlisten: unlisten,
    emit: function (event, payload) {
      return invoke("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload });
    },
    emitTo: function (label, event, payload) {
      return invoke("plugin:event|emit_to", { target: label, event: event, payload: payload === undefined ? null : payload });
    },
    _e: function (event, payload) { deliver(event, [payload]); },
    // The shell's delivery: names and payloads in turn, in the order they were emitted.
    _b: function (list) {
      for (var i = 0; i < list.length;) {
        var event = list[i], payloads = [];
        for (; i < list.length && list[i] === event; i += 2) payloads.push(list[i + 1]);
        deliver(event, payloads);
      }
    }
  };
  Object.defineProperty(window, "__VY__", { value: Object.freeze(api) });
})();)JS";

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  if (v && jsc_value_is_string(v)) {
    gchar* s = jsc_value_to_string(v);
    out = s;
    g_free(s);
  }
  if (v) g_object_unref(v);
  return out;
}

// The headers of a raw-bytes call, a JSON object of texts. Read with our own parser:
// a JavaScriptCore context of our own beside the web view's shared one (a second
// virtual machine on the main thread) took strings of one machine into the other's
// tables and crashed the program when one of them went.
Headers parse_headers(const std::string& json) {
  Headers out;
  if (json.empty() || json.size() > 64 * 1024) return out;
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(json, ec);
  if (ec || !value.is_object()) return out;
  for (const auto& [name, v] : value.as_object())
    if (v.is_string()) out.push_back({std::string(name), std::string(v.as_string())});
  return out;
}

// Sends the answer to the page on the main thread; `drop` leaves its promise pending.
// The answer travels as the text of an error reply, so that no value is made in the web
// view's JavaScriptCore context: that context is WebKit's, replaced after some seconds
// of rest, and a value made in a context that a long wait (a file dialog) had outlived
// crashed the program when WebKit later let go of the new one.
void send_reply(WebKitScriptMessageReply* reply, const Reply* answer) {
  assert_main_thread();
  if (!answer) {
    webkit_script_message_reply_return_error_message(reply, "d");
    return;
  }
  std::string text;
  text.reserve(answer->json.size() + 1);
  text += answer->ok ? '1' : '0';
  text += answer->json;
  webkit_script_message_reply_return_error_message(reply, text.c_str());
  if (answer->secret) explicit_bzero(text.data(), text.size());
}

struct ReplyHandle {
  WebKitScriptMessageReply* reply;
  bool sent = false;
  ~ReplyHandle() {
    if (!sent) send_reply(reply, nullptr);
    webkit_script_message_reply_unref(reply);
  }
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* window = static_cast<Window*>(data);
  App& app = window->app();
  auto& impl = app.impl();
  webkit_script_message_reply_ref(reply);
  auto handle = std::shared_ptr<ReplyHandle>(
      new ReplyHandle{reply},
      [](ReplyHandle* h) {
        // The responder may be released on any thread.
        post_to_main([h] { delete h; });
      });

  if (!jsc_value_is_object(value)) return TRUE;
  auto key = string_property(value, "k");
  if (!key || *key != impl.invocation_key) {
    std::fprintf(stderr, "an invocation came with a key that did not match; it was dropped\n");
    return TRUE;
  }
  auto command = string_property(value, "c");
  if (!command) return TRUE;

  Invocation inv;
  inv.app = &app;
  inv.command = std::move(*command);
  inv.body = JsonBody{string_property(value, "a").value_or("{}")};
  inv.caller.window_label = window->label();
  inv.caller.webview_label = window->label();
  inv.caller.page_url = window->url();
  inv.caller.app_origin = is_app_origin(inv.caller.page_url);
  inv.responder = Responder([handle](Reply answer) {
    post_to_main([handle, answer = std::move(answer)] {
      handle->sent = true;
      send_reply(handle->reply, &answer);
    });
  });
  impl.router.handle(std::move(inv));
  return TRUE;
}

}  // namespace

void register_ipc_scheme(App& app) {
  register_custom_scheme(app, "ipc", [&app](SchemeRequest req, SchemeResponder responder) {
    Headers cors{{"Access-Control-Allow-Origin", std::string(kPageOrigin)}};
    if (req.method != "POST") {
      auto r = HttpResponse::bare(405);
      r.headers = cors;
      responder.respond(std::move(r));
      return;
    }
    Window* window = app.window(req.webview_label);
    std::string key, headers;
    if (auto q = req.uri.find('?'); q != std::string::npos) {
      if (GHashTable* params = g_uri_parse_params(req.uri.c_str() + q + 1, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
        if (auto* k = static_cast<const char*>(g_hash_table_lookup(params, "k"))) key = k;
        if (auto* h = static_cast<const char*>(g_hash_table_lookup(params, "h"))) headers = h;
        g_hash_table_unref(params);
      }
    }
    if (!window || key != app.impl().invocation_key) {
      std::fprintf(stderr, "an invocation came with a key that did not match; it was dropped\n");
      auto r = HttpResponse::bare(403);
      r.headers = cors;
      responder.respond(std::move(r));
      return;
    }
    gchar* name = g_uri_unescape_string(req.path.c_str() + (req.path.starts_with('/') ? 1 : 0), nullptr);
    if (!name) {
      responder.respond(HttpResponse::bare(400));
      return;
    }
    Invocation inv;
    inv.app = &app;
    inv.command = name;
    g_free(name);
    inv.body = RawBody{std::move(req.body), parse_headers(headers)};
    inv.caller.window_label = window->label();
    inv.caller.webview_label = window->label();
    inv.caller.page_url = window->url();
    inv.caller.app_origin = is_app_origin(inv.caller.page_url);
    auto shared = std::make_shared<SchemeResponder>(std::move(responder));
    inv.responder = Responder([shared, cors](Reply answer) {
      std::string body = "{\"ok\":" + std::string(answer.ok ? "true" : "false") + ",\"v\":" + json_quote(answer.json) + "}";
      auto r = HttpResponse::text(200, "application/json", body);
      r.headers.insert(r.headers.end(), cors.begin(), cors.end());
      shared->respond(std::move(r));
      if (answer.secret) explicit_bzero(body.data(), body.size());
    });
    app.impl().router.handle(std::move(inv));
  });
}

std::string App::Impl::init_script() const {
  std::string script = kBridge;
  auto at = script.find("@KEY@");
  script.replace(at, 5, invocation_key);
  if (app->config().freeze_prototype) script = "Object.freeze(Object.prototype);\n" + script;
  return script;
}

void attach_bridge(Window& window, WebKitUserContentManager* manager) {
  assert_main_thread();
  std::string script = window.app().impl().init_script();
  // Only our own pages get the bridge and its key.
  std::string own = std::string(kPageOrigin) + "/*";
  const gchar* allow[] = {own.c_str(), nullptr};
  WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, user);
  webkit_user_script_unref(user);
  g_signal_connect(manager, "script-message-with-reply-received::vy", G_CALLBACK(on_message), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vy", nullptr);
}

}  // namespace vy::shell
