// scripts/run as a newcomer meets it: without a display it stops at once with a clear
// message; under a bare X server with no session bus it brings its own bus and
// keyring, a demo account signs in with no prompt, a sign-up completes with the code
// the script prints, and the next run with the same --data-dir comes back signed in.
//
// The script starts the program through VY_RUN_LAUNCHER: this same binary with
// --drive, which runs the program under WebKitWebDriver and reports to a file.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "processes.h"
#include "program_driver.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kMainShell = "return !!document.querySelector('main.chat');";
constexpr const char* kSignInScreen = "return !!document.querySelector('input[name=login]');";

std::string env_or(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// The sign-up code the script printed for `email`, once it is there.
std::string printed_code(const fs::path& output, const std::string& email) {
  const std::regex line("sign-up code for " + email + ": ([0-9A-Za-z]+)");
  std::string code;
  vy::testing::wait_until(
      [&] {
        std::smatch m;
        const auto text = slurp(output);
        if (!std::regex_search(text, m, line)) return false;
        code = m[1];
        return true;
      },
      vy::testing::kPatience, 50ms);
  return code;
}

json::value kind_of(DrivenProgram& program) {
  auto state = program.invoke("auth_state", {});
  return state.as_object()["value"];
}

// One run of the program as the script started it; the report is a JSON object.
json::object drive(const std::string& binary, const std::string& mode) {
  json::object report;
  DrivenProgram program(binary, {"VY_AUTOMATION=1", "NO_AT_BRIDGE=1"});
  if (program.session().empty()) {
    report["error"] = program.failure();
    return report;
  }
  if (mode == "first") {
    if (!program.wait_for(kSignInScreen)) return json::object{{"error", "no sign-in screen"}};
    program.type(program.element("input[name=login]"), "alice@example.com");
    program.type(program.element("input[name=password]"), "alice-demo-1");
    program.click(program.element("form.auth-form button[type=submit]"));
    report["demo_signed_in"] = program.wait_for(kMainShell);
    report["demo_state"] = kind_of(program);
    report["signed_out"] = program.invoke("auth_sign_out", {});
    report["email"] = program.invoke("signup_email", {{"email", "newbie@example.com"}, {"inviteCode", nullptr}, {"locale", "en"}});
    const auto code = printed_code(env_or("VY_RUN_OUTPUT"), "newbie@example.com");
    report["code_printed"] = !code.empty();
    report["verify"] = program.invoke("signup_verify", {{"email", "newbie@example.com"}, {"code", code}});
    report["complete"] = program.invoke(
        "signup_complete", {{"username", "newbie"}, {"displayName", "New Person"}, {"password", "long enough pw"}, {"locale", "en"}});
    report["new_state"] = kind_of(program);
  } else {
    report["restored"] = program.wait_for(kMainShell);
    report["state"] = kind_of(program);
  }
  return report;
}

// How many first runs have left their service's address in `info_dir`.
std::size_t addresses_in(const fs::path& info_dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(info_dir, ec)) {
    const auto name = e.path().filename().string();
    if (name.starts_with("vy-run.") && name.ends_with(".json")) ++n;
  }
  return n;
}

