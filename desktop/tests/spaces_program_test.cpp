// Spaces through two real programs signed in to the fake service as two accounts:
// one creates a space and a channel in it, the other finds the space, joins it and
// the channel; the service's refusals and the bridge's argument errors on the way.
// Screenshots of both windows go under build/artifacts/.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fake_service/fake_service.h"
#include "json/base64.h"
#include "program_driver.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;

// Starts one fake service and two programs, then plays a single ordered story through their
// command bridge. The fixture signs each account in with a command, not through the form, and
// waits for the main shell. After that Instance::ok and Instance::refused run the commands and
// check which way each answer went. Each program has its own home and bus, so the two meet in the
// fake service. Later steps reuse the ids, roles and names of earlier ones, so their order
// matters.
constexpr const char* kMainShell = "return !!document.querySelector('main.chat');";

// One program with a home, bus and keyring of its own, pointed at the service.
struct Instance {
  vy::testing::TempDir home;
  SessionBus bus;
  // Last of the members, so destroyed first, while the bus and the home folder still exist.
  std::unique_ptr<DrivenProgram> program;

  bool start(const vy::testing::fake::FakeService& fake) {
    if (!start_keyring(bus, home)) return false;
    // An ofstream makes no folders: without this the settings file would silently not be written.
    fs::create_directories(home / "config" / "dod.oz.aridura");
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the program starts.
    std::ofstream(home / "config" / "dod.oz.aridura" / "server.json")
        << json::serialize(json::object{{"server_url", fake.api_url()}});
    auto env = program_env(bus, home);
    // Matches by prefix: "LIBGL_ALWAYS_SOFTWARE=1" would go, "DISPLAY=:1" stays.
    std::erase_if(env, [](const std::string& e) { return e.starts_with("WEBKIT_") || e.starts_with("LIBGL"); });
    env.push_back("SSL_CERT_FILE=" + fake.ca_bundle().string());
    program = std::make_unique<DrivenProgram>(VY_DESKTOP_PROGRAM, env);
    return !program->session().empty();
  }
  // The answer of one command: {"ok", "value"}.
  json::object call(const std::string& name, json::object args) {
    return program->invoke(name, std::move(args)).as_object();
  }
  // A failed command is recorded but does not stop the test, as ASSERT_* cannot be used in a
  // function that returns a value; the caller then gets the error as the value.
  json::value ok(const std::string& name, json::object args) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.at("ok").as_bool()) << name << ": " << json::serialize(answer);
    return answer.at("value");
  }
  std::string refused(const std::string& name, json::object args) {
    auto answer = call(name, std::move(args));
    EXPECT_FALSE(answer.at("ok").as_bool()) << name << ": " << json::serialize(answer);
    const auto& v = answer.at("value");
    // A refusal with a code comes back as that code, such as "space.last_owner"; anything else
    // gets the "argument: " prefix. A command that wrongly succeeds with null would give
    // "argument: null", so the EXPECT above is what catches it.
    if (v.is_object() && v.as_object().contains("code")) return std::string(v.at("code").as_string());
    return "argument: " + json::serialize(v);
  }
};

class SpacesPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in SetUp keeps the test body from running.
    if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
    if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
    ASSERT_GE(demo.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(people[i].start(fake)) << "program " << i << " did not start";
      auto state = people[i].ok("auth_sign_in", {{"login", demo[i].email}, {"password", demo[i].password}});
      ASSERT_EQ(state.at("kind"), json::value("signed_in")) << json::serialize(state);
      ASSERT_TRUE(people[i].program->wait_for(kMainShell)) << "the main shell did not show";
    }
  }

  // Declared before the accounts, which are seeded from it, and before the programs, so it
  // outlives both.
  vy::testing::fake::FakeService fake;
  std::vector<vy::testing::fake::DemoAccount> demo = vy::testing::fake::seed_demo(fake.service());
  Instance people[2];
};

