// The real program in a window under the test display, driven by WebKitWebDriver: the
// page's command bridge answers built commands, unknown names, wrong argument types,
// commands not built yet and a core that failed to build.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <gio/gio.h>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "processes.h"
#include "program_driver.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using vy::desktop::testing::can_run_program;
using vy::desktop::testing::DrivenProgram;
using vy::desktop::testing::program_env;
using vy::desktop::testing::SessionBus;
using vy::desktop::testing::slurp;
using vy::desktop::testing::stop;
using vy::testing::kPatience;
using vy::testing::wait_until;

TEST(Program, StartsAndAnswersThroughTheBridge) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  vy::testing::TempDir home;
  SessionBus bus;
  DrivenProgram program(VY_DESKTOP_PROGRAM, program_env(bus, home));
  ASSERT_FALSE(program.session().empty()) << program.failure();
  EXPECT_EQ(program.url(), json::value("vy-app://localhost/index.html"));

  auto answers = program.invoke_all(json::parse(R"([
      ["app_info", {}],
      ["auth_state", {}],
      ["no_such_command", {}],
      ["set_tray_unread", {"unread": "yes"}],
      ["set_tray_unread", {"unread": true}],
      ["notify_prefs", {}],
      ["general_prefs", {}],
      ["links_take", {}],
      ["chat_open", {"conversationId": "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f"}]
    ])").as_array());
  ASSERT_EQ(answers.size(), 9u);
  auto ok = [&](std::size_t i) { return answers[i].as_object()["ok"].as_bool(); };
  auto value = [&](std::size_t i) { return answers[i].as_object()["value"]; };

  EXPECT_TRUE(ok(0));
  EXPECT_EQ(value(0), json::parse(R"({"version":"0.5.0","platform":"linux"})"));
  EXPECT_TRUE(ok(1));
  EXPECT_EQ(value(1), json::parse(R"({"kind":"signed_out","reason":null})"));
  // An unknown name and a wrong type: plain texts of the shell, never a {code} object.
  EXPECT_FALSE(ok(2));
  ASSERT_TRUE(value(2).is_string()) << value(2);
  EXPECT_NE(std::string(value(2).as_string()).find("no_such_command"), std::string::npos);
  EXPECT_FALSE(ok(3));
  ASSERT_TRUE(value(3).is_string()) << value(3);
  EXPECT_NE(std::string(value(3).as_string()).find("unread"), std::string::npos);
  EXPECT_TRUE(ok(4));
  EXPECT_EQ(value(4), json::value(nullptr));
  EXPECT_TRUE(ok(5));
  EXPECT_EQ(value(5).as_object()["mode"], json::value("all"));
  EXPECT_TRUE(ok(6));
  EXPECT_EQ(value(6), json::parse(R"({"open_at_login":true,"start_hidden":false,"tray":true,"tray_shown":false})"));
  EXPECT_TRUE(ok(7));
  EXPECT_EQ(value(7), json::value(nullptr));
  // A chat command while signed out.
  EXPECT_FALSE(ok(8));
  EXPECT_EQ(value(8), json::parse(R"({"code":"client.wrong_state","request_id":null})"));

  // The setup hook's first start: defaults written, the login item enabled.
  EXPECT_EQ(slurp(home / "config" / "dod.oz.aridura" / "general.json"), R"({"start_hidden":false,"tray":true})");
  EXPECT_TRUE(fs::exists(home / "config" / "autostart" / "Velko.desktop"));
}

