#pragma once
// Child processes for the desktop tests: a private session bus with its keyring and
// an X server of the test's own (so no other test's windows share the display).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace vy::desktop::testing {

// Starts argv with the extra environment entries (which replace inherited ones), its
// standard output and error appended to `output` when given.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& output = "");
// SIGTERM, then SIGKILL after five seconds; reaps the child.
void stop(pid_t pid);
// The child's exit status, or -1 when it still runs at the limit (it is then killed).
int wait_exit(pid_t pid, std::chrono::milliseconds limit);

// The processes whose parent is `parent` (from /proc), zombies left out.
std::vector<pid_t> children_of(pid_t parent);
// Those children, theirs, and so on down.
std::vector<pid_t> descendants_of(pid_t parent);
using vy::testing::wait_gone;

// The whole file, such as a child's log or a file it wrote; empty when there is none.
std::string slurp(const std::filesystem::path& p);

class SessionBus {
 public:
  // With `services` false the bus starts no service on demand: no keyring runs on it
  // unless the test starts one, as on a desktop without one installed.
  explicit SessionBus(bool services = true);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  vy::testing::TempDir home_;
  pid_t pid_ = -1;
  std::string address_;
};

// An unlocked gnome-keyring login keyring on the bus, kept in `home`.
bool start_keyring(const SessionBus& bus, const vy::testing::TempDir& home);

// Xvfb on a display number it picks itself (-displayfd).
class OwnDisplay {
 public:
  OwnDisplay();
  ~OwnDisplay();
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;
  // ":N", or empty when Xvfb could not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A PulseAudio server of the test's own whose default microphone plays a 440 Hz tone
// (the web view captures through it), with its socket under `home`.
class ToneMicrophone {
 public:
  explicit ToneMicrophone(const vy::testing::TempDir& home);
  ~ToneMicrophone();
  ToneMicrophone(const ToneMicrophone&) = delete;
  ToneMicrophone& operator=(const ToneMicrophone&) = delete;
  // "PULSE_SERVER=unix:...", or empty when the server did not come up.
  const std::string& env() const { return env_; }
  // The server's process, for a test that freezes it (SIGSTOP) and thaws it again.
  pid_t pid() const { return pid_; }
  // What `pactl <args>` prints on this server; nullopt when it fails.
  std::optional<std::string> pactl(const std::string& args) const;
  // The record streams the server holds open (its source outputs).
  std::size_t recordings() const;
  // The play streams that are running (sink inputs not corked).
  std::size_t playbacks() const;

 private:
  pid_t pid_ = -1;
  std::string env_;
};

}  // namespace vy::desktop::testing
