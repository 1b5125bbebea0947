// The program as the Linux desktop meets it: its command line answered before anything
// starts, and a running program whose window class is the desktop entry's, whose
// process keeps its name, whose login item skips a program that is gone, whose files
// are the user's alone under a permissive umask, and whose runtime folder goes at exit.
// The package test runs these on the extracted package (VY_INSTALLED_PROGRAM).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "processes.h"
#include "program_driver.h"
#include "signed_in_program.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;
constexpr const char* kId = "dod.oz.aridura";

std::string program_binary() { return vy::desktop::testing::program_binary(VY_DESKTOP_PROGRAM); }

// The desktop entry that goes with the program: the package's beside an installed copy,
// else the source tree's.
fs::path desktop_entry() {
  const char* installed = std::getenv("VY_INSTALLED_PROGRAM");
  if (installed && *installed)
    return fs::path(installed).parent_path().parent_path() / "share" / "applications" / (std::string(kId) + ".desktop");
  return fs::path(VY_SOURCE_DIR) / "packaging" / (std::string(kId) + ".desktop");
}

std::string key_of(const std::string& text, const std::string& key) {
  std::smatch m;
  if (std::regex_search(text, m, std::regex("(^|\n)" + key + "=([^\n]*)"))) return m[2];
  return {};
}

