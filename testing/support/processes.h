#pragma once
// The machine's processes as /proc shows them, for tests that must know what a program
// they started (or its web processes) still runs.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace vy::testing {

// Every process id /proc lists now.
std::vector<pid_t> listed_processes();
// The state letter and parent of a process, from /proc/<pid>/stat; none when it is gone.
std::optional<std::pair<char, pid_t>> process_state(pid_t pid);
// Waits until each process has ended (gone or a zombie), up to the limit; false if one
// still runs then.
bool wait_gone(const std::vector<pid_t>& pids, std::chrono::milliseconds limit);

// The processes other than this one whose environment or arguments name `dir` (or a path
// under it).
std::vector<pid_t> processes_naming(const std::filesystem::path& dir);
// Asks those processes to end, then makes them, until none is left (a process may start
// another as it ends). Never throws.
void end_processes_naming(const std::filesystem::path& dir) noexcept;

}  // namespace vy::testing
