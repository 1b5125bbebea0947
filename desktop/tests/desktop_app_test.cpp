// The desktop integration inside a real application under an X server of the test's
// own: the tray's menu, labels, pause item and unread image, the general preferences
// switching the tray and the login item, closing to the tray, contact links from deep
// links, and the clipboard. The commands go through the dispatcher as the page's do.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "commands/program/commands.h"
#include "notify/desktop_sink.h"
#include "bridge/dispatcher.h"
#include "links/links.h"
#include "bridge/managed_state.h"
#include "program/startup.h"
#include "notify/tray.h"
#include "runtime/watch.h"
#include "session/auth_state.h"
#include "processes.h"
#include "shell/app.h"
#include "shell/deep_link.h"
#include "shell/main_thread.h"
#include "shell/tray.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vy::desktop {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

using testing::slurp;

template <class F>
auto on_main(F fn) {
  return shell::invoke_on_main(std::move(fn)).get();
}

// A panel showing status notifier items: the watcher name on the bus with a host
// registered. Made and dropped on the main thread, whose loop answers its calls.
class FakeTrayHost {
 public:
  explicit FakeTrayHost(const std::string& address) {
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
      ADD_FAILURE() << (error ? error->message : "no bus");
      if (error) g_error_free(error);
      return;
    }
    static const char* xml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "</interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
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
    object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable,
                                                nullptr, nullptr, nullptr);
    name_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                         nullptr, nullptr, nullptr, nullptr);
  }
  ~FakeTrayHost() {
    if (name_) g_bus_unown_name(name_);
    if (object_) g_dbus_connection_unregister_object(bus_, object_);
    if (info_) g_dbus_node_info_unref(info_);
    if (bus_) {
      g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }

 private:
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  unsigned object_ = 0;
  unsigned name_ = 0;
};

