#pragma once
// The one durable replacement of a small file: the new text goes to NAME.tmp beside
// it, is flushed to the disk, renamed over NAME, and the folder is flushed, so after
// a crash or power loss at any point the file holds either its old or its new text,
// whole.
//
// Threading: blocking file calls; run it on the blocking pool, never on the main
// thread or a runtime worker.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace murmelo::files {

struct AtomicWriteOptions {
  // Permission bits of the file, whatever the umask: what the program keeps is the
  // user's alone.
  mode_t mode = 0600;
  // Runs after the temporary file is flushed and before the rename; the tests end
  // the process here to stand for a crash.
  std::function<void()> before_rename;
};

// The temporary path: `path` with ".tmp" added (general.json -> general.json.tmp).
std::filesystem::path temporary_path(const std::filesystem::path& path);

// Creates missing folders (0700), then writes `text` durably over `path`. The error names
// the failing step and the system's reason; the old file is then untouched (a
// temporary file may be left behind and is overwritten by the next write).
std::expected<void, std::string> write_atomically(const std::filesystem::path& path, std::string_view text,
                                                  const AtomicWriteOptions& options = {});

}  // namespace murmelo::files
