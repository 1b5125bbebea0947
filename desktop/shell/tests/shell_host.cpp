// A small program built on the shell for the window tests: it serves a test page from
// the page scheme, answers a few commands, emits an event, serves bytes with Range from
// a custom scheme and records what a second launch forwards.
//
//   VY_SHELL_TEST_OUT=OUT_DIR shell_host [args...]
// writes OUT_DIR/page.json (what the page saw), OUT_DIR/forwarded.json (a second
// launch's command line), OUT_DIR/ready (the page has reported), OUT_DIR/gl.txt
// (whether the window's process then had a GL driver loaded) and a screenshot.

#include <boost/json.hpp>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "shell/app.h"
#include "shell/deep_link.h"
#include "shell/main_thread.h"
#include "shell/notifications.h"
#include "shell/tray.h"

#include <gtk/gtk.h>

namespace json = boost::json;
using namespace vy::shell;

namespace {

// Script and page are separate resources because the policy sent with the page allows no inline
// script; the inline style is covered by 'unsafe-inline'.
constexpr const char* kPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Shell test</title>
<script type="module" src="/test.js"></script>
<style>body{font:20px sans-serif;background:#20303c;color:#fff;margin:24px}</style></head>
<body><h1>Shell test page</h1><div id="log"></div></body></html>)";

// Runs the scenario step by step and collects the results in out, which the last call sends as
// "report". settle() turns a rejection into a value and prefixes "Error: " to real Error objects,
// so a plain text or object shows how the call was rejected. In the burst 30 of 300 events are
// marks and 270 are seq; the last, 299, is a seq event, so the check for 300 entries in the seq
// listener is enough to end the wait. The forwarded listener is registered before "report", so a
// launch made after the report is not missed.
constexpr const char* kScript = R"JS(
const vy = window.__VY__;
const out = {};
const log = (t) => { document.getElementById("log").insertAdjacentHTML("beforeend", "<p>" + t + "</p>"); };
async function settle(p) { try { return { ok: true, v: await p }; } catch (e) { return { ok: false, v: e instanceof Error ? "Error: " + e.message : e }; } }
(async () => {
  out.frozen = Object.isFrozen(Object.prototype);
  out.render = document.documentElement.getAttribute("data-render");
  const got = new Promise((resolve) => vy.listen("test://ping", (e) => resolve(e.payload)));
  await new Promise((r) => setTimeout(r, 0));
  out.echo = await settle(vy.invoke("echo", { x: 1, s: "é" }));
  out.fail = await settle(vy.invoke("fail", {}));
  out.unknown = await settle(vy.invoke("no_such_command"));
  out.plugin = await settle(vy.invoke("plugin:nothing|x"));
  out.denied = await settle(vy.invoke("secret", {}));
  out.raw = await settle(vy.invoke("raw", new Uint8Array([1, 2, 3, 250]), { headers: { "x-vy-name": "a%20b", "x-vy-kind": "file" } }));
  // A body past the largest one stops one byte beyond it.
  out.big = await settle(vy.invoke("raw_size", new Uint8Array(51 * 1024 * 1024 + 5)));
  out.small = await settle(vy.invoke("raw_size", new Uint8Array(300000)));
  await vy.invoke("emit_me", {});
  out.event = await got;
  // A payload reaches the page as the JSON it was emitted as: a key named __proto__ stays
  // a key of its own and does not become the payload's prototype.
  const proto = new Promise((resolve) => vy.listen("test://proto", (e) => resolve(e.payload)));
  await vy.invoke("emit_proto", {});
  const p = await proto;
  out.proto = { own: Object.keys(p).join(), polluted: p.polluted === true, inner: p["__proto__"] && p["__proto__"].polluted };
  // A burst emitted from another thread: every event in its order across names, and the
  // events of a name that came in a row handed to a listener that takes many at once.
  const order = [], each = [];
  let calls = 0;
  let burstDone;
  const burst = new Promise((resolve) => { burstDone = resolve; });
  await vy.listen("test://seq", (e) => { calls++; for (const p of e.payloads) order.push(p.n); if (order.length === 300) burstDone(); }, { many: true });
  await vy.listen("test://seq", (e) => { each.push(e.payload.n); });
  await vy.listen("test://mark", (e) => { order.push(e.payload.n); });
  await vy.invoke("emit_burst", {});
  await burst;
  const all = Array.from({ length: 300 }, (_, i) => i);
  out.burst = { inOrder: order.join() === all.join(), each: each.join() === all.filter((i) => i % 10).join(), batched: calls < 270 };
  const r = await fetch("vy-file://localhost/blob", { headers: { Range: "bytes=10-19" } });
  const bytes = new Uint8Array(await r.arrayBuffer());
  out.range = { status: r.status, contentRange: r.headers.get("Content-Range"), bytes: Array.from(bytes) };
  const whole = await fetch("vy-file://localhost/blob");
  out.whole = { status: whole.status, length: (await whole.arrayBuffer()).byteLength };
  out.maximized = await settle(vy.invoke("plugin:window|is_maximized", {}));
  // A streamed body: its length and a checksum.
  const st = new Uint8Array(await (await fetch("vy-file://localhost/stream")).arrayBuffer());
  let sum = 0; for (const b of st) sum = (sum + b) % 65521;
  out.stream = { length: st.length, sum: sum };
  // Listening stops with unlisten; the page's own events reach the program.
  let late = 0;
  const lid = await vy.listen("test://late", () => { late++; });
  await vy.unlisten("test://late", lid);
  await vy.invoke("emit_late", {});
  await vy.emit("test://from-page", { hello: "there" });
  await vy.invoke("plugin:event|emit_to", { target: "nowhere", event: "x", payload: 1 });
  // Closing is the program's decision: its handler keeps the window here.
  out.close = await settle(vy.invoke("plugin:window|close", {}));
  // Navigation away from our origin is refused; the page stays.
  location.href = "https://example.invalid/";
  await new Promise((r) => setTimeout(r, 300));
  out.late = late;
  out.stayed = location.href;
  out.notification = window.Notification ? Notification.permission : "none";
  out.events = await vy.invoke("events", {});
  out.tray = await vy.invoke("tray", {});
  // The listener is in place before the notification goes out: the click comes back at
  // once. The bound only keeps a lost click from hanging the page.
  let tap;
  const tapped = new Promise((resolve) => {
    tap = resolve;
    setTimeout(() => resolve("no action"), 60000);
  });
  await vy.listen("test://action", (e) => tap(e.payload));
  out.notify = await settle(vy.invoke("notify", {}));
  out.action = await tapped;
  out.clip = await vy.invoke("clip", {});
  out.href = location.href;
  log("done: " + JSON.stringify(out).slice(0, 200));
  await vy.listen("test://forwarded", (e) => { log("forwarded " + JSON.stringify(e.payload)); vy.invoke("forwarded_seen", e.payload); });
  await vy.invoke("report", out);
})();
)JS";

