// The vy-fake-service program as scripts/run uses it: --info FILE, demo accounts,
// a clean exit on SIGTERM.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <boost/json.hpp>

#include "client.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vy::testing::fake {
namespace {

namespace json = boost::json;

TEST(Standalone, WritesItsInfoServesTheDemoAccountsAndStopsOnSigterm) {
  TempDir dir;
  const std::string info = (dir / "service.json").string();
  const std::string ca_dir = (dir / "ca").string();
  std::vector<std::string> args = {VY_FAKE_SERVICE_BIN, "--info", info, "--dir", ca_dir};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  json::value parsed;
  for (int i = 0; i < 200 && parsed.is_null(); ++i) {
    std::ifstream in(info);
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code ec;
    auto v = json::parse(text.str(), ec);
    if (!ec) parsed = v;
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(parsed.is_object()) << "no info file";
  const std::string api(parsed.at("api_url").as_string());
  const std::string ca(parsed.at("ca_bundle").as_string());
  EXPECT_EQ(ca.rfind(ca_dir, 0), 0u);
  const auto& accounts = parsed.at("accounts").as_array();
  ASSERT_FALSE(accounts.empty());

  HttpClient http(api, ca);
  json::object login{{"username", accounts[0].at("username")},
                     {"password", accounts[0].at("password")},
                     {"device", json::object{{"name", "T"}, {"platform", "linux"}, {"app_version", "0.5.0"}}}};
  auto r = http.post("v1/auth/login", login);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string token(r.json().at("token").as_string());
  auto chats = http.get("v1/conversations", token).json().at("items").as_array();
  EXPECT_GE(chats.size(), 2u);  // the demo's direct chat and group

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vy::testing::fake
