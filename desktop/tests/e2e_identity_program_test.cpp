// The encryption identity commands through the real program's bridge, against the fake
// service over TLS: their argument forms, set-up to "ready" and the start-over refusal.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_service/fake_service.h"
#include "program_driver.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using vy::desktop::testing::DrivenProgram;

json::value ok(json::value v) { return json::object{{"ok", true}, {"value", std::move(v)}}; }
// A coded failure carries an object, unlike a refused argument, whose value is a string. The whole
// object is compared, so request_id must be present and null for a match.
json::value failed(std::string_view code) {
  return json::object{{"ok", false}, {"value", json::object{{"code", code}, {"request_id", nullptr}}}};
}
// The key is looked for anywhere in the message, so a test passes only if the refusal names the
// argument at fault. A coded failure returns false here because its value is an object.
bool argument_error(const json::value& answer, std::string_view key) {
  const auto& o = answer.as_object();
  return !o.at("ok").as_bool() && o.at("value").is_string() &&
         std::string(o.at("value").as_string()).find(key) != std::string::npos;
}

TEST(E2eIdentityProgram, SetUpThroughTheBridge) {
  // Checked before the service and the program are started, so a machine without a display or
  // session bus skips instead of failing. The bus variable only has to exist; its content is not
  // examined.
  if (!vy::desktop::testing::can_run_program() || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "no X display, D-Bus session or WebKitWebDriver";
  vy::testing::fake::FakeService fake;
  fake->add_account({.username = "ann",
                     .display_name = "Ann",
                     .email = "ann@example.com",
                     .password = "secret-password-1",
                     .must_change_password = false,
                     .totp_secret = std::nullopt,
                     .role = "member"});
  vy::testing::TempDir home;
  fs::create_directories(home / "config" / "dod.oz.aridura");
  std::ofstream(home / "config" / "dod.oz.aridura" / "server.json")
      << json::serialize(json::object{{"server_url", fake.api_url()}});
  auto env = vy::desktop::testing::program_env(home);
  // Points the program's TLS at the fake service's own CA bundle, which the system's certificate
  // store would not hold.
  env.push_back("SSL_CERT_FILE=" + fake.ca_bundle().string());
  DrivenProgram program(VY_DESKTOP_PROGRAM, env);
  ASSERT_FALSE(program.session().empty()) << program.failure();

  // Has to run before the sign-in below: the same command answers "needs_setup" once ann is signed
  // in.
  EXPECT_EQ(program.invoke("e2e_status", {}), failed("client.wrong_state"));
  auto in = program.invoke("auth_sign_in", {{"login", "ann"}, {"password", "secret-password-1"}});
  ASSERT_TRUE(in.at("ok").as_bool()) << in;

  EXPECT_EQ(program.invoke("e2e_status", {}), ok("needs_setup"));
  auto begun = program.invoke("e2e_begin_setup", {});
  ASSERT_TRUE(begun.at("ok").as_bool()) << begun;
  // Kept whole as well as split: the list supplies single words by position, while e2e_recover at
  // the end takes the full phrase.
  const std::string words(begun.at("value").as_string());
  std::vector<std::string> list;
  std::stringstream split(words);
  for (std::string w; split >> w;) list.push_back(w);
  ASSERT_EQ(list.size(), 12u);

  // The order matters. The first three finish attempts fail and must leave the begun set-up open,
  // because the sixth entry completes it with the same words. The status, required and begin
  // entries after it then expect an account that is already set up.
  auto a = program.invoke_all(json::array{
      json::array{"e2e_finish_setup", json::object{{"typed", json::array{json::array{0, list[0]}, "x"}}}},
      json::array{"e2e_finish_setup", json::object{{"typed", json::array{json::array{-1, list[0]}}}}},
      json::array{"e2e_finish_setup", json::object{{"typed", json::array{json::array{0, list[0]}, json::array{1, list[1]}}}}},
      json::array{"e2e_recover", json::object{{"words", 12}}},
      json::array{"e2e_accept_key_change", json::object{{"conversationId", "nope"}}},
      json::array{"e2e_finish_setup",
                  json::object{{"typed", json::array{json::array{3, list[3]}, json::array{4, " " + list[4]},
                                                     json::array{11, list[11]}}}}},
      json::array{"e2e_status", json::object{}},
      json::array{"e2e_required", json::object{}},
      json::array{"e2e_begin_setup", json::object{}},
      json::array{"e2e_start_over", json::object{{"password", "wrong"}}},
  });
  // One good pair does not save the list: the second element, "x", is not a pair, so the whole
  // argument is refused.
  EXPECT_TRUE(argument_error(a[0], "typed")) << a[0];
  // A negative position is refused as a malformed argument, not reported as a wrong word.
  EXPECT_TRUE(argument_error(a[1], "typed")) << a[1];
  // Both words are right for positions 0 and 1, yet two pairs do not pass. The form is valid, so
  // the answer is a coded failure instead of an argument error.
  EXPECT_EQ(a[2], failed("e2e.wrong_words"));
  EXPECT_TRUE(argument_error(a[3], "words")) << a[3];
  EXPECT_TRUE(argument_error(a[4], "conversationId")) << a[4];
  // Three correct pairs at 3, 4 and 11 finish the set-up. The word at position 4 is sent with a
  // leading space, so this also pins that surrounding blanks are tolerated there.
  EXPECT_EQ(a[5], ok(nullptr));
  EXPECT_EQ(a[6], ok("ready"));
  EXPECT_EQ(a[7], ok(true));
  EXPECT_EQ(a[8], failed("e2e.already_set_up"));
  // Only the code is compared, so other fields such as request_id may hold anything; the full
  // answer is printed if it differs.
  EXPECT_EQ(a[9].at("value").at("code"), json::value("password.current_wrong")) << a[9];
  // The words again on this computer: registered again, no chats to rejoin.
  EXPECT_EQ(program.invoke("e2e_recover", {{"words", words}}), ok(json::array{}));
}

}  // namespace