// The application of one test: a hidden main window, a display and a bus of its own,
// a home in a fresh folder, and the program's dispatcher.
class TestApp {
 public:
  TestApp() {
    if (display_.name().empty() || bus_.address().empty()) return;
    setenv("DISPLAY", display_.name().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home_.path().c_str(), 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    // An accessibility bus that is not there: the one the bus would start, and the
    // registry it starts in turn, can outlive the test and hold its output open.
    setenv("AT_SPI_BUS_ADDRESS", ("unix:path=" + (home_ / "no-a11y-bus").string()).c_str(), 1);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    // No accessibility bus: its launcher would outlive the test on our private bus.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    ready_ = true;
  }
  bool ready() const { return ready_; }
  murmelo::core::Runtime& runtime() { return runtime_; }
  const vy::testing::TempDir& home() const { return home_; }
  const std::string& bus_address() const { return bus_.address(); }
  fs::path app_dir() const { return home_ / "config" / "org.vy.DesktopTest"; }

  // Runs the loop on this thread. `setup` runs as the set-up hook; then `drive` runs on
  // a thread of its own and must end the application. Returns the exit code.
  int run(std::vector<std::string> argv, std::function<void(shell::App&)> setup,
          std::function<void(shell::App&)> drive) {
    shell::AppConfig config;
    config.identifier = "org.vy.DesktopTest";
    config.product_name = "Velko";
    config.version = "0.5.0";
    config.deep_link_schemes = {"velko"};
    shell::WindowOptions main;
    main.label = "main";
    main.title = "Velko";
    main.visible = false;
    main.url = "about:blank";
    config.windows = {main};
    shell::AppBuilder builder;
    builder.deep_link().login_item({"--at-login"});
    builder.on_window_event(handle_window_event);
    std::thread driver;
    builder.setup([&](shell::App& app) {
      setup(app);
      driver = std::thread([&drive, &app] { drive(app); });
    });
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    auto app = builder.build(std::move(config), static_cast<int>(args.size()), args.data());
    if (!app) {
      ADD_FAILURE() << app.error();
      return -1;
    }
    int code = (*app)->run();
    if (driver.joinable()) driver.join();
    return code;
  }

  // One command through the dispatcher, as the page sends it.
  shell::Reply invoke(shell::App& app, const std::string& name, const std::string& args = "{}") {
    auto promise = std::make_shared<std::promise<shell::Reply>>();
    auto answer = promise->get_future();
    on_main([&] {
      shell::Invocation inv;
      inv.command = name;
      inv.body = shell::JsonBody{args};
      inv.app = &app;
      inv.caller.app_origin = true;
      inv.responder = shell::Responder([promise](shell::Reply r) { promise->set_value(std::move(r)); });
      Dispatcher(bodies_, &runtime_).dispatch(inv);
    });
    if (answer.wait_for(vy::testing::kPatience) != std::future_status::ready) {
      ADD_FAILURE() << name << " gave no answer";
      return shell::Reply{false, "\"no answer\""};
    }
    return answer.get();
  }

 private:
  testing::OwnDisplay display_;
  testing::SessionBus bus_;
  vy::testing::TempDir home_;
  bool ready_ = false;
  murmelo::core::Runtime runtime_{murmelo::core::RuntimeOptions{2, 1}};
  std::shared_ptr<CommandBodies> bodies_ = make_command_bodies();
};

// The Shell and the sink as the set-up hook registers them.
struct Registered {
  std::shared_ptr<Shell> shell;
  std::shared_ptr<DesktopSink> sink;
};
Registered register_state(shell::App& app, const fs::path& dir, bool tray) {
  Registered r;
  r.shell = std::make_shared<Shell>();
  r.shell->general_path = dir / "general.json";
  r.shell->tray = tray;
  r.sink = std::make_shared<DesktopSink>(&app, dir / "notifications.json", NotifyPrefs{});
  app.manage(r.sink);
  app.manage(std::shared_ptr<NotifyPrefsStore>(r.sink));
  if (tray) install_tray(*r.shell, app, reveal_main_window);
  app.manage(r.shell);
  app.manage(std::make_shared<PendingLink>());
  return r;
}

std::vector<std::uint8_t> bytes_of(std::span<const std::byte> s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return {p, p + s.size()};
}

struct Labels {
  std::optional<std::string> open, pause, quit;
  bool operator==(const Labels&) const = default;
};
Labels labels_of(shell::App& app) {
  return on_main([&] {
    auto* icon = app.tray().get("vy");
    if (!icon) return Labels{};
    return Labels{icon->item_label("open"), icon->item_label("pause"), icon->item_label("quit")};
  });
}
Labels expected(bool arabic, bool paused) {
  auto l = tray_labels(arabic, paused);
  return Labels{l.open, l.pause, l.quit};
}

// Polls until the application sees a tray host come or go.
bool wait_for_host(shell::App& app, bool present) {
  return vy::testing::wait_until([&] { return on_main([&] { return app.tray().host_present(); }) == present; });
}

// Closes the main window where that only hides it; whether it did (else it quits).
bool close_prevented(shell::App& app) {
  return on_main([&] {
    auto& main = *app.window("main");
    if (!main_close_hides(main)) return false;
    shell::WindowEvent close(shell::WindowEvent::Kind::close_requested);
    handle_window_event(main, close);
    return close.prevent_close;
  });
}

bool main_visible(shell::App& app) {
  return on_main([&] { return app.window("main") && app.window("main")->is_visible(); });
}

TEST(DesktopApp, TrayMenuPauseUnreadImageAndQuit) {
  TestApp t;
  if (!t.ready()) GTEST_SKIP() << "no Xvfb or dbus-daemon";
  Registered r;
  std::vector<std::string> events;
  std::mutex events_mutex;
  int code = t.run(
      {"vy-test"},
      [&](shell::App& app) {
        r = register_state(app, t.app_dir(), true);
        app.listen("vy://notify-prefs", [&](std::string_view payload) {
          std::lock_guard lock(events_mutex);
          events.emplace_back(payload);
        });
      },
      [&](shell::App& app) {
        // Built with the plain image, the tooltip and the menu in order; Arabic until an
        // account is known.
        auto [ids, tooltip, image] = on_main([&] {
          auto* icon = app.tray().get("vy");
          return std::make_tuple(icon ? icon->item_ids() : std::vector<std::string>{},
                                 icon ? icon->tooltip() : std::string(),
                                 icon ? icon->image() : std::vector<std::uint8_t>{});
        });
        EXPECT_EQ(ids, (std::vector<std::string>{"open", "pause", "", "quit"}));
        EXPECT_EQ(tooltip, "Velko");
        EXPECT_EQ(image, bytes_of(tray_image(false)));
        EXPECT_EQ(labels_of(app), expected(true, false));

        // The unread mark swaps the image, once per change.
        auto changes = [&] { return on_main([&] { return app.tray().get("vy")->image_changes(); }); };
        unsigned before = changes();
        EXPECT_TRUE(t.invoke(app, "set_tray_unread", R"({"unread":true})").ok);
        EXPECT_TRUE(t.invoke(app, "set_tray_unread", R"({"unread":true})").ok);
        EXPECT_EQ(changes(), before + 1);
        EXPECT_EQ(on_main([&] { return app.tray().get("vy")->image(); }), bytes_of(tray_image(true)));
        EXPECT_TRUE(t.invoke(app, "set_tray_unread", R"({"unread":false})").ok);
        EXPECT_EQ(on_main([&] { return app.tray().get("vy")->image(); }), bytes_of(tray_image(false)));
        EXPECT_TRUE(t.invoke(app, "set_tray_unread", R"({"unread":true})").ok);

        // An English account relabels the menu.
        r.sink->arabic = false;
        refresh_tray_labels(app);
        EXPECT_EQ(labels_of(app), expected(false, false));

        // Pause for an hour, then resume; each saved, announced and relabelled.
        auto t0 = unix_now();
        EXPECT_TRUE(on_main([&] { return app.tray().get("vy")->activate_item("pause"); }));
        auto paused = r.sink->prefs().paused_until;
        ASSERT_TRUE(paused.has_value());
        EXPECT_GE(*paused, t0 + 3600);
        EXPECT_LE(*paused, unix_now() + 3600);
        EXPECT_EQ(labels_of(app), expected(false, true));
        EXPECT_EQ(slurp(t.app_dir() / "notifications.json"), notify_prefs_to_json(r.sink->prefs()));
        on_main([&] { app.tray().get("vy")->activate_item("pause"); });
        EXPECT_FALSE(r.sink->prefs().paused_until.has_value());
        EXPECT_EQ(labels_of(app), expected(false, false));
        {
          std::lock_guard lock(events_mutex);
          ASSERT_EQ(events.size(), 2u);
          EXPECT_EQ(json::parse(events[0]).at("paused_until"), json::value(*paused));
          EXPECT_EQ(json::parse(events[1]).at("paused_until"), json::value(nullptr));
        }

        // A pause that cannot be saved changes nothing and announces nothing.
        fs::create_directories(t.app_dir() / "notifications.json.tmp");
        on_main([&] { app.tray().get("vy")->activate_item("pause"); });
        EXPECT_FALSE(r.sink->prefs().paused_until.has_value());
        EXPECT_EQ(labels_of(app), expected(false, false));
        {
          std::lock_guard lock(events_mutex);
          EXPECT_EQ(events.size(), 2u);
        }
        fs::remove(t.app_dir() / "notifications.json.tmp");

        // set_notify_prefs with a pause in the future relabels the item.
        auto future = std::to_string(unix_now() + 600);
        EXPECT_TRUE(t.invoke(app, "set_notify_prefs", R"({"prefs":{"paused_until":)" + future + "}}").ok);
        EXPECT_EQ(labels_of(app), expected(false, true));

        // "open" and the icon's own activation bring the main window forward.
        EXPECT_FALSE(main_visible(app));
        on_main([&] { app.tray().get("vy")->activate_item("open"); });
        EXPECT_TRUE(main_visible(app));
        on_main([&] { app.window("main")->hide(); });
        on_main([&] { app.tray().get("vy")->activate(); });
        EXPECT_TRUE(main_visible(app));

        // With the tray on and a panel showing it, closing the main window hides it and
        // the program goes on.
        auto host = on_main([&] { return std::make_shared<FakeTrayHost>(t.bus_address()); });
        ASSERT_TRUE(wait_for_host(app, true));
        EXPECT_TRUE(close_prevented(app));
        EXPECT_FALSE(main_visible(app));
        on_main([&] { host.reset(); });

        // Quit ends the loop with status 0.
        on_main([&] { app.tray().get("vy")->activate_item("quit"); });
      });
  EXPECT_EQ(code, 0);
}

bool wait_for_labels(shell::App& app, const Labels& want) {
  return vy::testing::wait_until([&] { return labels_of(app) == want; });
}

// The auth-state emitter keeps the labels in the signed-in account's language; signing
// out leaves them as they were.
TEST(DesktopApp, TrayLabelsFollowTheAccountLanguage) {
  TestApp t;
  if (!t.ready()) GTEST_SKIP() << "no Xvfb or dbus-daemon";
  Registered r;
  murmelo::core::WatchSender<murmelo::core::AuthState> auth(murmelo::core::AuthState::signed_out());
  int code = t.run(
      {"vy-test"},
      [&](shell::App& app) {
        r = register_state(app, t.app_dir(), true);
        t.runtime().spawn(auth_state_emitter(&app, auth.subscribe(), r.sink), "auth_state_emitter");
      },
      [&](shell::App& app) {
        EXPECT_EQ(labels_of(app), expected(true, false));
        murmelo::core::Me me;
        me.username = "alice";
        me.locale = murmelo::core::Locale::en;
        auth.send(murmelo::core::AuthState::signed_in(me));
        EXPECT_TRUE(wait_for_labels(app, expected(false, false)));
        auth.send(murmelo::core::AuthState::signed_out(murmelo::core::SignOutReason::session_ended));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(labels_of(app), expected(false, false));
        me.locale = murmelo::core::Locale::ar;
        auth.send(murmelo::core::AuthState::must_change_password(me, true));
        EXPECT_TRUE(wait_for_labels(app, expected(true, false)));
        app.exit(0);
      });
  EXPECT_EQ(code, 0);
}

TEST(DesktopApp, GeneralPrefsSwitchTrayAndLoginItem) {
  TestApp t;
  if (!t.ready()) GTEST_SKIP() << "no Xvfb or dbus-daemon";
  fs::path autostart = t.home() / "config" / "autostart" / "Velko.desktop";
  int code = t.run(
      {"vy-test"}, [&](shell::App& app) { register_state(app, t.app_dir(), true); },
      [&](shell::App& app) {
        auto has_tray = [&] { return on_main([&] { return app.tray().get("vy") != nullptr; }); };
        ASSERT_TRUE(has_tray());
        auto prefs = [&] { return json::parse(t.invoke(app, "general_prefs").json); };
        EXPECT_EQ(prefs(), json::parse(R"({"open_at_login":false,"start_hidden":false,"tray":true,"tray_shown":false})"));

        // Tray off: the icon goes at once; the login item goes on; the file follows.
        auto r = t.invoke(app, "set_general_prefs",
                          R"({"prefs":{"open_at_login":true,"start_hidden":true,"tray":false}})");
        EXPECT_TRUE(r.ok) << r.json;
        EXPECT_FALSE(has_tray());
        EXPECT_TRUE(fs::exists(autostart));
        EXPECT_EQ(slurp(t.app_dir() / "general.json"), R"({"start_hidden":true,"tray":false})");
        EXPECT_EQ(prefs(), json::parse(R"({"open_at_login":true,"start_hidden":true,"tray":false,"tray_shown":false})"));

        // Closing the main window now goes ahead.
        EXPECT_FALSE(close_prevented(app));

        // Tray on again: built anew with the current unread mark.
        EXPECT_TRUE(t.invoke(app, "set_tray_unread", R"({"unread":true})").ok);
        EXPECT_TRUE(t.invoke(app, "set_general_prefs",
                             R"({"prefs":{"open_at_login":false,"start_hidden":false,"tray":true}})")
                        .ok);
        EXPECT_TRUE(has_tray());
        EXPECT_EQ(on_main([&] { return app.tray().get("vy")->image(); }), bytes_of(tray_image(true)));
        EXPECT_EQ(labels_of(app), expected(true, false));
        EXPECT_FALSE(fs::exists(autostart));

        // Refused arguments: nothing saved.
        auto missing = t.invoke(app, "set_general_prefs", R"({"prefs":{"tray":true,"start_hidden":false}})");
        EXPECT_FALSE(missing.ok);
        EXPECT_TRUE(json::parse(missing.json).is_string()) << missing.json;
        auto wrong = t.invoke(app, "set_general_prefs",
                              R"({"prefs":{"open_at_login":false,"start_hidden":"no","tray":true}})");
        EXPECT_FALSE(wrong.ok);
        EXPECT_EQ(slurp(t.app_dir() / "general.json"), R"({"start_hidden":false,"tray":true})");

        // A failed write: "client.save_failed", and the preferences in effect stay.
        fs::create_directories(t.app_dir() / "general.json.tmp");
        auto failed = t.invoke(app, "set_general_prefs",
                               R"({"prefs":{"open_at_login":false,"start_hidden":true,"tray":false}})");
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(json::parse(failed.json), json::parse(R"({"code":"client.save_failed","request_id":null})"));
        EXPECT_TRUE(has_tray());
        EXPECT_EQ(prefs(), json::parse(R"({"open_at_login":false,"start_hidden":false,"tray":true,"tray_shown":false})"));
        EXPECT_EQ(slurp(t.app_dir() / "general.json"), R"({"start_hidden":false,"tray":true})");

        // preview_sound plays nothing and answers null for any name.
        for (auto name : {"glass", "no such sound"}) {
          auto sound = t.invoke(app, "preview_sound", std::string(R"({"name":")") + name + "\"}");
          EXPECT_TRUE(sound.ok);
          EXPECT_EQ(sound.json, "null");
        }
        app.exit(0);
      });
  EXPECT_EQ(code, 0);
}

// The tray preference alone does not keep the program: without a panel that shows the
// icon, closing the window quits, as it does with the tray off.
TEST(DesktopApp, WithoutATrayHostClosingTheWindowQuits) {
  TestApp t;
  if (!t.ready()) GTEST_SKIP() << "no Xvfb or dbus-daemon";
  int code = t.run(
      {"vy-test"}, [&](shell::App& app) { register_state(app, t.app_dir(), true); },
      [&](shell::App& app) {
        // The settings page is told, so that its note says what a close will do.
        auto shown = [&] { return json::parse(t.invoke(app, "general_prefs").json).as_object().at("tray_shown"); };
        ASSERT_TRUE(on_main([&] { return app.tray().get("vy") != nullptr; }));
        EXPECT_TRUE(wait_for_host(app, false));
        EXPECT_FALSE(close_prevented(app));
        EXPECT_EQ(shown(), json::value(false));

        // A panel comes: closing hides; it goes: closing quits again.
        auto host = on_main([&] { return std::make_shared<FakeTrayHost>(t.bus_address()); });
        ASSERT_TRUE(wait_for_host(app, true));
        EXPECT_TRUE(close_prevented(app));
        EXPECT_EQ(shown(), json::value(true));
        on_main([&] { host.reset(); });
        ASSERT_TRUE(wait_for_host(app, false));
        EXPECT_FALSE(close_prevented(app));
        EXPECT_EQ(shown(), json::value(false));
        app.exit(0);
      });
  EXPECT_EQ(code, 0);
}

// Two saves at once (the tray's pause and a settings change) each start from the
// other's result: both changes are kept, in memory and in the file.
TEST(DesktopApp, ConcurrentPreferenceSavesKeepBothChanges) {
  TestApp t;
  if (!t.ready()) GTEST_SKIP() << "no Xvfb or dbus-daemon";
  Registered r;
  int code = t.run(
      {"vy-test"}, [&](shell::App& app) { r = register_state(app, t.app_dir(), true); },
      [&](shell::App& app) {
        for (int round = 0; round < 20; ++round) {
          std::thread tray([&] { on_main([&] { app.tray().get("vy")->activate_item("pause"); }); });
          std::thread page([&] {
            (void)r.sink->update_prefs([&](NotifyPrefs p) {
              p.sound = round % 2 == 0;
              return p;
            });
          });
          tray.join();
          page.join();
          auto now = r.sink->prefs();
          EXPECT_EQ(now.sound, round % 2 == 0);
          EXPECT_EQ(now.paused_until.has_value(), round % 2 == 0) << round;
          EXPECT_EQ(slurp(t.app_dir() / "notifications.json"), notify_prefs_to_json(now));
        }
        EXPECT_FALSE(fs::exists(t.app_dir() / "notifications.json.tmp"));

        // The general preferences: two whole records at once leave the file and the
        // Shell agreeing on one of them, never a mix.
        std::thread a([&] {
          t.invoke(app, "set_general_prefs", R"({"prefs":{"open_at_login":false,"start_hidden":true,"tray":true}})");
        });
        std::thread b([&] {
          t.invoke(app, "set_general_prefs", R"({"prefs":{"open_at_login":false,"start_hidden":false,"tray":true}})");
        });
        a.join();
        b.join();
        bool hidden;
        {
          std::lock_guard lock(r.shell->prefs_mutex);
          hidden = r.shell->start_hidden;
        }
        EXPECT_EQ(slurp(t.app_dir() / "general.json"),
                  std::string(R"({"start_hidden":)") + (hidden ? "true" : "false") + R"(,"tray":true})");
        app.exit(0);
      });
  EXPECT_EQ(code, 0);
}

TEST(DesktopApp, ContactLinksFromStartAndSecondLaunch) {
  TestApp t;
  if (!t.ready()) GTEST_SKIP() << "no Xvfb or dbus-daemon";
  std::atomic<int> link_events{0};
  int code = t.run(
      {"vy-test", "velko://u/Alice"},
      [&](shell::App& app) {
        register_state(app, t.app_dir(), false);
        app.listen("vy://link", [&](std::string_view) { ++link_events; });
        listen_for_contact_links(app, reveal_main_window);
      },
      [&](shell::App& app) {
        // The start-up link waits for the page and brought the window forward.
        EXPECT_EQ(link_events.load(), 1);
        EXPECT_TRUE(main_visible(app));
        EXPECT_EQ(t.invoke(app, "links_take").json, R"("alice")");
        EXPECT_EQ(t.invoke(app, "links_take").json, "null");
        on_main([&] { app.window("main")->hide(); });

        // Two forwarded links before the page takes one: the second wins.
        on_main([&] { app.deep_link()->on_forwarded(app, {"vy-test", "velko://u/bob"}); });
        on_main([&] { app.deep_link()->on_forwarded(app, {"vy-test", "velko://u/carol/"}); });
        EXPECT_EQ(link_events.load(), 3);
        EXPECT_TRUE(main_visible(app));
        EXPECT_EQ(t.invoke(app, "links_take").json, R"("carol")");

        // Refused links, a payload that is not a list and a list with a non-URL: nothing.
        on_main([&] { app.deep_link()->on_forwarded(app, {"vy-test", "velko://x/dave"}); });
        on_main([&] { app.emit("deep-link://new-url", R"({"url":"velko://u/erin"})"); });
        on_main([&] { app.emit("deep-link://new-url", R"(["velko://u/frank", 7])"); });
        EXPECT_EQ(link_events.load(), 3);
        EXPECT_EQ(t.invoke(app, "links_take").json, "null");
        // In one delivery the last acceptable link wins, a refused one after it aside.
        on_main([&] { app.emit("deep-link://new-url", R"(["velko://u/gina", "velko://u/hal", "velko://u/a/b"])"); });
        EXPECT_EQ(t.invoke(app, "links_take").json, R"("hal")");
        app.exit(0);
      });
  EXPECT_EQ(code, 0);
}

// The page's argument text is outside input: a value tree past the program's cap of
// 1 MiB is refused before any command runs, and one within it still runs.
TEST(DesktopApp, ArgumentsPastTheValueCapAreRefused) {
  TestApp t;
  if (!t.ready()) GTEST_SKIP() << "no Xvfb or dbus-daemon";
  int code = t.run(
      {"vy-test"}, [&](shell::App& app) { register_state(app, t.app_dir(), false); },
      [&](shell::App& app) {
        const std::string big = R"({"pad":")" + std::string(std::size_t{2} << 20, 'x') + R"("})";
        auto refused = t.invoke(app, "links_take", big);
        EXPECT_FALSE(refused.ok);
        EXPECT_NE(refused.json.find("too large"), std::string::npos) << refused.json.substr(0, 200);
        auto within = t.invoke(app, "links_take", R"({"pad":")" + std::string(1000, 'x') + R"("})");
        EXPECT_TRUE(within.ok) << within.json;
        app.exit(0);
      });
  EXPECT_EQ(code, 0);
}

// A click on one of the program's notifications opens its chat (and thread) in the
// main window; other actions and forgotten notifications do nothing.
TEST(DesktopApp, NotificationClickOpensItsChat) {
  TestApp t;
  if (!t.ready()) GTEST_SKIP() << "no Xvfb or dbus-daemon";
  Registered r;
  std::vector<std::string> opened;
  std::mutex opened_mutex;
  int code = t.run(
      {"vy-test"},
      [&](shell::App& app) {
        r = register_state(app, t.app_dir(), false);
        app.listen("vy://open-chat", [&](std::string_view payload) {
          std::lock_guard lock(opened_mutex);
          opened.emplace_back(payload);
        });
      },
      [&](shell::App& app) {
        namespace ev = murmelo::core::events;
        auto chat = *ev::Uuid::parse("0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f");
        auto root = *ev::Uuid::parse("1c9f4d2f-8e3b-4f6c-8d7e-2b3c4d5e6f70");
        auto plain = r.sink->remember_notification({chat, std::nullopt});
        auto reply = r.sink->remember_notification({chat, root});
        auto click = [&](std::string_view action, std::optional<std::uint32_t> id) {
          on_main([&] { open_chat_from_notification(app, action, id); });
        };
        click("button", reply);
        click("tap", std::nullopt);
        click("tap", 999);
        EXPECT_FALSE(main_visible(app));
        click("tap", reply);
        EXPECT_TRUE(main_visible(app));
        click("tap", plain);
        std::lock_guard lock(opened_mutex);
        ASSERT_EQ(opened.size(), 2u);
        EXPECT_EQ(json::parse(opened[0]), json::parse(R"({"conversation_id":"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f",
                                                        "thread_root_id":"1c9f4d2f-8e3b-4f6c-8d7e-2b3c4d5e6f70"})"));
        EXPECT_EQ(json::parse(opened[1]),
                  json::parse(R"({"conversation_id":"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f","thread_root_id":null})"));
        app.exit(0);
      });
  EXPECT_EQ(code, 0);
}

TEST(DesktopApp, ClipboardText) {
  TestApp t;
  if (!t.ready()) GTEST_SKIP() << "no Xvfb or dbus-daemon";
  int code = t.run(
      {"vy-test"}, [&](shell::App&) {},
      [&](shell::App& app) {
        auto clipboard = [] { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); };
        struct Case {
          const char* name;
          std::function<void()> set;
          std::string answer;
        };
        std::string text = "two\nlines \xF0\x9F\x98\x80 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";
        std::vector<Case> cases = {
            {"text", [&] { gtk_clipboard_set_text(clipboard(), text.c_str(), -1); }, json::serialize(json::string(text))},
            {"empty text", [&] { gtk_clipboard_set_text(clipboard(), "", 0); }, R"("")"},
            {"image only",
             [&] {
               GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4);
               gdk_pixbuf_fill(pixbuf, 0xff0000ff);
               gtk_clipboard_set_image(clipboard(), pixbuf);
               g_object_unref(pixbuf);
             },
             "null"},
            {"nothing", [&] { gtk_clipboard_clear(clipboard()); }, "null"},
        };
        for (const auto& c : cases) {
          on_main(c.set);
          auto r = t.invoke(app, "clipboard_text");
          EXPECT_TRUE(r.ok) << c.name;
          EXPECT_EQ(r.json, c.answer) << c.name;
        }
        app.exit(0);
      });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vy::desktop