class RunScript : public ::testing::Test {
 protected:
  // scripts/run with no session bus and no runtime folder, on `display`; its output in
  // output.txt, the drive's report returned.
  json::object run(const std::string& display, const std::string& mode) {
    fs::remove(dir_ / "report.json");
    std::vector<std::string> argv = {
        "env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "XDG_RUNTIME_DIR", "-u", "WAYLAND_DISPLAY",
        "DISPLAY=" + display, "HOME=" + dir_.path().string(), "VY_BUILD_DIR=" + std::string(VY_BUILD_DIR),
        "VY_RUN_SKIP_BUILD=1", "VY_RUN_LAUNCHER=" + self_ + " --drive", "VY_RUN_DRIVE=" + mode,
        "VY_RUN_RESULT=" + (dir_ / "report.json").string(), "VY_RUN_OUTPUT=" + (dir_ / "output.txt").string(),
        "NO_AT_BRIDGE=1", std::string(VY_SOURCE_DIR) + "/scripts/run", "--data-dir", (dir_ / "data").string()};
    pid_t pid = spawn(argv, {}, (dir_ / "output.txt").string());
    int status = -1;
    for (int i = 0; i < 1800; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(WIFEXITED(status)) << slurp(dir_ / "output.txt");
    boost::system::error_code ec;
    auto report = json::parse(slurp(dir_ / "report.json"), ec);
    if (ec || !report.is_object()) {
      ADD_FAILURE() << "no report from the drive; the script said:\n" << slurp(dir_ / "output.txt");
      return {};
    }
    return report.as_object();
  }

  // scripts/run with no session bus or runtime folder, the test's folder as its home and
  // temporary folder, and `launcher` in place of the program.
  std::vector<std::string> script(const std::string& launcher, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "XDG_RUNTIME_DIR", "-u",
                                     "WAYLAND_DISPLAY", "DISPLAY=:999", "TMPDIR=" + dir_.path().string(),
                                     "HOME=" + dir_.path().string(), "VY_BUILD_DIR=" + std::string(VY_BUILD_DIR),
                                     "VY_RUN_SKIP_BUILD=1", "VY_RUN_LAUNCHER=" + launcher,
                                     std::string(VY_SOURCE_DIR) + "/scripts/run"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  vy::testing::TempDir dir_;
  std::string self_ = fs::canonical("/proc/self/exe").string();
};

TEST_F(RunScript, WithoutADisplayItStopsAtOnceAndSaysWhy) {
  auto started = std::chrono::steady_clock::now();
  pid_t pid = spawn({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", std::string(VY_SOURCE_DIR) + "/scripts/run"}, {},
                    (dir_ / "output.txt").string());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // At once: long before a build could have run, even on a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  auto said = slurp(dir_ / "output.txt");
  EXPECT_NE(said.find("no display"), std::string::npos) << said;
  EXPECT_NE(said.find("xvfb-run"), std::string::npos) << said;
}

TEST_F(RunScript, UnderABareXServerItSignsInSignsUpAndKeepsTheSession) {
  if (!can_run_program()) GTEST_SKIP() << "no WebKitWebDriver";
  OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no Xvfb";

  auto first = run(display.name(), "first");
  EXPECT_EQ(first["demo_signed_in"], json::value(true)) << json::serialize(first);
  EXPECT_EQ(first["demo_state"].as_object()["kind"], json::value("signed_in")) << json::serialize(first);
  EXPECT_EQ(first["code_printed"], json::value(true)) << slurp(dir_ / "output.txt");
  EXPECT_EQ(first["verify"].as_object()["ok"], json::value(true)) << json::serialize(first);
  EXPECT_EQ(first["complete"].as_object()["ok"], json::value(true)) << json::serialize(first);
  auto& state = first["new_state"].as_object();
  EXPECT_EQ(state["kind"], json::value("signed_in")) << json::serialize(first);
  auto said = slurp(dir_ / "output.txt");
  EXPECT_NE(said.find("alice"), std::string::npos) << said;  // the demo accounts
  EXPECT_NE(said.find("private one"), std::string::npos) << said;  // its own bus

  auto again = run(display.name(), "again");
  EXPECT_EQ(again["restored"], json::value(true)) << json::serialize(again);
  auto& kept = again["state"].as_object();
  EXPECT_EQ(kept["kind"], json::value("signed_in")) << json::serialize(again);
  if (kept["kind"] == json::value("signed_in")) {
    EXPECT_EQ(kept["me"].as_object()["username"], json::value("newbie"));
  }
}

// scripts/run --second: another program on the service a first run started, with a
// bus and folders of its own; the service's address goes with the first run.
TEST_F(RunScript, ASecondProgramJoinsTheRunningService) {
  const fs::path first_sh = dir_ / "first.sh", second_sh = dir_ / "second.sh";
  std::ofstream(first_sh) << "#!/bin/sh\n"
                             "cat \"$XDG_CONFIG_HOME\"/*/server.json > '" << (dir_ / "first.server").string() << "'\n"
                             "echo \"$XDG_CACHE_HOME $XDG_CONFIG_HOME\" > '" << (dir_ / "first.folders").string() << "'\n"
                             "echo \"$DBUS_SESSION_BUS_ADDRESS\" > '" << (dir_ / "first.bus").string() << "'\n"
                             "for i in $(seq 600); do [ -e '" << (dir_ / "stop").string() << "' ] && exit 0; sleep 0.1; done\n";
  std::ofstream(second_sh) << "#!/bin/sh\n"
                              "cat \"$XDG_CONFIG_HOME\"/*/server.json > '" << (dir_ / "second.server").string() << "'\n"
                              "echo \"$DBUS_SESSION_BUS_ADDRESS\" > '" << (dir_ / "second.bus").string() << "'\n";
  fs::permissions(first_sh, fs::perms::owner_all);
  fs::permissions(second_sh, fs::perms::owner_all);
  // None runs yet: the second has nothing to join and says so.
  pid_t alone = spawn(script(second_sh.string(), {"--second"}), {}, (dir_ / "alone.txt").string());
  EXPECT_NE(wait_exit(alone, 20s), 0);
  EXPECT_NE(slurp(dir_ / "alone.txt").find("start one with scripts/run first"), std::string::npos) << slurp(dir_ / "alone.txt");

  pid_t first = spawn(script(first_sh.string(), {}), {}, (dir_ / "first.txt").string());
  vy::testing::wait_until([&] { return !slurp(dir_ / "first.bus").empty(); });
  ASSERT_FALSE(slurp(dir_ / "first.bus").empty()) << slurp(dir_ / "first.txt");
  // The web view's cache is the profile's, beside its settings, not the user's ~/.cache.
  {
    std::istringstream folders(slurp(dir_ / "first.folders"));
    fs::path cache, config;
    folders >> cache >> config;
    EXPECT_EQ(cache.parent_path(), config.parent_path()) << slurp(dir_ / "first.folders");
    EXPECT_EQ(cache.filename(), "cache");
  }
  // With no runtime folder the address waits in a folder of this user's alone.
  const fs::path info_dir = dir_ / ("vy-run-" + std::to_string(::getuid()));
  EXPECT_EQ(fs::status(info_dir).permissions(), fs::perms::owner_all);
  EXPECT_EQ(addresses_in(info_dir), 1u);
  pid_t second = spawn(script(second_sh.string(), {"--second"}), {}, (dir_ / "second.txt").string());
  EXPECT_EQ(wait_exit(second, 60s), 0) << slurp(dir_ / "second.txt");
  EXPECT_FALSE(slurp(dir_ / "first.server").empty());
  EXPECT_EQ(slurp(dir_ / "second.server"), slurp(dir_ / "first.server")) << "not the same service";
  EXPECT_FALSE(slurp(dir_ / "second.bus").empty());
  EXPECT_NE(slurp(dir_ / "second.bus"), slurp(dir_ / "first.bus")) << "one bus for two programs";
  std::ofstream(dir_ / "stop") << "";
  EXPECT_EQ(wait_exit(first, 30s), 0) << slurp(dir_ / "first.txt");
  // The address left with the service.
  EXPECT_EQ(addresses_in(info_dir), 0u);
}

// Two first runs at once: the later one's end takes only its own address away, and a
// second program then joins the service of the first, which still runs.
TEST_F(RunScript, AFirstRunsEndLeavesAnotherRunsServiceToJoin) {
  const auto launcher = [&](const std::string& name, bool waits) {
    const fs::path sh = dir_ / (name + ".sh");
    std::ofstream(sh) << "#!/bin/sh\n"
                         "cat \"$XDG_CONFIG_HOME\"/*/server.json > '" << (dir_ / (name + ".server")).string() << "'\n"
                      << (waits ? "for i in $(seq 600); do [ -e '" + (dir_ / (name + ".stop")).string() +
                                      "' ] && exit 0; sleep 0.1; done\n"
                                : "");
    fs::permissions(sh, fs::perms::owner_all);
    return sh.string();
  };
  const auto started = [&](const std::string& name) {
    return vy::testing::wait_until([&] { return !slurp(dir_ / (name + ".server")).empty(); });
  };
  pid_t a = spawn(script(launcher("a", true), {}), {}, (dir_ / "a.txt").string());
  ASSERT_TRUE(started("a")) << slurp(dir_ / "a.txt");
  pid_t b = spawn(script(launcher("b", true), {}), {}, (dir_ / "b.txt").string());
  ASSERT_TRUE(started("b")) << slurp(dir_ / "b.txt");
  ASSERT_NE(slurp(dir_ / "a.server"), slurp(dir_ / "b.server"));
  std::ofstream(dir_ / "b.stop") << "";
  EXPECT_EQ(wait_exit(b, 30s), 0) << slurp(dir_ / "b.txt");

  pid_t second = spawn(script(launcher("second", false), {"--second"}), {}, (dir_ / "second.txt").string());
  EXPECT_EQ(wait_exit(second, 60s), 0) << slurp(dir_ / "second.txt");
  EXPECT_EQ(slurp(dir_ / "second.server"), slurp(dir_ / "a.server")) << "not the service that still runs";
  std::ofstream(dir_ / "a.stop") << "";
  EXPECT_EQ(wait_exit(a, 30s), 0) << slurp(dir_ / "a.txt");
  EXPECT_EQ(addresses_in(dir_ / ("vy-run-" + std::to_string(::getuid()))), 0u);
}

// A first run with a data folder started again comes back at the same address with the
// same CA, so a second program of the earlier run finds its service again.
TEST_F(RunScript, AFirstRunWithADataFolderComesBackWhereItWas) {
  const fs::path report_sh = dir_ / "report.sh";
  std::ofstream(report_sh) << "#!/bin/sh\n"
                              "{ cat \"$XDG_CONFIG_HOME\"/*/server.json; cat \"$SSL_CERT_FILE\"; } > \"$VY_RUN_RESULT\"\n";
  fs::permissions(report_sh, fs::perms::owner_all);
  const auto once = [&](const std::string& name) {
    std::vector<std::string> argv = {"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "XDG_RUNTIME_DIR", "-u",
                                     "WAYLAND_DISPLAY", "DISPLAY=:999", "TMPDIR=" + dir_.path().string(),
                                     "HOME=" + dir_.path().string(), "VY_BUILD_DIR=" + std::string(VY_BUILD_DIR),
                                     "VY_RUN_SKIP_BUILD=1", "VY_RUN_LAUNCHER=" + report_sh.string(),
                                     "VY_RUN_RESULT=" + (dir_ / name).string(), std::string(VY_SOURCE_DIR) + "/scripts/run",
                                     "--data-dir", (dir_ / "kept").string()};
    pid_t pid = spawn(argv, {}, (dir_ / (name + ".txt")).string());
    EXPECT_EQ(wait_exit(pid, 60s), 0) << slurp(dir_ / (name + ".txt"));
    return slurp(dir_ / name);
  };
  const std::string first = once("first.seen");
  ASSERT_NE(first.find("server_url"), std::string::npos) << first;
  ASSERT_NE(first.find("BEGIN CERTIFICATE"), std::string::npos) << first;
  EXPECT_EQ(once("again.seen"), first) << "the service came back at another address or with another CA";
}

// The bus's output as the script passes it on: its line about the descriptor limit is
// left out, every other line comes through whole and in order.
TEST(RunScriptBusFilter, LeavesOutOnlyTheFdLimitLine) {
  vy::testing::TempDir dir;
  const std::string kept =
      "dbus-daemon[4242]: [session uid=0 pid=4242] Activating service name='org.freedesktop.secrets'\n"
      "dbus-daemon[4242]: [session uid=0 pid=4242] Successfully activated service 'org.freedesktop.secrets'\n"
      "a line that speaks of an fd limit in other words\n";
  std::ofstream(dir / "bus.txt")
      << "dbus-daemon[4242]: [session uid=0 pid=4242] org.freedesktop.DBus.Error.AccessDenied: Failed to set fd limit to "
         "65536: Operation not permitted\n"
      << kept << "Failed to set fd limit to 65536: Operation not permitted\n";
  const std::string command = "'" + std::string(VY_SOURCE_DIR) + "/scripts/bus-log-filter' < '" +
                              (dir / "bus.txt").string() + "' > '" + (dir / "out.txt").string() + "'";
  ASSERT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
  EXPECT_EQ(slurp(dir / "out.txt"), kept);
}

}  // namespace
}  // namespace vy::desktop::testing

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--drive") {
    auto report = vy::desktop::testing::drive(argv[2], vy::desktop::testing::env_or("VY_RUN_DRIVE", "first"));
    std::ofstream(vy::desktop::testing::env_or("VY_RUN_RESULT", "report.json")) << boost::json::serialize(report);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
