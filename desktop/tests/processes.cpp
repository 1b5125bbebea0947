#include "processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support/wait.h"

extern char** environ;

namespace vy::desktop::testing {
namespace {

using namespace std::chrono_literals;

// Runs argv with its standard output on a pipe; the first line the child writes there.
// With `errors`, its standard error goes to that file, and it leads a process group of
// its own.
pid_t run_with_first_line(const std::vector<std::string>& argv, std::string& line,
                          const std::vector<std::string>& env = {}, const std::string& errors = {}) {
  // The environment is made before the fork: the child only calls what is safe there.
  std::vector<std::string> entries = env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const auto key = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(env.begin(), env.end(), [&](const std::string& x) { return x.starts_with(key); }))
      entries.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    if (!errors.empty()) {
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (err >= 0) dup2(err, 2);
      setpgid(0, 0);
    }
    // Nothing of this process past the standard streams: a fake service's connections
    // held by a child would outlive the service's close of them.
    close_range(3, ~0U, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[512];
  ssize_t n;
  while (line.find('\n') == std::string::npos && (n = read(fds[0], buffer, sizeof buffer)) > 0)
    line.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  line = line.substr(0, line.find('\n'));
  return pid;
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& output) {
  std::vector<std::string> all_env = env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& mine : env)
      if (mine.substr(0, mine.find('=')) == name) replaced = true;
    if (!replaced) all_env.push_back(entry);
  }
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : all_env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (wait_exit(pid, 5s) == -1) return;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (pid_t pid : vy::testing::listed_processes()) {
    auto state = vy::testing::process_state(pid);
    if (state && state->second == parent && state->first != 'Z') out.push_back(pid);
  }
  return out;
}

std::vector<pid_t> descendants_of(pid_t parent) {
  std::vector<pid_t> out;
  std::vector<pid_t> next = children_of(parent);
  while (!next.empty()) {
    const pid_t p = next.back();
    next.pop_back();
    out.push_back(p);
    for (pid_t c : children_of(p)) next.push_back(c);
  }
  return out;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

SessionBus::SessionBus(bool services) {
  // What the bus starts on demand (the keyring, the accessibility bus) keeps its files in
  // the bus's own folder: with the user's, a keyring of theirs would be asked for its
  // password, and the program would wait for a prompt nobody answers.
  const std::string h = home_.path().string();
  // The services it starts write where the bus does: into its folder, not the test's
  // output, which one of them left behind would keep open, so that the test never
  // seemed to end.
  std::string config = "--session";
  if (!services) {
    const auto file = home_ / "bus.conf";
    std::ofstream(file) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    config = "--config-file=" + file.string();
  }
  pid_ = run_with_first_line({"dbus-daemon", config, "--nofork", "--print-address=1"}, address_,
                             {"HOME=" + h, "XDG_DATA_HOME=" + h + "/data", "XDG_CONFIG_HOME=" + h + "/config",
                              "XDG_CACHE_HOME=" + h + "/cache", "XDG_RUNTIME_DIR=" + h},
                             h + "/bus.log");
}
SessionBus::~SessionBus() {
  // Services the bus started (the accessibility launcher and its registry, say) would
  // outlive it. They are in the bus's process group, also one that a service was just
  // forking when the bus's children were looked up; one that left the group is a
  // descendant still.
  if (pid_ > 0) {
    const std::vector<pid_t> started = descendants_of(pid_);
    kill(-pid_, SIGTERM);
    for (pid_t p : started) kill(p, SIGTERM);
    if (!wait_gone(started, 2s)) {
      kill(-pid_, SIGKILL);
      for (pid_t p : started) kill(p, SIGKILL);
    }
  }
  stop(pid_);
}

bool start_keyring(const SessionBus& bus, const vy::testing::TempDir& home) {
  const std::string env = "env DBUS_SESSION_BUS_ADDRESS='" + bus.address() + "' HOME='" + home.path().string() +
                          "' XDG_RUNTIME_DIR='" + home.path().string() + "' ";
  const std::string cmd = "printf '\\n' | " + env + "gnome-keyring-daemon --unlock >/dev/null 2>&1 && " +
                          "printf '\\n' | " + env + "gnome-keyring-daemon --start >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

OwnDisplay::OwnDisplay() {
  std::string number;
  // -displayfd 1: Xvfb picks a free display and writes its number to our pipe.
  pid_ = run_with_first_line({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, number);
  if (!number.empty()) name_ = ":" + number;
}
OwnDisplay::~OwnDisplay() { stop(pid_); }

ToneMicrophone::ToneMicrophone(const vy::testing::TempDir& home) {
  const auto dir = home / "pulse";
  std::filesystem::create_directories(dir);
  const std::string socket = (dir / "native").string();
  pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
                "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                "-L", "module-sine-source rate=48000 frequency=440 source_name=tone",
                "-L", "module-null-sink", "--log-target=stderr"},
               // No session bus: with one (or an X display to start one on) every server
               // claims the same bus name, and a second test's server exits at once.
               {"PULSE_RUNTIME_PATH=" + dir.string(), "HOME=" + home.path().string(),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vy-no-bus"},
               (dir / "pulse.log").string());
  // Ready once the socket answers and the tone is the default source.
  const std::string server = "PULSE_SERVER=unix:" + socket;
  if (vy::testing::wait_until(
          [&] { return std::system((server + " pactl set-default-source tone >/dev/null 2>&1").c_str()) == 0; },
          vy::testing::kPatience, std::chrono::milliseconds(100)))
    env_ = server;
}
ToneMicrophone::~ToneMicrophone() {
  // A frozen server ends as a running one does.
  if (pid_ > 0) kill(pid_, SIGCONT);
  stop(pid_);
}

std::optional<std::string> ToneMicrophone::pactl(const std::string& args) const {
  if (env_.empty()) return std::nullopt;
  FILE* out = popen(("LC_ALL=C " + env_ + " pactl " + args + " 2>/dev/null").c_str(), "r");
  if (!out) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  if (pclose(out) != 0) return std::nullopt;
  return text;
}

std::size_t ToneMicrophone::recordings() const {
  const auto listed = pactl("list short source-outputs");
  if (!listed) return 0;
  return static_cast<std::size_t>(std::count(listed->begin(), listed->end(), '\n'));
}

std::size_t ToneMicrophone::playbacks() const {
  const auto listed = pactl("list sink-inputs");
  if (!listed) return 0;
  std::size_t n = 0;
  for (std::size_t at = 0; (at = listed->find("Corked: no", at)) != std::string::npos; at += 10) ++n;
  return n;
}

}  // namespace vy::desktop::testing