// A general.json that is there but cannot be used is no first run: the login item
// stays off, and the user's file is kept aside before the defaults take its place.
TEST(Program, AnUnreadableGeneralFileKeepsTheLoginItemOff) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  vy::testing::TempDir home;
  fs::path dir = home / "config" / "dod.oz.aridura";
  fs::create_directories(dir);
  std::ofstream(dir / "general.json") << R"({"start_hidden":tru)";
  SessionBus bus;
  DrivenProgram program(VY_DESKTOP_PROGRAM, program_env(bus, home));
  ASSERT_FALSE(program.session().empty()) << program.failure();
  auto answers = program.invoke_all(json::parse(R"([["general_prefs", {}]])").as_array());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].as_object()["value"], json::parse(R"({"open_at_login":false,"start_hidden":false,"tray":true,"tray_shown":false})"));
  EXPECT_FALSE(fs::exists(home / "config" / "autostart" / "Velko.desktop"));
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("general.json.unreadable-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(slurp(aside[0]), R"({"start_hidden":tru)");
  EXPECT_EQ(slurp(dir / "general.json"), R"({"start_hidden":false,"tray":true})");
}

TEST(Program, CoreThatFailedToBuildAnswersItsCode) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  vy::testing::TempDir home;
  fs::create_directories(home / "config" / "dod.oz.aridura");
  std::ofstream(home / "config" / "dod.oz.aridura" / "server.json") << R"({"server_url":"http://chat.example/"})";
  SessionBus bus;
  DrivenProgram program(VY_DESKTOP_PROGRAM, program_env(bus, home));
  ASSERT_FALSE(program.session().empty()) << program.failure();
  auto answers = program.invoke_all(json::parse(R"([["auth_state", {}], ["chat_nudge", {}], ["app_info", {}],
      ["auth_state", {}]])").as_array());
  ASSERT_EQ(answers.size(), 4u);
  auto failed = json::parse(R"({"ok":false,"value":{"code":"client.config","request_id":null}})");
  EXPECT_EQ(answers[0], failed);
  EXPECT_EQ(answers[1], failed);
  EXPECT_EQ(answers[2].as_object()["ok"], json::value(true));
  EXPECT_EQ(answers[3], failed);
}

// A handler for web, mail and telephone addresses that writes each address it gets
// to a file, in place of the user's browser and mail program.
void install_recording_opener(const vy::testing::TempDir& home, const fs::path& record) {
  fs::create_directories(home / "data" / "applications");
  fs::path script = home / "opener.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(home / "data" / "applications" / "vy-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Opener\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;x-scheme-handler/tel;\n";
  fs::create_directories(home / "config");
  std::ofstream(home / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=vy-test-opener.desktop\n"
         "x-scheme-handler/http=vy-test-opener.desktop\nx-scheme-handler/mailto=vy-test-opener.desktop\n"
         "x-scheme-handler/tel=vy-test-opener.desktop\n";
}

std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Program, IntegrationCommandsThroughTheBridge) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  vy::testing::TempDir home;
  fs::path record = home / "opened.txt";
  install_recording_opener(home, record);
  fs::create_directories(home / "config" / "dod.oz.aridura");
  std::ofstream(home / "config" / "dod.oz.aridura" / "general.json") << R"({"tray":false})";
  SessionBus bus;
  DrivenProgram program(VY_DESKTOP_PROGRAM, program_env(bus, home));
  ASSERT_FALSE(program.session().empty()) << program.failure();
  auto answers = program.invoke_all(json::parse(R"([
      ["open_link", {"url": " https://Example.com "}],
      ["open_link", {"url": "file:///etc/passwd"}],
      ["open_contact", {"kind": "email", "value": "a.b@example.com"}],
      ["open_contact", {"kind": "phone", "value": "12 34"}],
      ["open_legal", {"page": "privacy", "lang": "ar"}],
      ["set_notify_prefs", {"prefs": {"mode": "All"}}],
      ["set_notify_prefs", {"prefs": {"sound": false}}],
      ["notify_prefs", {}],
      ["preview_sound", {"name": "glass"}],
      ["update_check", {"required": 5}]
    ])").as_array());
  ASSERT_EQ(answers.size(), 10u);
  auto ok = json::parse(R"({"ok":true,"value":null})");
  auto config = json::parse(R"({"ok":false,"value":{"code":"client.config","request_id":null}})");
  EXPECT_EQ(answers[0], ok);
  EXPECT_EQ(answers[1], config);
  EXPECT_EQ(answers[2], ok);
  EXPECT_EQ(answers[3], config);
  EXPECT_EQ(answers[4], ok);
  // A refused record argument is the shell's plain text, as for any argument.
  EXPECT_FALSE(answers[5].as_object()["ok"].as_bool());
  EXPECT_TRUE(answers[5].as_object()["value"].is_string()) << answers[5];
  EXPECT_EQ(answers[6], ok);
  EXPECT_EQ(answers[7].as_object()["value"].as_object()["sound"], json::value(false));
  EXPECT_EQ(answers[8], ok);
  EXPECT_TRUE(answers[9].as_object()["value"].is_string()) << answers[9];
  EXPECT_EQ(slurp(home / "config" / "dod.oz.aridura" / "notifications.json"),
            R"({"desktop":true,"mode":"all","sound":false,"show":"nothing","paused_until":null,)"
            R"("quiet":false,"quiet_from":1320,"quiet_to":480})");

  // No tray at start with the preference off; switching it on shows the icon, whose
  // image the indicator reads from the runtime folder (one for every run, each run's
  // images named by its process).
  auto tray_images = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(home / "dod.oz.aridura", ec))
      n += std::regex_match(f.path().filename().string(), std::regex("tray-[0-9]+-vy-[0-9]+\\.png"));
    return n;
  };
  EXPECT_EQ(tray_images(), 0u);
  auto switched = program.invoke_all(json::parse(R"([
      ["set_general_prefs", {"prefs": {"open_at_login": false, "start_hidden": false, "tray": true}}],
      ["general_prefs", {}]])").as_array());
  ASSERT_EQ(switched.size(), 2u);
  EXPECT_EQ(switched[0], ok);
  EXPECT_EQ(switched[1].as_object()["value"], json::parse(R"({"open_at_login":false,"start_hidden":false,"tray":true,"tray_shown":false})"));
  EXPECT_EQ(tray_images(), 1u);

  // The handler runs detached: wait for its three lines.
  wait_until([&] { return lines_of(record).size() >= 3; });
  auto opened = lines_of(record);
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://api.vy.example/privacy?lang=ar", "https://example.com/",
                                              "mailto:a.b@example.com"}));
}

