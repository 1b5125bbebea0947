// The small files and records of start-up: notifications.json, general.json,
// server.json, the device name, the error reply, argument checks and the log filter.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <fstream>

#include "session/auth_state.h"
#include "program/build_core.h"
#include "lib/catalogue.h"
#include "lib/command_error.h"
#include "lib/dispatcher.h"
#include "prefs/prefs.h"
#include "program/startup.h"
#include "support/temp_dir.h"

namespace vy::desktop {
namespace {

void write_file(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(NotifyPrefsFile, Reads) {
  NotifyPrefs defaults;
  NotifyPrefs sound_off;
  sound_off.sound = false;
  NotifyPrefs by_position;
  by_position.desktop = false;
  by_position.mode = NotifyMode::nothing;
  NotifyPrefs paused;
  paused.paused_until = -5;
  paused.show = NotifyShow::message;
  struct Case {
    std::string_view text;
    std::optional<NotifyPrefs> want;
  };
  const Case cases[] = {
      {R"({"sound": false})", sound_off},
      {R"([false, "nothing"])", by_position},
      {R"({"paused_until": -5, "show": "message", "other": [1, {"x": 2}]})", paused},
      {R"({"paused_until": null})", defaults},
      {R"({})", defaults},
      {R"({"sound": false, "sound": true})", std::nullopt},
      {R"({"quiet_from": 70000})", std::nullopt},
      {R"({"quiet_from": -1})", std::nullopt},
      {R"({"quiet_to": 1.5})", std::nullopt},
      {R"({"mode": "some"})", std::nullopt},
      {R"({"desktop": "yes"})", std::nullopt},
      {R"({"paused_until": 9223372036854775808})", std::nullopt},
      {R"([true, "all", true, "nothing", null, false, 1320, 480, 1])", std::nullopt},
      {R"({} x)", std::nullopt},
      {R"(null)", std::nullopt},
      {R"("all")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_notify_prefs(c.text), c.want) << c.text;
}

TEST(NotifyPrefsFile, MissingOrUnusableFileGivesDefaultsAndJsonKeepsOrder) {
  vy::testing::TempDir dir;
  EXPECT_EQ(read_notify_prefs(dir / "notifications.json"), NotifyPrefs{});
  write_file(dir / "notifications.json", R"({"quiet_from": 70000, "sound": false})");
  EXPECT_EQ(read_notify_prefs(dir / "notifications.json"), NotifyPrefs{});
  NotifyPrefs p;
  p.paused_until = 1700000000;
  EXPECT_EQ(notify_prefs_to_json(p),
            R"({"desktop":true,"mode":"all","sound":true,"show":"nothing","paused_until":1700000000,)"
            R"("quiet":false,"quiet_from":1320,"quiet_to":480})");
  EXPECT_EQ(parse_notify_prefs(notify_prefs_to_json(p)), p);
}

TEST(GeneralPrefsFile, ReadsAndWrites) {
  struct Case {
    std::string_view text;
    std::optional<GeneralPrefs> want;
  };
  const Case cases[] = {
      {R"({"tray": false})", GeneralPrefs{false, false}},
      {R"({"start_hidden": true, "open_at_login": false})", GeneralPrefs{true, true}},
      {R"([true])", GeneralPrefs{true, true}},
      {R"([true, false, true])", std::nullopt},
      {R"({"tray": true, "tray": true})", std::nullopt},
      {R"({"tray": "no"})", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_general_prefs(c.text), c.want) << c.text;

  vy::testing::TempDir dir;
  auto path = dir / "nested" / "general.json";
  ASSERT_TRUE(save_general_prefs(GeneralPrefs{}, path));
  EXPECT_EQ(read_small_file(path), R"({"start_hidden":false,"tray":true})");
  EXPECT_FALSE(std::filesystem::exists(dir / "nested" / "general.json.tmp"));
}

TEST(DeviceName, FromHostName) {
  std::string seventy(70, 'a');
  std::string astral;
  for (int i = 0; i < 70; ++i) astral += "\xF0\x9F\x98\x80";  // U+1F600
  std::string astral64;
  for (int i = 0; i < 64; ++i) astral64 += "\xF0\x9F\x98\x80";
  const std::pair<std::string, std::string> cases[] = {
      {"build-box", "build-box"},
      {"", "Desktop"},
      {"  \t ", "Desktop"},
      {"\x01\x02\x7F", "Desktop"},
      {"  host\x01name  ", "hostname"},
      {seventy, std::string(64, 'a')},
      {astral, astral64},
      {std::string(63, 'a') + " bc", std::string(63, 'a') + " "},
      {"bad\xFF", "Desktop"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(device_name_from(in), out) << in;
}

TEST(ServerJson, AddressFromTheFileOrTheDefault) {
  vy::testing::TempDir dir;
  auto base = [&] { return load_api_base(dir.path(), "https://api.vy.example/"); };
  ASSERT_TRUE(base());
  EXPECT_EQ(base()->buffer(), "https://api.vy.example/");
  struct Case {
    std::string_view text;
    std::optional<std::string> url;  // nullopt: failed with `message`
    std::string message;
  };
  const Case cases[] = {
      {R"({"server_url": "https://127.0.0.1:8443/"})", "https://127.0.0.1:8443/", ""},
      {R"(["https://chat.example/"])", "https://chat.example/", ""},
      {R"({"server_url": "https://a.example/", "x": 1})", "https://a.example/", ""},
      {R"({"server_url": "http://chat.example/"})", std::nullopt, "server address must use https"},
      {R"({"server_url": "https://a.example/", "server_url": "https://b.example/"})", std::nullopt,
       "server.json is not valid"},
      {R"({"server_url": 5})", std::nullopt, "server.json is not valid"},
      {R"({})", std::nullopt, "server.json is not valid"},
      {R"({"server_url": "https://a.example/"} [])", std::nullopt, "server.json is not valid"},
  };
  for (const auto& c : cases) {
    write_file(dir / "server.json", c.text);
    auto r = base();
    if (c.url) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(r->buffer(), *c.url) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(murmelo::core::client_error_code(r.error()), "client.config");
      const auto* config = std::get_if<murmelo::core::ClientError::Config>(&r.error().value());
      ASSERT_NE(config, nullptr);
      EXPECT_EQ(config->message, c.message) << c.text;
    }
  }
}

TEST(CommandErrorReply, Json) {
  EXPECT_EQ(command_error_to_json({"network.timeout", std::nullopt}), R"({"code":"network.timeout","request_id":null})");
  EXPECT_EQ(command_error_to_json({"auth.session_revoked", "req-7"}),
            R"({"code":"auth.session_revoked","request_id":"req-7"})");
  EXPECT_EQ(command_error_to_json({"x.y", ""}), R"({"code":"x.y","request_id":""})");
  using murmelo::core::ClientError;
  struct Case {
    ClientError error;
    std::string json;
  };
  const Case cases[] = {
      {ClientError::server("auth.session_revoked", "r-1", 401), R"({"code":"auth.session_revoked","request_id":"r-1"})"},
      {ClientError::server("message.not_found", std::nullopt, 404), R"({"code":"message.not_found","request_id":null})"},
      {ClientError::server("x.y", "", 500), R"({"code":"x.y","request_id":""})"},
      {ClientError::timeout(), R"({"code":"network.timeout","request_id":null})"},
      {ClientError::config("secret detail"), R"({"code":"client.config","request_id":null})"},
      {ClientError::code("message.too_long"), R"({"code":"message.too_long","request_id":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_error_to_json(command_error_from_ref(c.error)), c.json);
    EXPECT_EQ(command_error_to_json(command_error_from(c.error)), c.json);
  }
  EXPECT_EQ(murmelo::core::write_auth_state_json({}), R"({"kind":"signed_out","reason":null})");
}

TEST(Arguments, CheckedAgainstTheirTypes) {
  struct Case {
    std::string_view type;
    std::string_view args;  // the argument "a"
    bool ok;
  };
  const Case cases[] = {
      {"bool", R"({"a": true})", true},
      {"bool", R"({"a": "true"})", false},
      {"bool", R"({})", false},
      {"bool", R"({"a": null})", false},
      {"string", R"({"a": ""})", true},
      {"string", R"({"a": 1})", false},
      {"string?", R"({})", true},
      {"string?", R"({"a": null})", true},
      {"string?", R"({"a": 2})", false},
      {"uuid", R"({"a": "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f"})", true},
      {"uuid", R"({"a": "0b8f3c1e7d2a4e5b9c6d1a2b3c4d5e6f"})", true},
      {"uuid", R"({"a": "{0B8F3C1E-7D2A-4E5B-9C6D-1A2B3C4D5E6F}"})", true},
      {"uuid", R"({"a": "urn:uuid:0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f"})", true},
      {"uuid", R"({"a": "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6"})", false},
      {"uuid", R"({"a": "0b8f3c1e7d2a4e5b9c6d1a2b3c4d5e6g"})", false},
      {"uuid[]", R"({"a": []})", true},
      {"uuid[]", R"({"a": ["0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f", 1]})", false},
      {"int", R"({"a": -3})", true},
      {"int", R"({"a": 1.5})", false},
      {"json", R"({"a": {"any": [1]}})", true},
      {"json", R"({})", true},
      {"SendOptions", R"({"a": {}})", true},
      {"SendOptions", R"({"a": []})", false},
  };
  for (const auto& c : cases) {
    auto args = boost::json::parse(c.args).as_object();
    EXPECT_EQ(!check_argument(args, ArgEntry{"a", c.type}), c.ok) << c.type << " " << c.args;
  }
}

TEST(CommandBodies, OnlyForCatalogueNames) {
  CommandBodies bodies;
  auto none = [](CommandCall&) -> CommandResult { return std::string("null"); };
  EXPECT_THROW(bodies.add("app_infoo", none), std::logic_error);
  EXPECT_THROW(bodies.add_task("app_info", [](CommandCall) -> murmelo::core::Task<CommandResult> {
                 co_return std::string("null");
               }),
               std::logic_error);
  bodies.add("app_info", none);
  EXPECT_TRUE(bodies.has("app_info"));
  EXPECT_FALSE(bodies.has("chat_send"));
}

// The filter `run` installs for VY_LOG and NO_COLOR.
TEST(StartupLogging, FilterAndColourFromEnvironment) {
  using murmelo::core::logging::Level;
  using Env = std::optional<std::string_view>;
  struct Case {
    Env vy_log;
    std::string_view target;
    Level level;
    bool passes;
  };
  const Case cases[] = {
      {std::nullopt, "vy_desktop::shell", Level::info, true},
      {std::nullopt, "murmelo_core::session", Level::debug, false},
      {"", "vy_desktop::shell", Level::error, false},
      {"murmelo_core::session=debug", "murmelo_core::session", Level::debug, true},
      {"murmelo_core::session=debug", "vy_desktop::shell", Level::error, false},
      {"info,murmelo_core::session=loud", "murmelo_core::session", Level::debug, false},
      {"info,murmelo_core::session=loud", "vy_desktop::shell", Level::info, true},
      {"warn,,vy_desktop::shell=debug,", "vy_desktop::shell", Level::debug, true},
      {"warn,,vy_desktop::shell=debug,", "murmelo_core::device", Level::info, false},
      {"warn,,vy_desktop::shell=debug,", "murmelo_core::device", Level::warn, true},
  };
  for (const auto& c : cases) {
    auto s = log_settings_from_env(c.vy_log, std::nullopt);
    EXPECT_EQ(s.filter.enabled(c.target, c.level), c.passes)
        << (c.vy_log ? *c.vy_log : "<unset>") << " " << c.target;
  }
  EXPECT_TRUE(log_settings_from_env(std::nullopt, std::nullopt).colour);
  EXPECT_TRUE(log_settings_from_env(std::nullopt, "").colour);
  EXPECT_FALSE(log_settings_from_env(std::nullopt, "1").colour);
}

TEST(Permissions, OnlyMicrophoneAndCamera) {
  using shell::PermissionKind;
  for (auto k : {PermissionKind::microphone, PermissionKind::camera}) EXPECT_TRUE(answer_permission_request(k));
  for (auto k : {PermissionKind::geolocation, PermissionKind::notifications, PermissionKind::clipboard_read,
                 PermissionKind::pointer_lock, PermissionKind::media_key_system, PermissionKind::device_info,
                 PermissionKind::other})
    EXPECT_FALSE(answer_permission_request(k));
}

}  // namespace
}  // namespace vy::desktop
