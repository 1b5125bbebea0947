// The chat-people and own-devices commands through the real program's bridge, against
// the fake service over TLS: their argument forms and answers before and after the
// account's encryption is set up.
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

// Builds the full answer object, so an EXPECT_EQ against it checks both keys at once, and an extra
// key in the answer would also fail the comparison.
json::value ok(json::value v) { return json::object{{"ok", true}, {"value", std::move(v)}}; }
// A refused argument is told apart by its value being a plain string. The is_string check has to
// come before as_string, which throws on another kind. Only the key's name is searched for, so the
// rest of the message can be reworded without breaking the tests.
bool argument_error(const json::value& answer, std::string_view key) {
  const auto& o = answer.as_object();
  return !o.at("ok").as_bool() && o.at("value").is_string() &&
         std::string(o.at("value").as_string()).find(key) != std::string::npos;
}

TEST(E2eGroupsProgram, ChatPeopleAndOwnDevicesThroughTheBridge) {
  if (!vy::desktop::testing::can_run_program() || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "no X display, D-Bus session or WebKitWebDriver";
  vy::testing::fake::FakeService fake;
  const std::string ann = fake->add_account({.username = "ann",
                                             .display_name = "Ann",
                                             .email = "ann@example.com",
                                             .password = "secret-password-1",
                                             .must_change_password = false,
                                             .totp_secret = std::nullopt,
                                             .role = "member"});
  const std::string chat = fake->add_conversation(
      {.kind = "group", .title = "team", .created_by = ann, .member_ids = {}, .channel = {}});
  // Set before the program starts, so the program never sees the fake service in another mode.
  fake->with_world([](vy::testing::fake::World& w) { w.e2e.mode = "all"; });
  vy::testing::TempDir home;
  // The settings file has to be complete before DrivenProgram is constructed. The unnamed ofstream
  // closes at the end of its statement, which flushes the file in time.
  fs::create_directories(home / "config" / "dod.oz.aridura");
  std::ofstream(home / "config" / "dod.oz.aridura" / "server.json")
      << json::serialize(json::object{{"server_url", fake.api_url()}});
  auto env = vy::desktop::testing::program_env(home);
  env.push_back("SSL_CERT_FILE=" + fake.ca_bundle().string());
  DrivenProgram program(VY_DESKTOP_PROGRAM, env);
  ASSERT_FALSE(program.session().empty()) << program.failure();
  auto in = program.invoke("auth_sign_in", {{"login", "ann"}, {"password", "secret-password-1"}});
  ASSERT_TRUE(in.at("ok").as_bool()) << in;

  // Each entry is a command name with its arguments, and the answer at the same index belongs to
  // it. The first "conversationId" is text that names no chat and the deviceId is a number, so
  // both are refused as arguments.
  auto a = program.invoke_all(json::array{
      json::array{"e2e_chat_people", json::object{{"conversationId", "nope"}}},
      json::array{"e2e_chat_people", json::object{{"conversationId", chat}}},
      json::array{"e2e_remove_device", json::object{{"deviceId", 7}}},
      json::array{"e2e_my_devices", json::object{}},
      json::array{"e2e_link_abort", json::object{}},
  });
  EXPECT_TRUE(argument_error(a[0], "conversationId")) << a[0];
  // A real chat without a group here answers null rather than an empty array; after e2e_start
  // below, the same call answers with a list.
  EXPECT_EQ(a[1], ok(nullptr));
  EXPECT_TRUE(argument_error(a[2], "deviceId")) << a[2];
  EXPECT_EQ(a[3], ok(json::array{}));
  EXPECT_EQ(a[4], ok(nullptr));

  auto begun = program.invoke("e2e_begin_setup", {});
  ASSERT_TRUE(begun.at("ok").as_bool()) << begun;
  std::vector<std::string> list;
  std::stringstream split(std::string(begun.at("value").as_string()));
  for (std::string w; split >> w;) list.push_back(w);
  // Stops the test here on a short list, since the code below indexes up to list[11].
  ASSERT_EQ(list.size(), 12u);
  // Each typed entry pairs a zero-based position with its word, so 0, 5 and 11 are the first,
  // sixth and last of the twelve.
  auto done = program.invoke("e2e_finish_setup", {{"typed", json::array{json::array{0, list[0]}, json::array{5, list[5]},
                                                                         json::array{11, list[11]}}}});
  ASSERT_EQ(done, ok(nullptr));
  auto devices = program.invoke("e2e_my_devices", {});
  ASSERT_TRUE(devices.at("ok").as_bool()) << devices;
  const auto& items = devices.at("value").as_array();
  ASSERT_EQ(items.size(), 1u);
  // The field count is exact: adding or dropping a field in a device's answer fails here, even if
  // the fields checked below are unchanged.
  EXPECT_EQ(items[0].as_object().size(), 8u);
  EXPECT_EQ(items[0].at("current"), json::value(true));
  EXPECT_EQ(items[0].at("signed_in"), json::value(true));

  // This computer's own group of the chat lists its own user alone.
  ASSERT_EQ(program.invoke("e2e_start", {{"conversationId", chat}}), ok(nullptr));
  // The expected entry is the id that add_account returned, held in ann, not the login text.
  EXPECT_EQ(program.invoke("e2e_chat_people", {{"conversationId", chat}}), ok(json::array{ann}));
  const std::string device(items[0].at("device_id").as_string());
  // Removes the only listed device, which is this computer's own, so the list goes from one entry
  // to none. It comes last because the steps above need that device.
  EXPECT_EQ(program.invoke("e2e_remove_device", {{"deviceId", device}}), ok(nullptr));
  EXPECT_EQ(program.invoke("e2e_my_devices", {}), ok(json::array{}));
}

}  // namespace
