// The shell in a real window under the X display the tests run on, with a session bus
// of its own: the page from the page scheme, commands with replies and rejections, an
// event, a Range request to a custom scheme and a second launch.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gio/gio.h>

#include "processes.h"
#include "program_driver.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using vy::desktop::testing::free_port;
using vy::desktop::testing::http;
using vy::desktop::testing::start_driver;
using vy::desktop::testing::SessionBus;
using vy::desktop::testing::slurp;
using vy::desktop::testing::spawn;
using vy::desktop::testing::wait_exit;


std::vector<std::string> test_env(const SessionBus& bus, const vy::testing::TempDir& home, const fs::path& out) {
  // The process id keeps runs that go on side by side apart, while both launches of one test get
  // the same identifier and so meet as one program.
  std::string id = "org.vy.ShellTest.p" + std::to_string(getpid());
  std::vector<std::string> env = {
      "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
      "HOME=" + home.path().string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(),
      "XDG_RUNTIME_DIR=" + home.path().string(),
      "VY_SHELL_TEST_OUT=" + out.string(),
      "VY_SHELL_TEST_ID=" + id,
      // Xvfb has no GPU.
      "WEBKIT_DISABLE_COMPOSITING_MODE=1",
      "WEBKIT_DISABLE_DMABUF_RENDERER=1",
      "LIBGL_ALWAYS_SOFTWARE=1",
  };
  return env;
}

// A notification service on the test's bus: records each notification and reports a
// click on it at once.
class FakeNotifications {
 public:
  explicit FakeNotifications(const std::string& address) {
    // A context of its own lets the service answer from its thread while the test thread is
    // blocked waiting for the program.
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // Started in the constructor's body, when the other members, including mutex_ and shown_
    // declared after it, are already built.
    thread_ = std::thread([this, address] {
      // GDBus delivers method calls to the context that is the thread's default when the object is
      // registered, so this must come before the registration. call() then runs on this thread.
      g_main_context_push_thread_default(context_);
      bus_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      // Without a connection nothing is registered, but the loop below still runs, so the
      // destructor has something to stop and join.
      if (bus_) {
        static const char* xml = R"(<node><interface name="org.freedesktop.Notifications">
          <method name="GetCapabilities"><arg type="as" direction="out"/></method>
          <method name="Notify"><arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/><arg type="s"/>
            <arg type="as"/><arg type="a{sv}"/><arg type="i"/><arg type="u" direction="out"/></method>
          <method name="CloseNotification"><arg type="u"/></method>
          <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
            <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
          <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
          <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
        </interface></node>)";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so a client that finds the name
        // also finds the object. this is passed as the data that call() casts back.
        g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        // The registration keeps its own reference to the interface description.
        g_dbus_node_info_unref(info);
        GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r) g_variant_unref(r);
      }
      g_main_loop_run(loop_);
      if (bus_) g_object_unref(bus_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~FakeNotifications() {
    // The quit is queued on the service's context instead of being called from here. If the thread
    // has not reached g_main_loop_run yet, a direct quit would be lost, while a queued one is
    // carried out once the loop runs.
    g_main_context_invoke(context_, [](gpointer l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    }, loop_);
    // The thread uses loop_ and context_ until its last line, so both are released only after the
    // join.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  // Returns a copy made under the lock, since the service thread may append at the same time.
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static void call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeNotifications*>(data);
    std::string m = method;
    if (m == "GetCapabilities") {
      const gchar* caps[] = {"actions", "body", "sound", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "vy", "1", "1.2"));
    } else if (m == "Notify") {
      const gchar *app, *icon, *summary, *body;
      guint32 replaces;
      GVariant *actions, *hints;
      gint32 timeout;
      // The "&s" strings are borrowed from params and are not freed; the "@" values are new
      // references, which are released below.
      g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                    &timeout);
      // Stays null when the notification has no such hint, and the record then ends with an empty
      // field.
      const gchar* sound = nullptr;
      g_variant_lookup(hints, "sound-name", "&s", &sound);
      // sound points into hints, so the record has to be built before hints is released.
      std::string record = std::string(app) + "|" + summary + "|" + body + "|" + (sound ? sound : "");
      g_variant_unref(actions);
      g_variant_unref(hints);
      guint32 id = 0;
      {
        std::lock_guard lock(self->mutex_);
        self->shown_.push_back(record);
        // The id is the count after adding, so the first notification gets 1. The program's own id
        // for it is 7, so the shell has to translate when the click comes back.
        id = static_cast<guint32>(self->shown_.size());
      }
      // The reply goes out before the signal on the same connection, so the caller can learn the
      // id before it hears of a click on it.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
      g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                    "ActionInvoked", g_variant_new("(us)", id, "default"), nullptr);
    } else {
      // Reached by CloseNotification, the one other method in the interface above, which returns
      // nothing; the empty reply keeps the caller from waiting.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST(ShellWindow, PageBridgeEventsRangeAndSecondLaunch) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  SessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << "no session bus";
  vy::testing::TempDir home;
  fs::path out = home / "out";
  fs::create_directories(out);
  auto env = test_env(bus, home, out);
  // Declared after bus, so it is destroyed first and its thread has ended before the session bus
  // goes away.
  FakeNotifications notifications(bus.address());

  pid_t first = spawn({VY_SHELL_HOST}, env);
  ASSERT_GT(first, 0);
  // The second launch has to wait for this: the page registers its forwarded listener before it
  // reports, and an event sent earlier would be missed, leaving the first instance running.
  bool ready = vy::testing::wait_until([&] { return fs::exists(out / "ready"); });
  // ASSERT_TRUE returns from the test, so the child is killed and reaped before it.
  if (!ready) {
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
  }
  ASSERT_TRUE(ready) << "the page did not report";

  // A second launch hands its arguments to the first and ends with status 0.
  pid_t second = spawn({VY_SHELL_HOST, "velko://u/alice"}, env);
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_exit(second, vy::testing::kPatience), 0);
  // The first instance ends by itself, after the page has seen the forwarded arguments and the
  // picture is taken, so the files read below are complete.
  EXPECT_EQ(wait_exit(first, vy::testing::kPatience), 0) << "the first instance did not finish";

