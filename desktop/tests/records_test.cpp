// The small files and records of start-up: notifications.json, general.json,
// server.json, the device name, the error reply, argument checks and the log filter.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>

#include "session/auth_state.h"
#include "prefs/server_file.h"
#include "bridge/argument_keys.h"
#include "bridge/body.h"
#include "bridge/catalogue.h"
#include "bridge/command_error.h"
#include "bridge/dispatcher.h"
#include "commands/program/commands.h"
#include "prefs/prefs.h"
#include "program/startup.h"
#include "support/temp_dir.h"

namespace vy::desktop {
namespace {

// The stream is a temporary, so it is flushed and closed at the end of the statement and the text
// is on disk before the caller reads it back. An existing file is truncated, which lets a test
// write case after case to one path; binary mode keeps the bytes as given.
void write_file(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The parser takes the record as an object by key or as an array by position, and answers with a
// whole record or with nullopt, never with the good half of a bad one. The expected records start
// from the defaults, so each accepted row also checks that fields absent from the text keep their
// default values.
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
  // By position, `[false, "nothing"]` fills desktop and then mode, and the other fields stay at
  // their defaults. The record has eight fields, so the row with a ninth value is refused. A null
  // paused_until counts as absent, -5 is kept as it is, and 9223372036854775808 is one more than a
  // signed 64-bit number holds. An unknown key is skipped whatever its value, while a known key
  // given twice refuses the text.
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

// One bad field costs the whole file: with quiet_from at 70000 the valid `"sound": false` beside
// it is dropped too, and the caller gets plain defaults, just as for a file that does not exist.
TEST(NotifyPrefsFile, MissingOrUnusableFileGivesDefaultsAndJsonKeepsOrder) {
  vy::testing::TempDir dir;
  EXPECT_EQ(read_notify_prefs(dir / "notifications.json"), NotifyPrefs{});
  write_file(dir / "notifications.json", R"({"quiet_from": 70000, "sound": false})");
  EXPECT_EQ(read_notify_prefs(dir / "notifications.json"), NotifyPrefs{});
  NotifyPrefs p;
  p.paused_until = 1700000000;
  // The text is compared byte for byte, so the order of the keys is part of the check. It is the
  // same order in which the array form is read; moving a field would change the meaning of files
  // written by position.
  EXPECT_EQ(notify_prefs_to_json(p),
            R"({"desktop":true,"mode":"all","sound":true,"show":"nothing","paused_until":1700000000,)"
            R"("quiet":false,"quiet_from":1320,"quiet_to":480})");
  // What is written must be readable by the same parser with nothing lost, here with paused_until
  // set to a value other than its default.
  EXPECT_EQ(parse_notify_prefs(notify_prefs_to_json(p)), p);
}

TEST(GeneralPrefsFile, ReadsAndWrites) {
  struct Case {
    std::string_view text;
    std::optional<GeneralPrefs> want;
  };
  // `[true]` sets start_hidden, the first field by position, and leaves tray at its default of
  // true. The file's record has two fields, so a third value is refused, while an open_at_login
  // key is skipped like any unknown one. The set_general_prefs command is stricter: it demands
  // open_at_login and takes no array.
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
  // The folder "nested" does not exist yet, so saving has to create it. Afterwards no
  // general.json.tmp may be left beside the saved file.
  auto path = dir / "nested" / "general.json";
  ASSERT_TRUE(save_general_prefs(GeneralPrefs{}, path));
  EXPECT_EQ(read_small_file(path), R"({"start_hidden":false,"tray":true})");
  EXPECT_FALSE(std::filesystem::exists(dir / "nested" / "general.json.tmp"));
}

// The name is trimmed, stripped of control characters and cut to 64 characters; when nothing
// usable is left it becomes "Desktop".
TEST(DeviceName, FromHostName) {
  std::string seventy(70, 'a');
  std::string astral;
  // Each of these characters takes four bytes in UTF-8, so the input is 280 bytes and the expected
  // name 256. A limit counted in bytes would keep only 16 of them, or cut one in the middle.
  for (int i = 0; i < 70; ++i) astral += "\xF0\x9F\x98\x80";  // U+1F600
  std::string astral64;
  for (int i = 0; i < 64; ++i) astral64 += "\xF0\x9F\x98\x80";
  // The row of 63 letters and " bc" fixes the order of the steps: trimming comes before the cut,
  // so the space that lands in the 64th place stays. A control character inside a name is removed
  // and its neighbours join, as in "hostname". Bytes that are not valid UTF-8 give up the whole
  // name rather than the bad byte alone.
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
  // Each call loads the address anew from the folder, so the same lambda serves before server.json
  // exists, when the given default is used, and after each rewrite of the file below.
  auto base = [&] { return load_api_base(dir.path(), "https://api.vy.example/"); };
  ASSERT_TRUE(base());
  EXPECT_EQ(base()->buffer(), "https://api.vy.example/");
  struct Case {
    std::string_view text;
    std::optional<std::string> url;  // nullopt: failed with `message`
    std::string message;
  };
  // Once the file exists it has to name an address: unlike the preference files, `{}` is an error
  // and does not fall back to the default. An address without https has a message of its own; a
  // repeated key, a wrong type or text after the value all give "server.json is not valid".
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
      // The message is held only by the Config alternative of the error, so the pointer is checked
      // before it is read.
      const auto* config = std::get_if<murmelo::core::ClientError::Config>(&r.error().value());
      ASSERT_NE(config, nullptr);
      EXPECT_EQ(config->message, c.message) << c.text;
    }
  }
}

// A request id that is absent is written as null and an empty one as "", so the page can tell the
// two apart.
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
  // Only the code and the request id reach the page. The HTTP status is left out, and so is the
  // text of a config error: "secret detail" must not appear in the reply.
  const Case cases[] = {
      {ClientError::server("auth.session_revoked", "r-1", 401), R"({"code":"auth.session_revoked","request_id":"r-1"})"},
      {ClientError::server("message.not_found", std::nullopt, 404), R"({"code":"message.not_found","request_id":null})"},
      {ClientError::server("x.y", "", 500), R"({"code":"x.y","request_id":""})"},
      {ClientError::timeout(), R"({"code":"network.timeout","request_id":null})"},
      {ClientError::config("secret detail"), R"({"code":"client.config","request_id":null})"},
      {ClientError::code("message.too_long"), R"({"code":"message.too_long","request_id":null})"},
  };
  // Both conversions have to give the same JSON for the same error, so a kind of error added to
  // one needs adding to the other.
  for (const auto& c : cases) {
    EXPECT_EQ(command_error_to_json(command_error_from_ref(c.error)), c.json);
    EXPECT_EQ(command_error_to_json(command_error_from(c.error)), c.json);
  }
  EXPECT_EQ(murmelo::core::write_auth_state_json({}), R"({"kind":"signed_out","reason":null})");
}

