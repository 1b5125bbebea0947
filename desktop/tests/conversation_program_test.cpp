// The conversation commands through the real program's bridge, against the fake
// service over TLS, signed in with a real Secret Service (inside a private keyring
// session): the argument forms the bodies read themselves, and each area's main path.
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
using vy::desktop::testing::DrivenProgram;

// Builds the whole expected answer, so a comparison with it checks the success flag and the value
// together.
json::value ok(json::value v) { return json::object{{"ok", true}, {"value", std::move(v)}}; }
// Gives an empty string when the value is no object or has no code, so a test expecting a code
// fails on a plain mismatch instead of an exception.
std::string code_of(const json::value& answer) {
  const auto& v = answer.as_object().at("value");
  return v.is_object() && v.as_object().contains("code") ? std::string(v.at("code").as_string()) : "";
}
// A refused argument is answered with ok false and a bare string naming the argument, unlike a
// coded error, whose value is an object. For seq 1.5 the string must contain "seq".
bool argument_error(const json::value& answer, std::string_view key) {
  const auto& o = answer.as_object();
  return !o.at("ok").as_bool() && o.at("value").is_string() &&
         std::string(o.at("value").as_string()).find(key) != std::string::npos;
}
// The reference points into the answer passed in, which must outlive it.
const json::value& value_of(const json::value& answer) { return answer.as_object().at("value"); }

TEST(ConversationProgram, CommandsThroughTheBridge) {
  if (!vy::desktop::testing::can_run_program() || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "no X display, D-Bus session or WebKitWebDriver";
  // Declared before the program, so it is destroyed after it and the service stays up for as long
  // as the program runs.
  vy::testing::fake::FakeService fake;
  const auto demo = vy::testing::fake::seed_demo(fake.service());
  struct Ids {
    std::string bob, group, message;
  };
  // The ids are copied out as strings inside the callback, so nothing refers to the fake's world
  // afterwards. The seeded group needs at least one message, since front() is taken unchecked.
  const Ids ids = fake->with_world([&](vy::testing::fake::World& w) {
    Ids out;
    for (const auto& [id, a] : w.accounts)
      if (a.username == demo[1].username) out.bob = id;
    for (const auto& [id, c] : w.conversations)
      if (c.kind == "group") {
        out.group = id;
        out.message = c.messages.front().id;
      }
    return out;
  });
  vy::testing::TempDir home;
  fs::create_directories(home / "config" / "dod.oz.aridura");
  // The stream is a temporary, closed at the end of this statement, so the address is on disk
  // before the program starts and reads its settings.
  std::ofstream(home / "config" / "dod.oz.aridura" / "server.json")
      << json::serialize(json::object{{"server_url", fake.api_url()}});
  auto env = vy::desktop::testing::program_env(home);
  // Lets the program's TLS client accept the certificate of the fake service, which its own
  // authority signs.
  env.push_back("SSL_CERT_FILE=" + fake.ca_bundle().string());
  DrivenProgram program(VY_DESKTOP_PROGRAM, env);
  ASSERT_FALSE(program.session().empty()) << program.failure();

  auto signed_in = program.invoke("auth_sign_in", {{"login", demo[0].email}, {"password", demo[0].password}});
  ASSERT_TRUE(signed_in.as_object().at("ok").as_bool()) << signed_in;

  const json::object group{{"conversationId", ids.group}};
  // Answers are matched to commands by position below, so a command inserted in the middle shifts
  // each later index and the expected count.
  auto a = program.invoke_all(json::array{
      json::array{"users_search", json::object{{"query", " " + demo[1].username + " "}}},
      json::array{"chat_start_dm", json::object{{"userId", ids.bob}}},
      json::array{"chat_typing", json::object{{"conversationId", ids.group}, {"action", {{"recording_voice", nullptr}}}}},
      json::array{"chat_typing", json::object{{"conversationId", ids.group}, {"action", "humming"}}},
      json::array{"chat_typing", json::object{{"conversationId", ids.group}, {"action", 5}}},
      json::array{"chat_save_draft",
                  json::object{{"conversationId", ids.group}, {"draft", json::array{nullptr, "hello", nullptr, nullptr}}}},
      json::array{"chat_save_draft", json::object{{"conversationId", ids.group}, {"draft", {{"text", 5}}}}},
      json::array{"chat_receipts", json::object{{"messageId", ids.message}, {"tab", "unread"}}},
      json::array{"chat_receipts", json::object{{"messageId", ids.message}}},
      json::array{"chat_threads", json::object{}},
      json::array{"chat_scheduled", group},
      json::array{"chat_open_thread", json::object{{"rootId", "00000000-0000-4000-8000-000000000001"}}},
      json::array{"chat_delete_many", json::object{{"conversationId", ids.group}, {"ids", json::array{}}}},
      json::array{"chat_close_thread", json::object{}},
      json::array{"chat_mark_read", json::object{{"conversationId", ids.group}, {"seq", 1.5}}},
      json::array{"chat_load_details", json::object{{"conversationIds", json::array{ids.group, ids.group}}}},
  });
  // Stops the test on a wrong count, because the checks below index up to a[15].
  ASSERT_EQ(a.size(), 16u);
  ASSERT_TRUE(value_of(a[0]).is_array()) << a[0];
  // The query had a space on both sides, and it must still find exactly the one account.
  ASSERT_EQ(value_of(a[0]).as_array().size(), 1u);
  EXPECT_EQ(value_of(a[0]).as_array()[0].at("id"), json::value(ids.bob));
  EXPECT_TRUE(value_of(a[1]).is_string()) << a[1];
  EXPECT_EQ(a[2], ok(nullptr));
  // An unknown action word is answered like the object form before it, while the number 5 in the
  // next call is refused.
  EXPECT_EQ(a[3], ok(nullptr));
  EXPECT_TRUE(argument_error(a[4], "action")) << a[4];
  EXPECT_EQ(a[5], ok(nullptr));
  EXPECT_TRUE(argument_error(a[6], "draft")) << a[6];
  EXPECT_TRUE(argument_error(a[7], "tab")) << a[7];
  // The same command without a tab succeeds, so the argument may be left out but not given an
  // unknown name.
  EXPECT_EQ(value_of(a[8]).at("message_id"), json::value(ids.message)) << a[8];
  EXPECT_TRUE(value_of(a[9]).at("items").as_array().empty()) << a[9];
  EXPECT_EQ(a[10], ok(nullptr));
  // The root id is well formed but names no message, so the answer carries a code and is not an
  // argument error.
  EXPECT_EQ(code_of(a[11]), "message.not_found") << a[11];
  EXPECT_EQ(a[12], ok(json::array{}));
  EXPECT_EQ(a[13], ok(nullptr));
  EXPECT_TRUE(argument_error(a[14], "seq")) << a[14];
  // The same conversation listed twice is accepted.
  EXPECT_EQ(a[15], ok(nullptr));

  // The draft reached the service, from its array form.
  const auto draft = fake->with_world([&](vy::testing::fake::World& w) {
    // Takes the first matching draft among the members, or an empty string if none was stored.
    // Finding "hello" also shows that the refused draft, whose text was 5, did not replace it.
    for (const auto& m : w.conversations.at(ids.group).members)
      if (auto d = m.drafts.find(""); d != m.drafts.end()) return d->second.text;
    return std::string();
  });
  EXPECT_EQ(draft, "hello");
}

}  // namespace
