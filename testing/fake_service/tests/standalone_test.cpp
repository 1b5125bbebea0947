// The vy-fake-service program as scripts/run uses it: --info FILE, demo accounts,
// --state DIR, a clean exit on SIGTERM.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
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

std::string slurp_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One run of the program: started with its info file (and a state folder), waited
// for until the info is there, stopped with SIGTERM.
class ServiceRun {
 public:
  ServiceRun(const TempDir& dir, std::optional<std::string> state, std::vector<std::string> extra = {})
      : info_((dir / "service.json").string()) {
    std::filesystem::remove(info_);
    std::vector<std::string> args = {VY_FAKE_SERVICE_BIN, "--info", info_, "--dir", (dir / "ca").string()};
    if (state) {
      args.push_back("--state");
      args.push_back(*state);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 200 && info.is_null(); ++i) {
      std::ifstream in(info_);
      std::stringstream text;
      text << in.rdbuf();
      boost::system::error_code ec;
      auto v = json::parse(text.str(), ec);
      if (!ec) info = v;
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // The exit status after SIGTERM.
  int stop() {
    int status = -1;
    if (pid_ > 0 && kill(pid_, SIGTERM) == 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  ~ServiceRun() { stop(); }

  json::value info;

 private:
  std::string info_;
  pid_t pid_ = -1;
};

json::object login_of(const json::value& account) {
  return json::object{{"username", account.at("username")},
                      {"password", account.at("password")},
                      {"device", json::object{{"name", "T"}, {"platform", "linux"}, {"app_version", "0.5.0"}}}};
}

TEST(Standalone, WritesItsInfoServesTheDemoAccountsAndStopsOnSigterm) {
  TempDir dir;
  ServiceRun run(dir, std::nullopt);
  ASSERT_TRUE(run.info.is_object()) << "no info file";
  const std::string api(run.info.at("api_url").as_string());
  const std::string ca(run.info.at("ca_bundle").as_string());
  EXPECT_EQ(ca.rfind((dir / "ca").string(), 0), 0u);
  const auto& accounts = run.info.at("accounts").as_array();
  ASSERT_FALSE(accounts.empty());

  HttpClient http(api, ca);
  auto r = http.post("v1/auth/login", login_of(accounts[0]));
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string token(r.json().at("token").as_string());
  auto chats = http.get("v1/conversations", token).json().at("items").as_array();
  EXPECT_GE(chats.size(), 2u);  // the demo's direct chat and group

  int status = run.stop();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --e2e-mode picks which chats the service encrypts; no mode seeds a group that claims
// to be encrypted (only a program can start one). A mode it does not know stops it.
TEST(Standalone, EncryptionModeIsAStartOptionAndSeedsTheSameDemo) {
  struct Case {
    std::string mode;
    std::size_t chats;
  };
  for (const auto& c : std::vector<Case>{{"dms", 2}, {"all", 2}}) {
    TempDir dir;
    ServiceRun run(dir, std::nullopt, {"--e2e-mode", c.mode});
    ASSERT_TRUE(run.info.is_object()) << c.mode;
    HttpClient http(std::string(run.info.at("api_url").as_string()), std::string(run.info.at("ca_bundle").as_string()));
    auto r = http.post("v1/auth/login", login_of(run.info.at("accounts").as_array()[0]));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string token(r.json().at("token").as_string());
    EXPECT_EQ(http.get("v1/e2e/config", token).json().at("mode"), c.mode.c_str());
    const auto chats = http.get("v1/conversations", token).json().at("items").as_array();
    EXPECT_EQ(chats.size(), c.chats) << c.mode;
  }
  TempDir dir;
  std::vector<std::string> args = {VY_FAKE_SERVICE_BIN, "--e2e-mode", "some", "--dir", (dir / "ca").string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

// With --state, a session opened in one run still holds in the next, for a demo
// account and for one that signed up; without it, nothing is kept.
TEST(Standalone, StateFolderKeepsAccountsAndSessionsAcrossRuns) {
  TempDir dir;
  const std::string state = (dir / "state").string();
  std::string token, me_id, chat_id;
  {
    ServiceRun run(dir, state);
    ASSERT_TRUE(run.info.is_object());
    HttpClient http(std::string(run.info.at("api_url").as_string()), std::string(run.info.at("ca_bundle").as_string()));
    auto r = http.post("v1/auth/login", login_of(run.info.at("accounts").as_array()[0]));
    ASSERT_EQ(r.status, 200) << r.body;
    token = std::string(r.json().at("token").as_string());
    auto me = http.get("v1/me", token);
    ASSERT_EQ(me.status, 200);
    me_id = std::string(me.json().at("id").as_string());
    // Something the user did in the chats: it must be there after the restart.
    auto chats = http.get("v1/conversations", token).json().at("items").as_array();
    ASSERT_FALSE(chats.empty());
    chat_id = std::string(chats[0].at("id").as_string());
    auto sent = http.post("v1/conversations/" + chat_id + "/messages",
                          json::object{{"client_msg_id", "6f1d2c3b-4a5e-4f70-8a9b-0c1d2e3f4a5b"}, {"kind", "text"},
                                       {"body", "kept across the restart"}},
                          token);
    ASSERT_EQ(sent.status, 201) << sent.body;
    EXPECT_EQ(run.stop(), 0);
  }
  {
    ServiceRun run(dir, state);
    ASSERT_TRUE(run.info.is_object());
    HttpClient http(std::string(run.info.at("api_url").as_string()), std::string(run.info.at("ca_bundle").as_string()));
    auto me = http.get("v1/me", token);
    ASSERT_EQ(me.status, 200) << me.body;
    EXPECT_EQ(me.json().at("id").as_string(), me_id);
    // The demo chats are there again, once, with what was written in them.
    auto chats = http.get("v1/conversations", token).json().at("items").as_array();
    EXPECT_EQ(chats.size(), 2u);
    auto page = http.get("v1/conversations/" + chat_id + "/messages", token);
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_NE(page.body.find("kept across the restart"), std::string::npos) << page.body;
  }
  {
    ServiceRun run(dir, std::nullopt);
    ASSERT_TRUE(run.info.is_object());
    HttpClient http(std::string(run.info.at("api_url").as_string()), std::string(run.info.at("ca_bundle").as_string()));
    EXPECT_EQ(http.get("v1/me", token).status, 401);
  }
  // A state of another build of the service is set aside, and the run starts afresh.
  std::ofstream(dir / "state" / "state.json") << R"({"version": 1, "accounts": []})";
  {
    ServiceRun run(dir, state);
    EXPECT_TRUE(run.info.is_object());
    EXPECT_EQ(slurp_text(dir / "state" / "state.json.old"), R"({"version": 1, "accounts": []})");
  }
  // A state file that cannot be read (raw bytes a build once wrote into it) is kept
  // aside too: the run starts afresh with the demo accounts rather than not at all.
  std::ofstream(dir / "state" / "state.json", std::ios::binary) << "{\"version\": 2, \"x\": \"\x89PNG\r\n\"}";
  {
    ServiceRun run(dir, state);
    ASSERT_TRUE(run.info.is_object());
    EXPECT_EQ(slurp_text(dir / "state" / "state.json.old"), "{\"version\": 2, \"x\": \"\x89PNG\r\n\"}");
    HttpClient http(std::string(run.info.at("api_url").as_string()), std::string(run.info.at("ca_bundle").as_string()));
    EXPECT_EQ(http.post("v1/auth/login", login_of(run.info.at("accounts").as_array()[0])).status, 200);
  }
}

}  // namespace
}  // namespace vy::testing::fake