// Whether the display shows a window titled "Velko" (the tray's fallback icon carries
// the title too, unmapped).
bool velko_window_viewable(const std::string& display) {
  std::string cmd = "DISPLAY=" + display + " xwininfo -root -tree 2>/dev/null | grep '\"Velko\"' | awk '{print $1}'"
                    " | while read id; do DISPLAY=" + display + " xwininfo -id $id; done | grep -q IsViewable";
  return std::system(cmd.c_str()) == 0;
}

// A panel that shows status notifier items, on a bus of the test's own: the watcher's
// name with a host registered, answered from a loop on a thread of its own.
class TrayPanel {
 public:
  explicit TrayPanel(const std::string& address) : thread_([this, address] { serve(address); }) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return state_ != State::starting; });
  }
  ~TrayPanel() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owns_name() const { return state_ == State::owned; }

 private:
  enum class State { starting, owned, failed };
  void settle(State s) {
    std::lock_guard lock(mutex_);
    if (state_ == State::starting) state_ = s;
    ready_.notify_all();
  }
  void serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
            GDBusMethodInvocation* call, gpointer) { g_dbus_method_invocation_return_value(call, nullptr); },
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
            gpointer) -> GVariant* {
          std::string_view p(property);
          if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (p == "ProtocolVersion") return g_variant_new_int32(0);
          return g_variant_new_strv(nullptr, 0);
        },
        nullptr,
        {}};
    unsigned object = 0, name = 0;
    if (bus && info) {
      object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                                 nullptr, nullptr, nullptr);
      name = g_bus_own_name_on_connection(
          bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
          +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<TrayPanel*>(self)->settle(State::owned); },
          +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<TrayPanel*>(self)->settle(State::failed); },
          this, nullptr);
      loop_ = g_main_loop_new(context, FALSE);
      g_main_loop_run(loop_);
    } else {
      settle(State::failed);
    }
    if (name) g_bus_unown_name(name);
    if (object) g_dbus_connection_unregister_object(bus, object);
    if (info) g_dbus_node_info_unref(info);
    if (bus) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (loop_) g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  State state_ = State::starting;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