std::string run_output(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

unsigned mode_of(const fs::path& p) { return static_cast<unsigned>(fs::symlink_status(p).permissions()); }

// Each option the manual page documents (\-\-name or \-x).
std::set<std::string> manual_options() {
  std::set<std::string> options;
  const std::string page = slurp(fs::path(VY_SOURCE_DIR) / "packaging" / "vy.1");
  const std::regex option(R"(\\-(\\-)?([a-z][a-z\\-]*))");
  for (std::sregex_iterator it(page.begin(), page.end(), option), end; it != end; ++it) {
    std::string name = (*it)[2];
    name = std::regex_replace(name, std::regex(R"(\\-)"), "-");
    options.insert((*it)[1].matched ? "--" + name : "-" + name);
  }
  return options;
}

// Each variable the manual page's ENVIRONMENT section names (.B NAME).
std::set<std::string> manual_variables() {
  std::set<std::string> names;
  const std::string page = slurp(fs::path(VY_SOURCE_DIR) / "packaging" / "vy.1");
  const auto from = page.find(".SH ENVIRONMENT"), to = page.find(".SH FILES");
  if (from == std::string::npos || to == std::string::npos) return names;
  const std::string section = page.substr(from, to - from);
  const std::regex variable(R"(\n\.B ([A-Z_]+)\n)");
  for (std::sregex_iterator it(section.begin(), section.end(), variable), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

// The text with every run of white space as one space.
std::string flat(const std::string& text) { return std::regex_replace(text, std::regex(R"(\s+)"), " "); }

// The three places that tell of a desktop without a keyring say that a computer that
// comes back by the recovery key or a link reads only what is written after it.
TEST(CommandLine, TheManualAndTheReadmeSayWhatAComputerWithoutAKeyringReadsAgain) {
  const std::string page = flat(slurp(fs::path(VY_SOURCE_DIR) / "packaging" / "vy.1"));
  EXPECT_NE(page.find("but only what is written after that"), std::string::npos) << page;
  const std::string readme = flat(slurp(fs::path(VY_SOURCE_DIR) / "README.md"));
  EXPECT_NE(readme.find("by the recovery key or linking, and then reads only what is written after that"),
            std::string::npos);
}

TEST(CommandLine, UsageVersionAndUnknownOptionsEndBeforeAnythingStarts) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  } cases[] = {
      {{"--help"}, 0, "Usage: vy"},
      {{"-h"}, 0, "Usage: vy"},
      {{"velko://u/alice", "--help"}, 0, "Usage: vy"},
      {{"--version"}, 0, "vy "},
      {{"--no-such-option"}, 2, "unknown option --no-such-option\nUsage: vy"},
      {{"-x", "--help"}, 2, "unknown option -x\nUsage: vy"},
  };
  const auto documented = manual_options();
  ASSERT_TRUE(documented.contains("--at-login")) << "the manual page lists no options";
  const auto variables = manual_variables();
  ASSERT_TRUE(variables.contains("SSL_CERT_FILE")) << "the manual page names no variables";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    vy::testing::TempDir home;
    std::vector<std::string> argv = {program_binary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // No display and no bus: anything past the command line would fail or hang.
    const std::vector<std::string> env = {"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                          "XDG_DATA_HOME=" + (home / "data").string(), "DISPLAY=", "WAYLAND_DISPLAY=",
                                          "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
    const fs::path output = home / "output.txt";
    pid_t pid = spawn(argv, env, output.string());
    EXPECT_EQ(wait_exit(pid, vy::testing::kPatience), c.status);
    const std::string said = slurp(output);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    if (c.said == "Usage: vy") {
      // Without a keyring, what comes back after the recovery key or a link.
      EXPECT_NE(flat(said).find("reads only what is written from then on"), std::string::npos) << said;
      for (const auto& option : documented) EXPECT_NE(said.find(option), std::string::npos) << option << " in\n" << said;
      for (const auto& name : variables) EXPECT_NE(said.find(name), std::string::npos) << name << " in\n" << said;
    }
    if (c.args.front() == "--version") {
      EXPECT_TRUE(std::regex_match(said, std::regex("vy [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << said;
    }
    // Nothing of a run: no settings folder, no login item.
    EXPECT_FALSE(fs::exists(home / "config")) << said;
    EXPECT_FALSE(fs::exists(home / "data")) << said;
  }
}

// The top-level window titled "Velko" that is mapped, by its id.
std::string main_window_id(const std::string& display) {
  return run_output("DISPLAY=" + display + " xwininfo -root -tree 2>/dev/null | grep '\"Velko\"' | awk '{print $1}' |"
                    " while read id; do DISPLAY=" + display + " xwininfo -id $id | grep -q IsViewable && echo $id; done |"
                    " head -n 1 | tr -d '\\n'");
}

TEST(DesktopIntegration, WindowClassProcessNameLoginItemFileModesAndRuntimeFolder) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no Xvfb";
  SessionBus bus;
  vy::testing::TempDir home;
  // A user whose umask lets everyone read and write what is made.
  const mode_t umask_before = ::umask(0);
  auto env = program_env(bus, home);
  env.push_back("DISPLAY=" + display.name());
  auto program = std::make_unique<DrivenProgram>(program_binary(), env);
  ::umask(umask_before);
  ASSERT_FALSE(program->session().empty()) << program->failure();
  ASSERT_TRUE(program->wait_for("return !!document.querySelector('input[name=login]');")) << "no sign-in screen";

  // The window's class is what the desktop entry ties to its launcher.
  const std::string entry = slurp(desktop_entry());
  const std::string wm_class = key_of(entry, "StartupWMClass");
  ASSERT_FALSE(wm_class.empty()) << desktop_entry();
  std::string window;
  ASSERT_TRUE(vy::testing::wait_until([&] { return !(window = main_window_id(display.name())).empty(); }));
  const std::string shown = run_output("DISPLAY=" + display.name() + " xprop -id " + window + " WM_CLASS");
  EXPECT_EQ(shown, "WM_CLASS(STRING) = \"" + wm_class + "\", \"" + wm_class + "\"\n");

  // One runtime folder, the tray's picture in it named by the process.
  const fs::path runtime = home / kId;
  const pid_t pid = tray_pid(runtime);
  ASSERT_GT(pid, 0) << "no tray picture in " << runtime;
  for (const auto& e : fs::directory_iterator(home.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(std::string(kId) + "-")) << e.path();

  // The process keeps the executable's name (what ps and pgrep -x see).
  EXPECT_EQ(slurp("/proc/" + std::to_string(pid) + "/comm"), fs::path(program_binary()).filename().string().substr(0, 15) + "\n");

  // The login item of the first run names the program to try first, and is valid.
  const fs::path autostart = home / "config" / "autostart" / "Velko.desktop";
  ASSERT_TRUE(vy::testing::wait_until([&] { return fs::exists(autostart); }));
  EXPECT_EQ(key_of(slurp(autostart), "TryExec"), fs::canonical(program_binary()).string()) << slurp(autostart);
  EXPECT_EQ(std::system(("desktop-file-validate '" + autostart.string() + "'").c_str()), 0) << slurp(autostart);

  // What the program keeps is the user's alone whatever the umask: its settings, each
  // of its own folders (the web view's storage and cache among them).
  const fs::path settings = home / "config" / kId;
  ASSERT_TRUE(vy::testing::wait_until([&] { return fs::exists(settings / "general.json"); }));
  EXPECT_EQ(mode_of(settings), 0700u);
  for (const auto& e : fs::recursive_directory_iterator(settings))
    EXPECT_EQ(mode_of(e.path()), e.is_directory() ? 0700u : 0600u) << e.path();
  for (const fs::path& folder : {home / "data" / kId, home / "data" / kId / "webview", home / "cache" / kId,
                                 home / "cache" / kId / "webview", runtime})
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  EXPECT_EQ(mode_of(autostart), 0600u);

  // Closing the window quits (no panel shows a tray here), and the folder goes with it.
  program->click(program->element(".caption-close"));
  // A process being reaped answers "No such process" to a look at its /proc folder.
  EXPECT_TRUE(vy::testing::wait_until([&] {
    std::error_code ec;
    return !fs::exists("/proc/" + std::to_string(pid) + "/comm", ec) || ec ||
           slurp("/proc/" + std::to_string(pid) + "/stat").find(") Z ") != std::string::npos;
  })) << "the program did not end";
  program.reset();
  EXPECT_FALSE(fs::exists(runtime)) << runtime;
}

}  // namespace
}  // namespace vy::desktop::testing