TEST_F(SpacesPrograms, CreateASpaceAddAChannelAndJoinItFromASecondAccount) {
  auto& owner = people[0];
  auto& other = people[1];
  // The padded name must come back trimmed, and with no memberIds the creator starts as the sole
  // member.
  const auto space = owner.ok("space_create", {{"name", "  Launch "}, {"icon", "i:code"}, {"open", true},
                                               {"memberIds", json::array{}}, {"company", nullptr}});
  ASSERT_TRUE(space.is_string());
  const std::string space_id(space.as_string());
  auto mine = owner.ok("space_get", {{"spaceId", space_id}});
  EXPECT_EQ(mine.at("name"), json::value("Launch"));
  EXPECT_EQ(mine.at("my_role"), json::value("owner"));

  // The unknown "extra" key must be ignored, not refused.
  const auto channel = owner.ok("channel_create", {{"spaceId", space_id},
                                                   {"channel", {{"title", "testing"}, {"public", true}, {"extra", 1}}}});
  ASSERT_TRUE(channel.is_string());
  const std::string channel_id(channel.as_string());

  // The second account finds the open space, joins it, then the channel.
  auto found = other.ok("spaces_browse", {{"query", "laun"}, {"cursor", nullptr}});
  // "laun" finds "Launch", so the search ignores case and accepts part of a name.
  ASSERT_EQ(found.at("items").as_array().size(), 1u) << json::serialize(found);
  EXPECT_TRUE(found.at("next_cursor").is_null());
  EXPECT_TRUE(other.ok("space_join", {{"spaceId", space_id}}).is_null());
  auto listed = other.ok("space_channels", {{"spaceId", space_id}, {"query", "test"}});
  ASSERT_EQ(listed.at("items").as_array().size(), 1u) << json::serialize(listed);
  // Joining the space does not join its public channels.
  EXPECT_EQ(listed.at("items").at(0).at("joined"), json::value(false));
  EXPECT_EQ(other.ok("channel_join", {{"conversationId", channel_id}}), json::value(channel_id));
  auto members = owner.ok("space_members", {{"spaceId", space_id}, {"query", ""}, {"cursor", nullptr}});
  EXPECT_EQ(members.at("items").as_array().size(), 2u) << json::serialize(members);
  save_screenshot(*owner.program, "spaces-owner.png");
  save_screenshot(*other.program, "spaces-joined.png");

  // What the service or the program refuses.
  const std::string owner_id(mine.at("managers").at(0).at("user").at("id").as_string());
  // A valid role, but the caller is a plain member.
  EXPECT_EQ(other.refused("space_set_role", {{"spaceId", space_id}, {"userId", owner_id}, {"role", "admin"}}),
            "auth.forbidden");
  // The same caller gets another code for an unknown role, so the role is judged before the
  // caller's rights.
  EXPECT_EQ(other.refused("space_set_role", {{"spaceId", space_id}, {"userId", owner_id}, {"role", "boss"}}),
            "client.wrong_state");
  EXPECT_EQ(other.refused("channel_create", {{"spaceId", space_id}, {"channel", {{"title", "hidden"}, {"public", false}}}}),
            "auth.forbidden");
  // Differs from the existing "testing" only in case, which still counts as taken.
  EXPECT_EQ(owner.refused("channel_create", {{"spaceId", space_id}, {"channel", {{"title", "Testing"}, {"public", true}}}}),
            "channel.name_taken");
  EXPECT_EQ(owner.refused("space_leave", {{"spaceId", space_id}}), "space.last_owner");
  EXPECT_TRUE(owner.refused("space_join", {{"spaceId", "not-a-uuid"}}).starts_with("argument"));
  // Unlike an extra key, a missing "public" is an argument error.
  EXPECT_TRUE(owner.refused("channel_create", {{"spaceId", space_id}, {"channel", {{"title", "x"}}}}).starts_with("argument"));

  // The member leaves again; the owner sees one member.
  EXPECT_TRUE(other.ok("space_leave", {{"spaceId", space_id}}).is_null());
  // The cursor may be left out as well as null.
  members = owner.ok("space_members", {{"spaceId", space_id}, {"query", ""}});
  EXPECT_EQ(members.at("items").as_array().size(), 1u);
}

}  // namespace
}  // namespace vy::desktop::testing
