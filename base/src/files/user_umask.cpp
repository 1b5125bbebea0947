#include "files/user_umask.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>

namespace murmelo::files {
namespace {

// -1 until the program enters its private umask.
std::atomic<int> kept_user_umask{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a forked child");

// The process's umask, read without changing it (the kernel tells it since Linux 4.7).
mode_t current_umask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return 022;
  unsigned mask = 022;
  char line[256];
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
  std::fclose(status);
  return static_cast<mode_t>(mask & 0777);
}

}  // namespace

void enter_private_umask() {
  if (kept_user_umask.load() >= 0) return;
  const mode_t before = ::umask(077);
  kept_user_umask.store(static_cast<int>(before & 0777));
}

mode_t user_umask() {
  const int kept = kept_user_umask.load();
  return kept >= 0 ? static_cast<mode_t>(kept) : current_umask();
}

void restore_user_umask() noexcept {
  const int kept = kept_user_umask.load();
  if (kept >= 0) ::umask(static_cast<mode_t>(kept));
}

void restore_user_umask_in_child(void*) noexcept { restore_user_umask(); }

}  // namespace murmelo::files
