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

#include <sys/stat.h>

#include <atomic>
#include <random>

#include <boost/json.hpp>

#include "json/base64.h"

#include "client.h"
#include "support/temp_dir.h"
#include "support/wait.h"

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

// The file's inode: every write of a kept file renames a new one over it.
ino_t inode_of(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Bytes no text is made of, the size of a photo.
std::string file_bytes(std::size_t size) {
  std::mt19937_64 random(7);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

constexpr const char* kFileMessage = "0c9b8a7d-6e5f-4a3b-9c2d-1e0f9a8b7c6d";

// Uploads `bytes` (tus) and sends them in a chat; answers the attachment id.
std::string send_file(HttpClient& http, const std::string& token, const std::string& chat, const std::string& bytes) {
  auto made = http.call("POST", "v1/uploads", {}, token,
                        {"Tus-Resumable: 1.0.0", "Upload-Length: " + std::to_string(bytes.size()),
                         "Upload-Metadata: filename ZGF0YS5iaW4="});
  EXPECT_EQ(made.status, 201) << made.body;
  const std::string id = made.header("vy-attachment-id");
  auto patched = http.call("PATCH", "v1/uploads/" + id, bytes, token,
                           {"Tus-Resumable: 1.0.0", "Upload-Offset: 0", "Content-Type: application/offset+octet-stream"});
  EXPECT_EQ(patched.status, 204) << patched.body;
  auto sent = http.post("v1/conversations/" + chat + "/messages",
                        json::object{{"client_msg_id", kFileMessage}, {"kind", "file"},
                                     {"attachment_ids", json::array{id.c_str()}}},
                        token);
  EXPECT_EQ(sent.status, 201) << sent.body;
  return id;
}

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

// A file's bytes are kept as a file beside state.json, not within it, and come back
// after a restart; a request that only stamps its session's last use rewrites the small
// last_used.json, never state.json, and that stamp comes back too.
TEST(Standalone, FilesAreKeptBesideTheStateAndAStampRewritesOnlyTheLastUse) {
  TempDir dir;
  const auto state = dir / "state";
  const std::string bytes = file_bytes(300 * 1024);
  std::string token, other_token, file_id, session_id, stamp, partial_id;
  {
    ServiceRun run(dir, state.string());
    ASSERT_TRUE(run.info.is_object());
    HttpClient http(std::string(run.info.at("api_url").as_string()), std::string(run.info.at("ca_bundle").as_string()));
    const auto& account = run.info.at("accounts").as_array()[0];
    auto r = http.post("v1/auth/login", login_of(account));
    ASSERT_EQ(r.status, 200) << r.body;
    token = std::string(r.json().at("token").as_string());
    other_token = std::string(http.post("v1/auth/login", login_of(account)).json().at("token").as_string());
    const auto chats = http.get("v1/conversations", token).json().at("items").as_array();
    ASSERT_FALSE(chats.empty());
    file_id = send_file(http, token, std::string(chats[0].at("id").as_string()), bytes);

    // The state names the file once it is written whole in files/; the state that also
    // holds the message is the one everything above left.
    auto file_kept = [&] {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(state / "files", ec))
        if (e.file_size() == bytes.size() && slurp_text(e.path()) == bytes) {
          const auto text = slurp_text(state / "state.json");
          return text.find(e.path().filename().string()) != std::string::npos && text.find(kFileMessage) != std::string::npos;
        }
      return false;
    };
    ASSERT_TRUE(wait_until(file_kept)) << "the file's bytes were not kept as a file named by the state";
    const auto text = slurp_text(state / "state.json");
    EXPECT_EQ(text.find(bytes.substr(0, 64)), std::string::npos) << "the file's bytes are in state.json";
    const auto* head = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_EQ(text.find(murmelo::json::base64_encode({head, 48})), std::string::npos)
        << "the file's bytes are in state.json as base64";
    EXPECT_LT(text.size(), bytes.size()) << "state.json holds more than the model";

    const auto state_inode = inode_of(state / "state.json");
    auto sessions = http.get("v1/auth/sessions", token);
    ASSERT_EQ(sessions.status, 200) << sessions.body;
    const auto listed = sessions.json();
    for (const auto& s : listed.at("items").as_array())
      if (s.at("current").as_bool()) {
        session_id = std::string(s.at("id").as_string());
        stamp = std::string(s.at("last_used_at").as_string());
      }
    ASSERT_FALSE(stamp.empty());
    EXPECT_TRUE(wait_until([&] { return slurp_text(state / "last_used.json").find(stamp) != std::string::npos; }))
        << "the session's last use was not kept";
    EXPECT_EQ(inode_of(state / "state.json"), state_inode) << "a session's last use rewrote state.json";
    // An upload half way through when the run ends goes on from there at the next.
    auto made = http.call("POST", "v1/uploads", {}, other_token, {"Tus-Resumable: 1.0.0", "Upload-Length: 40000"});
    ASSERT_EQ(made.status, 201) << made.body;
    partial_id = made.header("vy-attachment-id");
    ASSERT_EQ(http.call("PATCH", "v1/uploads/" + partial_id, bytes.substr(0, 30000), other_token,
                        {"Tus-Resumable: 1.0.0", "Upload-Offset: 0", "Content-Type: application/offset+octet-stream"})
                  .status,
              204);
    EXPECT_EQ(run.stop(), 0);
  }
  ServiceRun run(dir, state.string());
  ASSERT_TRUE(run.info.is_object());
  HttpClient http(std::string(run.info.at("api_url").as_string()), std::string(run.info.at("ca_bundle").as_string()));
  // Through the other session: a request through the first would stamp it anew.
  auto got = http.get("v1/files/" + file_id, other_token);
  ASSERT_EQ(got.status, 200);
  EXPECT_TRUE(got.body == bytes) << "the file came back with " << got.body.size() << " bytes";
  auto offset = http.call("HEAD", "v1/uploads/" + partial_id, {}, other_token, {"Tus-Resumable: 1.0.0"});
  EXPECT_EQ(offset.header("upload-offset"), "30000") << offset.status;
  auto sessions = http.get("v1/auth/sessions", other_token);
  ASSERT_EQ(sessions.status, 200) << sessions.body;
  bool found = false;
  const auto listed = sessions.json();
  for (const auto& s : listed.at("items").as_array())
    if (s.at("id").as_string() == session_id) {
      found = true;
      EXPECT_EQ(s.at("last_used_at").as_string(), stamp);
    }
  EXPECT_TRUE(found);
}

// A program that kept its session retries while the service comes back: its first
// answer is the one the kept state gives, never "auth.unauthenticated" from a service
// that listens before it has read what it kept.
TEST(Standalone, AProgramRetryingWhileTheServiceStartsKeepsItsSession) {
  TempDir dir;
  const auto state = dir / "state";
  std::string token, api, ca;
  {
    ServiceRun run(dir, state.string());
    ASSERT_TRUE(run.info.is_object());
    api = std::string(run.info.at("api_url").as_string());
    ca = std::string(run.info.at("ca_bundle").as_string());
    HttpClient http(api, ca);
    auto r = http.post("v1/auth/login", login_of(run.info.at("accounts").as_array()[0]));
    ASSERT_EQ(r.status, 200) << r.body;
    token = std::string(r.json().at("token").as_string());
    // Files enough that reading the state takes a while.
    const auto chats = http.get("v1/conversations", token).json().at("items").as_array();
    ASSERT_FALSE(chats.empty());
    send_file(http, token, std::string(chats[0].at("id").as_string()), file_bytes(8 * 1024 * 1024));
    EXPECT_EQ(run.stop(), 0);
  }
  for (int round = 0; round < 3; ++round) {
    std::atomic<bool> started{false};
    long first = 0;
    std::string first_body;
    std::thread program([&] {
      HttpClient http(api, ca);
      http.fresh_connections(true);
      started = true;
      const auto until = std::chrono::steady_clock::now() + vy::testing::kPatience;
      while (std::chrono::steady_clock::now() < until) {
        auto r = http.get("v1/me", token);
        if (r.status != 0) {
          first = r.status;
          first_body = r.body;
          return;
        }
      }
    });
    while (!started) std::this_thread::yield();
    ServiceRun run(dir, state.string());
    program.join();
    ASSERT_TRUE(run.info.is_object());
    ASSERT_EQ(std::string(run.info.at("api_url").as_string()), api) << "the service came back elsewhere";
    EXPECT_EQ(first, 200) << "round " << round << ": " << first_body;
    EXPECT_EQ(run.stop(), 0);
  }
}

}  // namespace
}  // namespace vy::testing::fake
