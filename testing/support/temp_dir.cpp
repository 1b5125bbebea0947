#include "support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace vy::testing {
namespace {

using namespace std::chrono_literals;

// Whether `text` holds `dir` as a whole path or the start of one under it: the folder
// "/tmp/vy-test-ab12cd" is not named by "/tmp/vy-test-ab12cd2".
bool names(std::string_view text, std::string_view dir) {
  for (auto at = text.find(dir); at != std::string_view::npos; at = text.find(dir, at + 1)) {
    const auto end = at + dir.size();
    if (end == text.size() || text[end] == '/' || text[end] == '\0' || text[end] == ':') return true;
  }
  return false;
}

// What the file holds, or as much as could be read: a process that ends while its /proc
// files are read fails the read (ESRCH), which a stream would throw from a destructor.
std::string read_all(const std::string& file) {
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

// Whether the process is gone: no longer there, or a zombie that writes nothing more.
bool gone(pid_t pid) {
  const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

// Whether the process is the first of a process namespace of its own (as bubblewrap's is,
// around a sandboxed web process): the kernel gives it no signal that it has no handler
// for, SIGTERM among them.
bool leads_a_pid_namespace(pid_t pid) {
  std::istringstream status(read_all("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("NSpid:")) continue;
    const auto last = line.find_last_not_of(" \t");
    const auto from = line.find_last_of(" \t", last);
    return line.find_first_not_of(" \t", 6) < from && line.substr(from + 1, last - from) == "1";
  }
  return false;
}

}  // namespace

std::vector<pid_t> processes_naming(const std::filesystem::path& dir) {
  const std::string wanted = dir.string();
  std::vector<pid_t> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    // This process's own environment is the one it started with, not what it set since.
    if (pid == ::getpid() || gone(pid)) continue;
    if (names(read_all("/proc/" + name + "/environ"), wanted) || names(read_all("/proc/" + name + "/cmdline"), wanted))
      out.push_back(pid);
  }
  return out;
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& under) {
  std::string pattern = (under / "vy-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

namespace {

// A process given the folder (a program's home, say) would go on writing into it, and
// make it again, after it was removed: a program its test started outside the driver,
// or the web and network processes of one that was killed, which no longer descend
// from anything the test waits for. Whatever still names the folder is asked to end,
// then made to; a process may start another as it ends, so the look is taken again
// until nothing names it.
void end_what_names(const std::filesystem::path& dir) {
  for (int round = 0; round < 5; ++round) {
    const auto left = processes_naming(dir);
    if (left.empty()) break;
    for (pid_t pid : left) ::kill(pid, leads_a_pid_namespace(pid) ? SIGKILL : SIGTERM);
    auto until = std::chrono::steady_clock::now() + 5s;
    bool all_gone = false;
    while (!(all_gone = std::all_of(left.begin(), left.end(), gone)) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    if (all_gone) continue;
    for (pid_t pid : left) ::kill(pid, SIGKILL);
    until = std::chrono::steady_clock::now() + 30s;
    while (!std::all_of(left.begin(), left.end(), gone) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
  }
}

}  // namespace

TempDir::~TempDir() {
  // The look must never end the test's process from a destructor; at worst the folder
  // goes without it.
  try {
    end_what_names(path_);
  } catch (...) {
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vy::testing