// A secret answer (the recovery words) reaches the page as the JSON string of its text,
// in a reply marked to be wiped when it goes.
TEST(SecretReply, IsTheTextAsAJsonStringMarkedSecret) {
  // The texts include an empty one, characters JSON must escape and letters outside ASCII. The
  // reply is parsed before it is compared, so any valid way of escaping passes.
  const std::string texts[] = {"abandon ability able about above absent", "", "quote \" back \\ tab \t nul", "\xc3\xa9t\xc3\xa9"};
  for (const auto& text : texts) {
    shell::Reply sent;
    shell::Responder responder([&](shell::Reply r) { sent = std::move(r); });
    detail::answer(responder, Answer<murmelo::core::SecretText>(murmelo::core::SecretText(std::string_view(text))));
    EXPECT_TRUE(sent.ok);
    EXPECT_TRUE(sent.secret) << text;
    EXPECT_EQ(boost::json::parse(sent.json).as_string(), text);
  }
}

// The generated reader of each command's arguments, through the registered runner: a
// refusal is the shell's plain text naming the key, as for every argument, before the
// body is reached.
TEST(Arguments, RefusedByTheGeneratedReader) {
  // One set of runners serves all the rows, while each row gets a call, a reply and, if needed, an
  // io_context of its own.
  auto bodies = make_command_bodies();
  const std::string u = "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f";
  auto answer = [&](std::string_view name, const std::string& args) {
    // An ASSERT cannot be used in a lambda that returns a value, so an unknown name is reported by
    // EXPECT and the lambda leaves before the null entry is used.
    const CommandEntry* entry = find_command(name);
    EXPECT_NE(entry, nullptr) << name;
    if (!entry) return shell::Reply{};
    // Commands whose names do not begin with "sticker" keep an unset core, so their rows must be
    // answered before a core is needed.
    CommandCall call;
    call.entry = entry;
    call.args = boost::json::parse(args);
    // The sticker commands meet a core that failed to start, on their way to the body.
    if (name.starts_with("sticker"))
      call.core = std::make_shared<Core>(Core{murmelo::core::ClientError::config("no core here")});
    // The reply starts as a success with a text no row expects, so a command that never answers
    // fails both checks in the loop below.
    shell::Reply reply{true, "<no answer>"};
    shell::Responder responder([&](shell::Reply r) { reply = std::move(r); });
    // A command is registered either as a synchronous runner or as a task, and an empty sync
    // runner means the second. io.run() returns when the coroutine has no work left, so the reply
    // is filled in before it is returned.
    if (auto sync = bodies->sync(name)) {
      sync(call, responder);
    } else {
      boost::asio::io_context io;
      boost::asio::co_spawn(io, bodies->task(name)(std::move(call), std::move(responder)), boost::asio::detached);
      io.run();
    }
    return reply;
  };
  // A refusal is a bare JSON string, while an error from a command is an object with a code. The
  // wording comes from the shell's own function, so the rows hold only the key and the reason.
  auto refused = [](std::string_view command, std::string_view key, std::string_view why) {
    return boost::json::serialize(boost::json::value(shell::invalid_argument_text(key, command, why)));
  };
  // Read, then answered with the core's start-up error on the way to the body.
  const std::string reached = R"({"code":"client.config","request_id":null})";
  struct Case {
    std::string_view command;
    std::string args;
    std::string reply;  // the rejection's JSON
  };
  // A UUID may also be written in braces, in capitals or after "urn:uuid:", but the one whose last
  // group has 11 digits instead of 12 is refused. A bad element in a list is reported under the
  // list's key, and a field missing inside a record under the record's key. A missing argument and
  // a null one have different texts.
  const Case cases[] = {
      {"set_tray_unread", R"({"unread": "yes"})", refused("set_tray_unread", "unread", "expected a boolean")},
      {"set_tray_unread", R"({})", refused("set_tray_unread", "unread", "missing")},
      {"set_tray_unread", R"({"unread": null})", refused("set_tray_unread", "unread", "must not be null")},
      {"sticker_pack_delete", R"({"id": 7})", refused("sticker_pack_delete", "id", "expected a UUID")},
      {"sticker_pack_delete", R"({"id": "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6"})",
       refused("sticker_pack_delete", "id", "expected a UUID")},
      {"sticker_pack_delete", R"({"id": "{0B8F3C1E-7D2A-4E5B-9C6D-1A2B3C4D5E6F}"})", reached},
      {"sticker_pack_delete", R"({"id": "urn:uuid:)" + u + R"("})", reached},
      {"chat_delete_many", R"({"conversationId": ")" + u + R"(", "ids": [")" + u + R"(", 1]})",
       refused("chat_delete_many", "ids", "expected a UUID")},
      {"chat_delete_many", R"({"conversationId": ")" + u + R"(", "ids": {}})",
       refused("chat_delete_many", "ids", "expected a list")},
      {"stickers_reorder", R"({"ids": []})", reached},
      {"chat_mark_read", R"({"conversationId": ")" + u + R"(", "seq": 1.5})",
       refused("chat_mark_read", "seq", "expected a whole number")},
      {"chat_send_sticker", R"({"conversationId": ")" + u + R"(", "clientMsgId": ")" + u + R"(", "stickerId": ")" + u + R"(", "options": []})",
       refused("chat_send_sticker", "options", "expected an object")},
      {"sticker_delete", R"({"id": ")" + u + R"("})", reached},
      {"sticker_pack_create", R"({"title": "Cats", "visibility": "public"})",
       refused("sticker_pack_create", "visibility", "expected `private`, `shared`")},
      {"sticker_pack_create", R"({"title": "Cats"})", refused("sticker_pack_create", "visibility", "missing")},
      {"sticker_set_emoji", R"({"id": ")" + u + R"(", "emoji": null})",
       refused("sticker_set_emoji", "emoji", "must not be null")},
      {"sticker_packs_browse", R"({"query": 5})", refused("sticker_packs_browse", "query", "expected a string")},
      {"update_check", R"({"required": 5})", refused("update_check", "required", "expected a string")},
      {"auth_sign_out", R"({"erase": "yes"})", refused("auth_sign_out", "erase", "expected a boolean")},
      {"set_locale", R"({})", refused("set_locale", "locale", "missing")},
      {"set_locale", R"({"locale": "fr"})", refused("set_locale", "locale", "expected `ar`, `en`")},
      {"set_general_prefs", R"({"prefs": {"tray": true, "start_hidden": false}})",
       refused("set_general_prefs", "prefs", "missing field `open_at_login`")},
      {"set_general_prefs", R"({"prefs": [true, false, true]})",
       refused("set_general_prefs", "prefs", "expected an object")},
      {"call_window_start", R"({"conversationId": ")" + u + R"(", "video": true, "group": "no"})",
       refused("call_window_start", "group", "expected a boolean")},
      // Read, then refused for want of a window shell to open the call window in.
      {"call_window_start", R"({"conversationId": ")" + u + R"(", "video": true})",
       R"({"code":"client.wrong_state","request_id":null})"},
  };
  // Rows whose arguments are accepted also end in a rejection, so `ok` is false throughout, and
  // only the text tells a refusal by the reader from an error met later.
  for (const auto& c : cases) {
    auto reply = answer(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
    EXPECT_EQ(reply.json, c.reply) << c.command << " " << c.args;
  }
}

// A key given twice in the arguments, at the top or inside a record or a JSON value
// (send options, a moderation update, a settings change), is refused before any
// reader keeps one of the two.
TEST(Arguments, AKeyGivenTwiceIsRefusedAtAnyDepth) {
  using Twice = std::optional<std::pair<std::string, std::string>>;
  // The pair holds the top-level argument and a message naming the repeated key, which may lie
  // deeper: for two "seconds" inside slow_mode the argument is "update". Each object is a scope of
  // its own, so "silent" in two sibling records, or a "c" inside a "c", is no repeat. Text that is
  // not an object, or does not parse, gives nullopt and is not reported here.
  const std::pair<std::string, Twice> cases[] = {
      {R"({"conversationId": "a", "conversationId": "b"})", Twice{{"conversationId", "duplicate field `conversationId`"}}},
      {R"({"id": "x", "options": {"silent": true, "silent": false}})", Twice{{"options", "duplicate field `silent`"}}},
      {R"({"update": {"slow_mode": {"seconds": 5, "seconds": 0}}})", Twice{{"update", "duplicate field `seconds`"}}},
      {R"({"change": [{"a": 1}, {"b": 2, "b": 3}]})", Twice{{"change", "duplicate field `b`"}}},
      // Equal after unescaping.
      {R"({"change": {"mute": 1, "\u006dute": 2}})", Twice{{"change", "duplicate field `mute`"}}},
      {R"({"options": {"silent": true}, "change": {"silent": true}})", std::nullopt},
      {R"({"a": [1, 1], "b": {"c": {"c": 1}}})", std::nullopt},
      {R"([1, 2])", std::nullopt},
      {R"({"a": )", std::nullopt},
  };
  for (const auto& [text, twice] : cases) EXPECT_EQ(repeated_argument_key(text), twice) << text;
}

TEST(CommandBodies, OnlyForCatalogueNamesAndTheirWayOfRunning) {
  CommandBodies bodies;
  SyncRunner none = [](CommandCall&, shell::Responder& r) { r.resolve("null"); };
  // The task takes its call and responder by value, since a coroutine may still run after its
  // caller's variables are gone; the synchronous runner is finished when it returns and can take
  // references.
  TaskRunner task = [](CommandCall, shell::Responder r) -> murmelo::core::Task<void> {
    r.resolve("null");
    co_return;
  };
  // A misspelt name, a task given for a synchronous command and a synchronous runner given for a
  // task all throw at registration. The refused add_task leaves nothing behind, as app_info can
  // still be added properly afterwards.
  EXPECT_THROW(bodies.add("app_infoo", none), std::logic_error);
  EXPECT_THROW(bodies.add_task("app_info", task), std::logic_error);
  EXPECT_THROW(bodies.add("auth_state", none), std::logic_error);
  bodies.add("app_info", none);
  EXPECT_TRUE(bodies.has("app_info"));
  EXPECT_FALSE(bodies.has("chat_send"));
  // Every catalogue name has its runner, built or not.
  auto all = make_command_bodies();
  for (const auto& c : command_catalogue()) EXPECT_TRUE(all->has(c.name)) << c.name;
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
  // An unset VY_LOG passes info but not debug, while an empty one silences even errors. A
  // directive for one target silences the others unless a bare level stands beside it. An item
  // with an unknown level, such as "loud", is dropped without spoiling the rest, and empty items
  // between commas are skipped.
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
  // Colour goes off only for a NO_COLOR that has a value; an empty one counts as unset.
  EXPECT_TRUE(log_settings_from_env(std::nullopt, std::nullopt).colour);
  EXPECT_TRUE(log_settings_from_env(std::nullopt, "").colour);
  EXPECT_FALSE(log_settings_from_env(std::nullopt, "1").colour);
}

// The kinds are listed by hand, so a kind added to the enum is not checked until it is put in one
// of the two lists.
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
