// The membership and organisation commands through the real program's bridge, against
// the fake service over TLS, inside a private keyring session: the argument forms the
// bodies read, the answers (null, an id, a page) and the service's codes passed on.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fake_service/fake_service.h"
#include "program_driver.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
namespace fake = vy::testing::fake;
using vy::desktop::testing::DrivenProgram;

// The success answer the bridge is expected to give: the ok flag and the value side by side.
// Comparing a whole answer with ok(nullptr) also fails on a stray extra key or a non-null value.
json::value ok(json::value v) { return json::object{{"ok", true}, {"value", std::move(v)}}; }
// Reads the code out of a refusal whose value is an object. An answer of another shape, such as
// null or an argument message, gives an empty string, so the comparison fails and prints the
// answer instead of throwing.
std::string code_of(const json::value& answer) {
  const auto& v = answer.as_object().at("value");
  return v.is_object() && v.as_object().contains("code") ? std::string(v.at("code").as_string()) : "";
}
// A bad argument is told apart from a service refusal by its shape: ok is false and the value is a
// plain string naming the argument, not an object with a code.
bool argument_error(const json::value& answer, std::string_view key) {
  const auto& o = answer.as_object();
  return !o.at("ok").as_bool() && o.at("value").is_string() &&
         std::string(o.at("value").as_string()).find(key) != std::string::npos;
}
// Fills the placeholders in a JSON script before it is parsed. The search resumes after the
// inserted text, so a replacement that contains its own key is not expanded again. Matching is
// case sensitive: GROUP becomes an id while "group" in include_types stays. Keys must not be
// empty.
std::string with(std::string text, const std::map<std::string, std::string>& names) {
  for (const auto& [from, to] : names)
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

TEST(MembershipProgram, CommandsReadTheirArgumentsAndAnswer) {
  if (!vy::desktop::testing::can_run_program() || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    GTEST_SKIP() << "no X display, D-Bus session or WebKitWebDriver";
  }
  fake::FakeService service;
  const auto account = [&](const std::string& name) {
    return service->add_account({.username = name,
                                 .display_name = name,
                                 .email = name + "@example.com",
                                 .password = "long enough pw",
                                 .must_change_password = false,
                                 .totp_secret = std::nullopt,
                                 .role = "member"});
  };
  const std::string ann = account("ann");
  const std::string bob = account("bob");
  fake::NewConversation theirs;
  theirs.title = "Bob's";
  theirs.created_by = bob;
  theirs.member_ids = {ann};
  // Ann is only a plain member here, in contrast to the group she creates herself later, so the
  // same commands can be tried with and without admin rights.
  const std::string bobs = service->add_conversation(theirs);
  service->with_world([&](fake::World& w) {
    w.conversations.at(bobs).permissions.edit_info = "admins";
    return 0;
  });

  vy::testing::TempDir home;
  fs::create_directories(home / "config" / "dod.oz.aridura");
  // The stream is a temporary, closed at the end of this statement, so the settings are fully on
  // disk before the program starts and looks for its server.
  std::ofstream(home / "config" / "dod.oz.aridura" / "server.json")
      << json::serialize(json::object{{"server_url", service.api_url()}});
  auto env = vy::desktop::testing::program_env(home);
  // The fake service's certificate comes from its own authority, which the program must be told
  // about for the TLS connection to succeed.
  env.push_back("SSL_CERT_FILE=" + service.ca_bundle().string());
  DrivenProgram program(VY_DESKTOP_PROGRAM, env);
  ASSERT_FALSE(program.session().empty()) << program.failure();
  auto signed_in = program.invoke("auth_sign_in", {{"login", "ann"}, {"password", "long enough pw"}});
  ASSERT_TRUE(signed_in.at("ok").as_bool()) << signed_in;

  auto created = program.invoke("chat_create_group", {{"title", " Launch "}, {"memberIds", json::array{bob}}});
  ASSERT_TRUE(created.at("ok").as_bool()) << created;
  const std::string group(created.at("value").as_string());
  const std::map<std::string, std::string> names = {{"GROUP", group}, {"THEIRS", bobs}, {"BOB", bob}};
  // The answers are checked by index, so a row added or moved here shifts the checks below. Order
  // matters too: the last restriction row must stay last for the request body check.
  auto a = program.invoke_all(json::parse(with(R"([
      ["chat_create_group", {"title": "X", "memberIds": ["not-a-uuid"]}],
      ["chat_rename", {"conversationId": "GROUP", "title": " Renamed "}],
      ["chat_rename", {"conversationId": "THEIRS", "title": "Mine"}],
      ["chat_restrict_member", {"conversationId": "GROUP", "userId": "BOB", "seconds": -1}],
      ["chat_restrict_member", {"conversationId": "GROUP", "userId": "BOB", "seconds": 1.5}],
      ["chat_restrict_member", {"conversationId": "GROUP", "userId": "BOB", "seconds": 4294967296}],
      ["chat_restrict_member", {"conversationId": "GROUP", "userId": "BOB"}],
      ["chat_unrestrict_member", {"conversationId": "GROUP", "userId": "BOB"}],
      ["chat_set_member_admin", {"conversationId": "GROUP", "userId": "BOB", "admin": null}],
      ["chat_set_member_admin", {"conversationId": "GROUP", "userId": "BOB", "admin": true}],
      ["chat_update_moderation", {"conversationId": "GROUP", "update": {"slow_mode_seconds": "30"}}],
      ["chat_update_moderation", {"conversationId": "GROUP", "update": {"permissions": {"send": "admins"}, "slow_mode_seconds": 10}}],
      ["chat_members_page", {"conversationId": "GROUP", "query": "", "cursor": null}],
      ["chat_restrict_member", {"conversationId": "THEIRS", "userId": "BOB", "seconds": 60}]
    ])", names)).as_array());
  // Fatal on purpose, since the indexing that follows needs all the answers.
  ASSERT_EQ(a.size(), 14u);
  EXPECT_TRUE(argument_error(a[0], "memberIds")) << a[0];
  EXPECT_EQ(a[1], ok(nullptr));
  EXPECT_EQ(code_of(a[2]), "conversation.admins_only") << a[2];
  // A negative number, a fraction and 4294967296, which is one more than 32 unsigned bits can
  // hold, are all refused as arguments.
  for (std::size_t i : {3u, 4u, 5u}) EXPECT_TRUE(argument_error(a[i], "seconds")) << a[i];
  // Leaving seconds out is accepted, unlike the malformed values above.
  EXPECT_EQ(a[6], ok(nullptr));
  EXPECT_EQ(a[7], ok(nullptr));
  EXPECT_TRUE(argument_error(a[8], "admin")) << a[8];
  EXPECT_EQ(a[9], ok(nullptr));
  // The wrong type sits in a nested field, but the message is expected to name the outer argument.
  EXPECT_TRUE(argument_error(a[10], "update")) << a[10];
  EXPECT_EQ(a[11], ok(nullptr));
  ASSERT_TRUE(a[12].at("ok").as_bool()) << a[12];
  // Ann and Bob fit on one page, so there is no next cursor.
  EXPECT_EQ(a[12].at("value").at("items").as_array().size(), 2u);
  EXPECT_TRUE(a[12].at("value").at("next_cursor").is_null());
  EXPECT_EQ(code_of(a[13]), "auth.forbidden") << a[13];
  std::string restricted_body;
  // Later matches overwrite earlier ones, leaving the body of the final restriction. The service
  // refused that one as forbidden, yet it was still received, with seconds written as a whole
  // number.
  for (const auto& r : service->requests())
    if (r.method == "PUT" && r.path.ends_with("/restriction")) restricted_body = r.body;
  EXPECT_EQ(restricted_body, "{\"seconds\":60}");

  // Folders: created, the definition checked, and the pins of the main list.
  auto b = program.invoke_all(json::parse(with(R"([
      ["folders_refresh", {}],
      ["folder_create", {"def": {"name": "Work", "icon": "folder", "include_types": ["group"], "include_spaces": [],
          "include_chat_ids": [], "exclude_chat_ids": [], "exclude_muted": false, "exclude_read": false,
          "exclude_archived": false}}],
      ["folder_update", {"id": "GROUP", "def": {"name": "Work"}}],
      ["folder_delete", {"id": "GROUP"}],
      ["folders_reorder", {"ids": []}],
      ["chat_set_pins", {"folderId": null, "chatIds": ["GROUP", "THEIRS"]}],
      ["chat_set_pins", {"folderId": "nope", "chatIds": []}],
      ["chat_change_settings", {"conversationId": "GROUP", "change": {"kind": "loud"}}],
      ["chat_change_settings", {"conversationId": "GROUP", "change": {"kind": "sound", "name": "pop"}}],
      ["chat_mark_unread", {"conversationId": "GROUP", "unread": "yes"}],
      ["chat_mark_unread", {"conversationId": "GROUP", "unread": true}],
      ["chat_archive", {"conversationId": "THEIRS", "on": true}]
    ])", names)).as_array());
  ASSERT_EQ(b.size(), 12u);
  EXPECT_EQ(b[0], ok(nullptr));
  EXPECT_EQ(b[1], ok(nullptr));
  EXPECT_TRUE(argument_error(b[2], "def")) << b[2];
  // The group's id stands in as a well-formed id that belongs to no folder, so the refusal comes
  // from the service and not from argument checking.
  EXPECT_EQ(code_of(b[3]), "folders.not_found") << b[3];
  // An empty order does not match the one folder created two steps earlier in the list.
  EXPECT_EQ(code_of(b[4]), "folders.order_mismatch") << b[4];
  EXPECT_EQ(b[5], ok(nullptr));
  EXPECT_TRUE(argument_error(b[6], "folderId")) << b[6];
  EXPECT_TRUE(argument_error(b[7], "change")) << b[7];
  EXPECT_EQ(b[8], ok(nullptr));
  EXPECT_TRUE(argument_error(b[9], "unread")) << b[9];
  EXPECT_EQ(b[10], ok(nullptr));
  EXPECT_EQ(b[11], ok(nullptr));
  // A null answer says nothing about the effect, so the stored state is read directly. The
  // settings belong to Ann's membership, not to the conversation.
  service->with_world([&](fake::World& w) {
    const auto& s = w.conversations.at(group).member(ann)->settings;
    // Positions count from zero in the order of chatIds, where the group came first.
    EXPECT_EQ(s.pinned_position, 0);
    EXPECT_EQ(s.sound, "pop");
    EXPECT_TRUE(s.marked_unread);
    // Still one folder: the refused update and delete left "Work" in place.
    EXPECT_EQ(w.folders[ann].folders.size(), 1u);
    EXPECT_TRUE(w.conversations.at(bobs).member(ann)->settings.archived_at);
    return 0;
  });
}

}  // namespace