  json::object page = json::parse(slurp(out / "page.json")).as_object();
  // Adds the whole report to the message of each later failure in this test, so one failed run
  // shows what the page saw.
  SCOPED_TRACE(json::serialize(page));
  // Looking up a missing key with [] gives null, so a step the page left out fails its comparison
  // here.
  EXPECT_EQ(page["frozen"], json::value(true));
  // drawn with the software GL driver the tests ask for: the page knows it, and the
  // window's process, which draws no GL, never loaded the driver
  EXPECT_EQ(page["render"], json::value("software"));
  EXPECT_EQ(slurp(out / "gl.txt"), "none");
  EXPECT_EQ(page["href"].as_string(), "vy-app://localhost/index.html");
  // A reply, a rejection with the program's own error object, the shell's refusals.
  EXPECT_EQ(page["echo"], json::parse(R"({"ok":true,"v":{"x":1,"s":"é"}})"));
  EXPECT_EQ(page["fail"], json::parse(R"({"ok":false,"v":{"code":"test.failed","request_id":null}})"));
  EXPECT_EQ(page["unknown"], json::parse(R"({"ok":false,"v":"Command no_such_command not found"})"));
  EXPECT_EQ(page["plugin"], json::parse(R"({"ok":false,"v":"plugin nothing not found"})"));
  EXPECT_EQ(page["denied"], json::parse(R"({"ok":false,"v":"Command secret not allowed by ACL"})"));
  EXPECT_EQ(page["raw"],
            json::parse(R"({"ok":true,"v":{"raw":true,"bytes":[1,2,3,250],"name":"a%20b","kind":"file"}})"));
  // 50 * 1024 * 1024 + 1 = 52428801, though the page sent 51 * 1024 * 1024 + 5 = 53477381 bytes:
  // reading stops as soon as the body is known to be too long.
  EXPECT_EQ(page["big"], json::parse(R"({"ok":true,"v":52428801})"));
  EXPECT_EQ(page["small"], json::parse(R"({"ok":true,"v":300000})"));
  EXPECT_EQ(page["event"], json::parse(R"({"n":42})"));
  // Both names are the payload's own keys, and polluted is not visible on the payload itself, just
  // inside the inner object.
  EXPECT_EQ(page["proto"], json::parse(R"({"own":"__proto__,n","polluted":false,"inner":true})"));
  // The plain listener got its 270 events one by one, while the one that takes many was called
  // fewer than 270 times for the same events.
  EXPECT_EQ(page["burst"], json::parse(R"({"inOrder":true,"each":true,"batched":true})"));
  EXPECT_EQ(page["range"], json::parse(R"({"status":206,"contentRange":"bytes 10-19/1000",
                                           "bytes":[10,11,12,13,14,15,16,17,18,19]})"));
  EXPECT_EQ(page["whole"], json::parse(R"({"status":200,"length":1000})"));
  EXPECT_EQ(page["maximized"], json::parse(R"({"ok":true,"v":false})"));
  // Computes the checksum as the page does, over the bytes CountingStream makes; lost order or a
  // pattern restarted between pieces would change it.
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < 300000; ++i) sum = (sum + i % 253) % 65521;
  EXPECT_EQ(page["stream"], json::parse(R"({"length":300000,"sum":)" + std::to_string(sum) + "}"));
  EXPECT_EQ(page["late"], json::value(0));
  EXPECT_EQ(page["close"], json::parse(R"({"ok":true,"v":null})"));
  EXPECT_EQ(page["stayed"].as_string(), "vy-app://localhost/index.html");
  EXPECT_EQ(page["notification"].as_string(), "granted");
  // The page sends its own event before it asks to close, so the order is fixed too.
  EXPECT_EQ(page["events"], json::parse(R"(["from-page:{\"hello\":\"there\"}","close_requested:main"])"));

  // The false values are expected refusals: a second tray with the same id, bytes that are no
  // image, and a label for an item the menu lacks.
  EXPECT_EQ(page["tray"], json::parse(R"({"created":true,"again":false,"bad_image":false,"good_image":true,
                                          "label":true,"no_label":false,"found":true,"removed":true,"gone":true})"));
  EXPECT_EQ(page["clip"].as_string(), "clip ✓");
  // A notification with its sound; a click on it comes back as "tap" with its id.
  EXPECT_EQ(page["notify"], json::parse(R"({"ok":true,"v":true})"));
  EXPECT_EQ(page["action"].as_string(), "tap:7");
  EXPECT_EQ(notifications.shown(), std::vector<std::string>{"Shell test|Title ✓|Body text|message-new-instant"});

  json::object fwd = json::parse(slurp(out / "forwarded.json")).as_object();
  // The forwarded list includes the program's own name at index 0, so the link is at index 1.
  ASSERT_EQ(fwd["argv"].as_array().size(), 2u);
  EXPECT_EQ(fwd["argv"].as_array()[1].as_string(), "velko://u/alice");
  EXPECT_FALSE(fwd["cwd"].as_string().empty());
  // The same launch also arrives as a deep link: "velko" is a scheme the program has configured,
  // and the payload is an array of links.
  EXPECT_EQ(json::parse(slurp(out / "deep-link.json")), json::parse(R"(["velko://u/alice"])"));

  // The window's picture, kept as an artifact of the run.
  ASSERT_TRUE(fs::exists(out / "screenshot.png"));
  // A low bar that catches an empty or cut-off file; the picture's content is not compared.
  EXPECT_GT(fs::file_size(out / "screenshot.png"), 1000u);
  fs::create_directories(VY_ARTIFACTS_DIR);
  // overwrite_existing lets a run replace the picture left by the one before; without it copy_file
  // fails if the file exists.
  fs::copy_file(out / "screenshot.png", fs::path(VY_ARTIFACTS_DIR) / "shell-window.png",
                fs::copy_options::overwrite_existing);
}

// With the automation variable set, WebKitWebDriver drives the program's own window.
TEST(ShellWindow, AutomationModeLetsTheDriverIn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // The shell's status is 0 when the driver is found on the path; otherwise the test is skipped,
  // not failed.
  if (std::system("command -v WebKitWebDriver >/dev/null 2>&1") != 0) GTEST_SKIP() << "no WebKitWebDriver";
  SessionBus bus;
  ASSERT_FALSE(bus.address().empty());
  vy::testing::TempDir home;
  fs::path out = home / "out";
  fs::create_directories(out);
  auto env = test_env(bus, home, out);
  env.push_back("VY_AUTOMATION=1");
  auto start = start_driver(VY_SHELL_HOST, env);
  pid_t wd = start.driver;
  ASSERT_GT(wd, 0);
  const std::string& base = start.base;
  json::value& session = start.session;
  std::string sid;
  // On a failed start "value" may not be an object or may lack the id; sid then stays empty, and
  // the check below prints the whole answer.
  if (auto* v = session.as_object()["value"].if_object(); v && v->contains("sessionId"))
    sid = std::string(v->at("sessionId").as_string());
  // EXPECT, not ASSERT, so that a failure still gets to the lines that stop the driver.
  EXPECT_FALSE(sid.empty()) << json::serialize(session);
  if (!sid.empty()) {
    auto url = json::parse(http("GET", base + "/session/" + sid + "/url"));
    EXPECT_EQ(url.as_object()["value"], json::value("vy-app://localhost/index.html"));
    auto r = json::parse(http("POST", base + "/session/" + sid + "/execute/sync",
                                R"({"script":"return typeof window.__VY__.invoke","args":[]})"));
    EXPECT_EQ(r.as_object()["value"], json::value("function"));
    // a driven program keeps WebKit's own drawing and its page the full look
    auto mark = json::parse(http("POST", base + "/session/" + sid + "/execute/sync",
                                 R"js({"script":"return document.documentElement.getAttribute('data-render')","args":[]})js"));
    EXPECT_EQ(mark.as_object()["value"], json::value(nullptr));
    // The session is ended through the driver while it still runs; the driver itself is stopped
    // and reaped after that.
    http("DELETE", base + "/session/" + sid);
  }
  kill(wd, SIGTERM);
  wait_exit(wd, 10s);
}

}  // namespace
