#include "support/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace vy::testing {
namespace {

using namespace std::chrono_literals;

// What a /proc file holds, or as much as could be read: a process that ends while its
// files are read fails the read (ESRCH), which a stream would throw.
std::string read_proc_file(const std::string& file) {
  std::string out;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fd);
  return out;
}

std::string proc_file(pid_t pid, const char* name) { return "/proc/" + std::to_string(pid) + "/" + name; }

bool ended(pid_t pid) {
  const auto state = process_state(pid);
  return !state || state->first == 'Z';
}

// Whether `text` holds `dir` as a whole path or the start of one under it: the folder
// "/tmp/vy-test-ab12cd" is not named by "/tmp/vy-test-ab12cd2".
bool names(std::string_view text, std::string_view dir) {
  for (auto at = text.find(dir); at != std::string_view::npos; at = text.find(dir, at + 1)) {
    const auto end = at + dir.size();
    if (end == text.size() || text[end] == '/' || text[end] == '\0' || text[end] == ':') return true;
  }
  return false;
}

// Whether the process is the first of a process namespace of its own (as bubblewrap's is,
// around a sandboxed web process): the kernel gives it no signal that it has no handler
// for, SIGTERM among them.
bool leads_a_pid_namespace(pid_t pid) {
  std::istringstream status(read_proc_file(proc_file(pid, "status")));
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("NSpid:")) continue;
    const auto last = line.find_last_not_of(" \t");
    const auto from = line.find_last_of(" \t", last);
    return line.find_first_not_of(" \t", 6) < from && line.substr(from + 1, last - from) == "1";
  }
  return false;
}

}  // namespace

std::vector<pid_t> listed_processes() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

std::optional<std::pair<char, pid_t>> process_state(pid_t pid) {
  const std::string line = read_proc_file(proc_file(pid, "stat"));
  // The name in parentheses may hold spaces and parentheses of its own.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  pid_t ppid = 0;
  if (!(rest >> state >> ppid)) return std::nullopt;
  return std::pair{state, ppid};
}

bool wait_gone(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (pid_t pid : pids) {
    while (!ended(pid)) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(20ms);
    }
  }
  return true;
}

std::vector<pid_t> processes_naming(const std::filesystem::path& dir) {
  const std::string wanted = dir.string();
  std::vector<pid_t> out;
  for (pid_t pid : listed_processes()) {
    // This process's own environment is the one it started with, not what it set since.
    if (pid == ::getpid() || ended(pid)) continue;
    if (names(read_proc_file(proc_file(pid, "environ")), wanted) || names(read_proc_file(proc_file(pid, "cmdline")), wanted))
      out.push_back(pid);
  }
  return out;
}

void end_processes_naming(const std::filesystem::path& dir) noexcept {
  try {
    for (int round = 0; round < 5; ++round) {
      const auto left = processes_naming(dir);
      if (left.empty()) break;
      for (pid_t pid : left) ::kill(pid, leads_a_pid_namespace(pid) ? SIGKILL : SIGTERM);
      if (wait_gone(left, 5s)) continue;
      for (pid_t pid : left) ::kill(pid, SIGKILL);
      wait_gone(left, 30s);
    }
  } catch (...) {
    // Out of memory at worst: the caller goes on without the look.
  }
}

}  // namespace vy::testing