// Without the driver, on a display of the test's own: the main window shows once the
// page is ready, except for a start at login with start_hidden on and a panel that shows
// the tray icon; then a second launch brings it forward. Where nothing would show the
// icon (the tray off, or no panel) the window shows: else nothing at all would be seen.
TEST(Program, WindowShownUnlessStartedHiddenAtLoginWithATrayShown) {
  if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no Xvfb or xwininfo";
  struct Case {
    const char* name;
    bool at_login;
    const char* general;
    bool panel;
    bool hidden;
  };
  for (const Case& c : {Case{"at login, tray on, a panel", true, R"({"start_hidden":true})", true, true},
                        Case{"at login, tray on, no panel", true, R"({"start_hidden":true})", false, false},
                        Case{"at login, tray off, a panel", true, R"({"start_hidden":true,"tray":false})", true, false},
                        Case{"not at login, a panel", false, R"({"start_hidden":true})", true, false}}) {
    SCOPED_TRACE(c.name);
    vy::desktop::testing::OwnDisplay display;
    ASSERT_FALSE(display.name().empty());
    SessionBus bus;
    std::optional<TrayPanel> panel;
    if (c.panel) {
      panel.emplace(bus.address());
      ASSERT_TRUE(panel->owns_name()) << "no status notifier watcher on the bus";
    }
    vy::testing::TempDir home;
    fs::create_directories(home / "config" / "dod.oz.aridura");
    std::ofstream(home / "config" / "dod.oz.aridura" / "general.json") << c.general;
    std::vector<std::string> argv = {VY_DESKTOP_PROGRAM};
    if (c.at_login) argv.push_back("--at-login");
    std::vector<std::string> env = {
        "DISPLAY=" + display.name(), "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "HOME=" + home.path().string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_RUNTIME_DIR=" + home.path().string(), "VY_LOG=info,vy_desktop::shell=debug", "NO_COLOR=1",
        "NO_AT_BRIDGE=1", "WEBKIT_DISABLE_COMPOSITING_MODE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1",
        "LIBGL_ALWAYS_SOFTWARE=1"};
    fs::path log = home / "program.log";
    pid_t pid = vy::desktop::testing::spawn(argv, env, log.string());
    ASSERT_GT(pid, 0);
    if (c.hidden) {
      // window_ready has run once the program says it keeps the window hidden.
      EXPECT_TRUE(wait_until([&] { return slurp(log).find("the main window stays hidden") != std::string::npos; }))
          << slurp(log);
      std::this_thread::sleep_for(300ms);
      EXPECT_FALSE(velko_window_viewable(display.name()));
      pid_t second = vy::desktop::testing::spawn({VY_DESKTOP_PROGRAM}, env);
      EXPECT_EQ(vy::desktop::testing::wait_exit(second, kPatience), 0);
      EXPECT_TRUE(wait_until([&] { return velko_window_viewable(display.name()); }));
    } else {
      EXPECT_TRUE(wait_until([&] { return velko_window_viewable(display.name()); })) << slurp(log);
      EXPECT_EQ(slurp(log).find("the main window stays hidden"), std::string::npos) << slurp(log);
    }
    stop(pid);
    // Not a first start: the preferences stay as they were.
    EXPECT_EQ(slurp(home / "config" / "dod.oz.aridura" / "general.json"), c.general);
  }
}

// Without bubblewrap the program says at start that the web view has no sandbox, in the
// log's own format like every line of its log, not as a bare line of its own.
TEST(Program, SaysItHasNoSandboxInTheLogsFormat) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  vy::desktop::testing::OwnDisplay display;
  ASSERT_FALSE(display.name().empty());
  SessionBus bus;
  vy::testing::TempDir home;
  // A PATH with no bubblewrap on it.
  fs::create_directories(home / "bin");
  std::vector<std::string> env = {
      "PATH=" + (home / "bin").string(), "DISPLAY=" + display.name(),
      "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "HOME=" + home.path().string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_RUNTIME_DIR=" + home.path().string(), "NO_COLOR=1", "NO_AT_BRIDGE=1",
      "WEBKIT_DISABLE_COMPOSITING_MODE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1", "LIBGL_ALWAYS_SOFTWARE=1"};
  fs::path log = home / "program.log";
  pid_t pid = vy::desktop::testing::spawn({VY_DESKTOP_PROGRAM}, env, log.string());
  ASSERT_GT(pid, 0);
  std::string line;
  EXPECT_TRUE(wait_until([&] {
    std::istringstream lines(slurp(log));
    while (std::getline(lines, line))
      if (line.find("no sandbox for the web view") != std::string::npos) return true;
    return false;
  })) << slurp(log);
  stop(pid);
  static const std::regex kLogLine(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z +(warning|info) vy_shell: no sandbox .*)");
  EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
}

}  // namespace