// Each byte tells its position: bytes 10 to 19 hold 10 to 19, so a range that is off by one shows
// in the values.
std::vector<std::byte> blob() {
  std::vector<std::byte> b(1000);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::byte>(i % 251);
  return b;
}

HttpResponse serve_asset(std::string_view path) {
  if (path == "/" || path == "/index.html") {
    auto r = HttpResponse::text(200, "text/html", kPage);
    // The page fetches from vy-file, another scheme than its own, so connect-src must name it or
    // those requests are blocked.
    r.headers.push_back({"Content-Security-Policy",
                         "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                         "connect-src 'self' ipc: vy-file:"});
    return r;
  }
  if (path == "/test.js") return HttpResponse::text(200, "text/javascript", kScript);
  return HttpResponse::bare(404);
}

// 300,000 bytes produced in pieces on a worker thread.
class CountingStream : public BodyStream {
 public:
  // Hands out at most 7000 bytes a call, fewer if the buffer is smaller or the end is near: 42
  // full pieces make 294000 and the next gives 6000. Once done_ reaches kTotal a read returns 0.
  std::expected<std::size_t, std::string> read(std::span<std::byte> into) override {
    std::size_t n = std::min<std::size_t>(into.size(), std::min<std::size_t>(7000, kTotal - done_));
    // The pattern runs on across pieces because done_ is part of it: after 7000 bytes the next one
    // is 7000 % 253 = 169.
    for (std::size_t i = 0; i < n; ++i) into[i] = static_cast<std::byte>((done_ + i) % 253);
    done_ += n;
    return n;
  }
  static constexpr std::size_t kTotal = 300000;

 private:
  std::size_t done_ = 0;
};

// Serves the test blob whole or by one "bytes=a-b" range.
HttpResponse serve_file(const SchemeRequest& req) {
  // Requests are served on threads of their own; a local static is built once even if several
  // arrive together, and it is const afterwards.
  static const auto data = blob();
  // The page's origin differs from this scheme's, so the browser needs the first header to let the
  // page read the body and the second to let it read Content-Range.
  Headers cors{{"Access-Control-Allow-Origin", std::string(kPageOrigin)},
               {"Access-Control-Expose-Headers", "Content-Range"}};
  if (req.path == "/stream") {
    HttpResponse r;
    r.headers = cors;
    r.headers.push_back({"Content-Type", "application/octet-stream"});
    r.body = std::shared_ptr<BodyStream>(std::make_shared<CountingStream>());
    // The length is given apart from the body, since a stream cannot be measured before it is
    // read.
    r.stream_length = CountingStream::kTotal;
    return r;
  }
  auto range = find_header(req.headers, "Range");
  if (range && range->starts_with("bytes=")) {
    // For "bytes=10-19" spec is "10-19", the dash is at 2, a is 10 and b is 19.
    std::string spec(range->substr(6));
    auto dash = spec.find('-');
    std::size_t a = std::stoul(spec.substr(0, dash)), b = std::stoul(spec.substr(dash + 1));
    // A range that is reversed or reaches past the data is not refused: it falls through to the
    // whole blob with status 200.
    if (a <= b && b < data.size()) {
      // Both ends of an HTTP range are inclusive, hence the + 1: 10-19 is ten bytes.
      auto r = HttpResponse::bytes(206, "application/octet-stream",
                                   std::vector<std::byte>(data.begin() + a, data.begin() + b + 1));
      r.headers.push_back({"Content-Range", "bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" +
                                                std::to_string(data.size())});
      r.headers.insert(r.headers.end(), cors.begin(), cors.end());
      return r;
    }
  }
  auto r = HttpResponse::bytes(200, "application/octet-stream", data);
  r.headers.insert(r.headers.end(), cors.begin(), cors.end());
  return r;
}

std::vector<std::uint8_t> test_png() {
  // Makes a valid PNG in memory, a 32 by 32 square of one colour, so the tray commands need no
  // image file.
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  gdk_pixbuf_fill(p, 0x3366ccff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(p, &buffer, &size, "png", nullptr, nullptr);
  // The encoded bytes are copied out because the buffer belongs to GLib's allocator and is freed
  // with g_free just below.
  std::vector<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  g_object_unref(p);
  return out;
}

void write(const std::string& path, const std::string& text) {
  // The stream is a temporary, so the file is flushed and closed when the statement ends; a
  // process that sees a later file finds the earlier ones complete.
  std::ofstream(path, std::ios::binary) << text;
}

// Whether this process has a GL driver loaded: Mesa's EGL vendor or one of its drivers.
bool maps_gl_driver() {
  // Each line of this Linux file describes one mapping, with the path of the mapped file at its
  // end, so a loaded library shows up by name.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("libEGL_mesa") != std::string::npos || line.find("_dri.so") != std::string::npos) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out_dir = std::getenv("VY_SHELL_TEST_OUT");
  // Exit status 2 means no output directory was given, 1 that the shell could not be built;
  // otherwise the status is what run() returns.
  if (!out_dir) return 2;
  std::string out = out_dir;
  // These flags, out and events are locals that the handlers below hold by reference. app is
  // declared after them, so it is destroyed first.
  bool reported = false, forwarded = false, shot = false;
  json::array events;

  AppConfig config;
  // The window test passes an identifier made from its own process id, the same for both launches,
  // so the second one finds the first.
  const char* id = std::getenv("VY_SHELL_TEST_ID");
  config.identifier = id ? id : "org.vy.ShellTest";
  config.product_name = "Shell test";
  config.version = "0.0.1";
  config.deep_link_schemes = {"velko"};
  WindowOptions main;
  main.label = "main";
  main.title = "Shell test";
  main.width = 800;
  main.height = 600;
  main.decorations = false;
  main.center = true;
  config.windows.push_back(main);
  config.assets = serve_asset;
  config.check = [](const InvocationRequest& r) {
    // "secret" is refused even for our own page. The handler below has no branch for it, so a call
    // that got past the check would be answered "not found" instead.
    if (!r.caller.app_origin || r.command == "secret")
      return CheckResult::deny("Command " + std::string(r.command) + " not allowed by ACL");
    return CheckResult::allow();
  };

  // Called after the report and after the page has seen the forwarded launch, in whichever order
  // they come; the call that completes the pair takes the picture. shot is set before the snapshot
  // starts, so a further call cannot start a second one.
  auto maybe_finish = [&](App& app) {
    if (!reported || !forwarded || shot) return;
    shot = true;
    Window* w = app.window("main");
    std::string png = out + "/screenshot.png";
    // The program ends from the snapshot's callback, not right after the request, so the picture
    // is finished first. It exits with 0 whatever the result; the test looks for the file itself.
    w->snapshot_png(png, [&app](bool) { app.exit(0); });
  };

  AppBuilder builder;
  // Runs in the first instance when a second one starts. The file is for the test, the event for
  // the page, whose "forwarded_seen" call then lets the program finish.
  builder.single_instance([&](App& app, const std::vector<std::string>& args, const std::string& cwd) {
    json::object o;
    json::array a;
    for (const auto& s : args) a.emplace_back(s);
    o["argv"] = std::move(a);
    o["cwd"] = cwd;
    write(out + "/forwarded.json", json::serialize(o));
    app.emit_to("main", "test://forwarded", json::serialize(o));
  });
  builder.deep_link();
  builder.notifications();
  builder.register_uri_scheme("vy-file", [](SchemeRequest req, SchemeResponder responder) {
    // Answered from another thread, as the program's tasks do.
    std::thread([req = std::move(req), r = std::make_shared<SchemeResponder>(std::move(responder))] {
      r->respond(serve_file(req));
    }).detach();
  });
  builder.on_window_event([&](Window& w, WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::close_requested) {
      events.emplace_back("close_requested:" + w.label());
      // Without this the page's own close request would end the window in the middle of its
      // script.
      e.prevent_close = true;
    }
  });
  builder.setup([&](App& app) {
    app.notifications()->on_action([&app](std::string_view action, std::optional<std::uint32_t> note) {
      // Event payloads are JSON text, so the string is serialised to get its quotes. Action "tap"
      // on note 7 becomes "tap:7"; a missing id is written as 0.
      app.emit("test://action", json::serialize(json::string(std::string(action) + ":" + std::to_string(note.value_or(0)))));
    });
    app.listen("test://from-page", [&](std::string_view payload) {
      events.emplace_back("from-page:" + std::string(payload));
    });
    // Opened links arrive as an event with a JSON payload, which is stored as it came for the test
    // to parse.
    app.listen(std::string(kDeepLinkEvent), [&](std::string_view payload) {
      write(out + "/deep-link.json", std::string(payload));
    });
  });
  // Returning true says the command was taken, including those answered later from a thread or
  // callback; an unknown name returns false and the shell rejects it.
  builder.invoke_handler([&](Invocation& inv) {
    const std::string& c = inv.command;
    if (c == "echo") {
      // Answered from a worker thread.
      std::thread([body = *inv.json(), r = std::make_shared<Responder>(std::move(inv.responder))] {
        r->resolve(body);
      }).detach();
    } else if (c == "fail") {
      // The text is passed as JSON, so the page's promise rejects with an object that has code and
      // request_id, not with a string.
      inv.responder.reject(R"({"code":"test.failed","request_id":null})");
    } else if (c == "raw") {
      // raw is null when the call came with a JSON body; the reply then says raw is false and has
      // no other keys.
      auto* raw = std::get_if<RawBody>(&inv.body);
      json::object o;
      o["raw"] = raw != nullptr;
      if (raw) {
        json::array bytes;
        for (auto b : raw->bytes) bytes.emplace_back(static_cast<int>(b));
        o["bytes"] = std::move(bytes);
        // Asked for in capitals although the page sent it in lower case, so this also tests that
        // the case of header names does not matter. The value stays as sent, "a%20b", without
        // percent-decoding.
        o["name"] = std::string(inv.header("X-VY-NAME").value_or(""));
        o["kind"] = std::string(inv.header("x-vy-kind").value_or(""));
      }
      inv.responder.resolve(json::serialize(o));
    } else if (c == "raw_size") {
      auto* raw = std::get_if<RawBody>(&inv.body);
      // Replies with the number of bytes that arrived, which for an oversized body is less than
      // the page sent.
      inv.responder.resolve(std::to_string(raw ? raw->bytes.size() : 0));
    } else if (c == "notify") {
      auto shown = inv.app->notifications()->show({7, "Title ✓", "Body text", "message-new-instant"});
      // A failure still resolves, with the error text as a JSON string, so the page's report shows
      // the reason where the test expects true.
      inv.responder.resolve(shown ? "true" : json::serialize(json::string(shown.error())));
    } else if (c == "tray") {
      Tray& tray = inv.app->tray();
      json::object o;
      TrayOptions t;
      t.id = "vy";
      t.png = test_png();
      t.tooltip = "Shell test";
      t.menu = {{"open", "Open"}, {"", "", true}, {"quit", "Quit"}};
      auto made = tray.create(t);
      o["created"] = made.has_value();
      // The same id a second time must be refused while the first tray exists.
      o["again"] = tray.create(t).has_value();
      if (made) {
        // Three bytes that are no image must be refused; the next line shows that the tray still
        // takes a good one.
        o["bad_image"] = (*made)->set_image({1, 2, 3}).has_value();
        o["good_image"] = (*made)->set_image(test_png()).has_value();
        o["label"] = (*made)->set_item_label("open", "Open it");
        o["no_label"] = (*made)->set_item_label("nothing", "x");
      }
      // The order matters: the tray is looked up while it exists, removed, then looked up again to
      // show that its id is free.
      o["found"] = tray.get("vy") != nullptr;
      o["removed"] = tray.remove("vy");
      o["gone"] = tray.get("vy") == nullptr;
      inv.responder.resolve(json::serialize(o));
    } else if (c == "clip") {
      // The text is put there through GTK itself and read back through the shell, so this tests
      // the shell's reading alone. -1 lets GTK measure the string.
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "clip ✓", -1);
      // The text arrives in a callback that may run after this handler has returned, so the
      // responder moves to shared ownership and does not depend on inv.
      auto r = std::make_shared<Responder>(std::move(inv.responder));
      inv.app->clipboard_text([r](std::optional<std::string> text) {
        r->resolve(text ? json::serialize(json::string(*text)) : "null");
      });
    } else if (c == "events") {
      // A snapshot of what was recorded so far; the page asks after its own event and its close
      // request, so both are in it.
      inv.responder.resolve(json::serialize(events));
    } else if (c == "emit_proto") {
      inv.app->emit("test://proto", R"({"__proto__":{"polluted":true},"n":1})");
      inv.responder.resolve("null");
    } else if (c == "emit_late") {
      inv.app->emit("test://late", "1");
      inv.responder.resolve("null");
    } else if (c == "emit_burst") {
      App* app = inv.app;
      // join() holds this handler until the 300 events are emitted, so emit must not wait for the
      // thread the handler runs on: neither would ever go on.
      std::thread([app] {
        for (int i = 0; i < 300; ++i)
          app->emit(i % 10 ? "test://seq" : "test://mark", "{\"n\":" + std::to_string(i) + "}");
      }).join();
      inv.responder.resolve("null");
    } else if (c == "emit_me") {
      inv.app->emit("test://ping", R"({"n":42})");
      inv.responder.resolve("null");
    } else if (c == "report") {
      // By now the page's process runs, so WebKit has asked this one all it asks of GL.
      write(out + "/gl.txt", maps_gl_driver() ? "loaded" : "none");
      write(out + "/page.json", *inv.json());
      // Written after the other two files: the test takes this one as the sign that the page is
      // done and the forwarded listener is in place.
      write(out + "/ready", "1");
      reported = true;
      inv.responder.resolve("null");
      maybe_finish(*inv.app);
    } else if (c == "forwarded_seen") {
      forwarded = true;
      inv.responder.resolve("null");
      maybe_finish(*inv.app);
    } else {
      return false;
    }
    return true;
  });
  auto app = builder.build(std::move(config), argc, argv);
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  return (*app)->run();
}
