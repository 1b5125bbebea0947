#pragma once
// The per-account file cache on disk: files/<account id>/<attachment id> holds an
// attachment's complete plain file, ".part" the file while it downloads, ".chat" the
// conversation that carries it. Pruning keeps an account's files within a budget,
// least recently used first (recency is the last-write time; a cache hit refreshes it).
//
// Threading: the functions here block (file-system calls); callers run them on the
// blocking pool.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/forget/forget.h"
#include "json/uuid.h"

namespace murmelo::core {

using murmelo::json::Uuid;

struct FileCache {
  std::filesystem::path dir;  // the `files` folder
  std::uint64_t max_bytes = std::uint64_t{2} << 30;
};

// The path functions (cached_file_path, cached_file_part_path, cached_file_chat_path)
// are the forgetting code's, which removes these files too.

// Creates dir/<account> and its parents; an existing folder is success.
std::error_code ensure_cache_dir_now(const FileCache& cache, const Uuid& account);

// Removes the least recently used files of the account until the rest fit max_bytes.
// `keep` is never removed; the ".part" of an id in `active` is counted and kept, any
// other ".part" is a stale partial download and goes. Names that are not attachment
// ids (state.db, e2e-files, ".chat" notes) are never touched. Answers the removed ids.
std::vector<Uuid> prune_cached_files_now(const FileCache& cache, const Uuid& account, const Uuid& keep,
                                         const std::vector<Uuid>& active);
// The same, asking `running` at each ".part" whether its download runs now, so a
// download started while the walk runs keeps its partial file too.
std::vector<Uuid> prune_cached_files_live(const FileCache& cache, const Uuid& account, const Uuid& keep,
                                          const std::function<bool(const Uuid&)>& running);

// The cached file when it is a regular file of exactly `expected_size` bytes; a hit
// has its last-write time set to now.
std::optional<std::filesystem::path> find_cached_file_now(const FileCache& cache, const Uuid& account,
                                                          const Uuid& id, std::uint64_t expected_size);

// Writes the conversation id as the whole ".chat" note; failures are ignored.
void write_cached_chat_file_now(const FileCache& cache, const Uuid& account, const Uuid& id,
                                const Uuid& conversation);

// The name a sender's file name becomes on this computer: the last path component only,
// no control, bidirectional-override or reserved characters, no leading dots or
// surrounding white space, not a reserved device name, at most 200 bytes (the extension
// kept); "file" when nothing is left.
std::string default_save_name(std::string_view filename);

// A fresh version 4 UUID from the system's random source (temporary file names).
Uuid random_file_uuid();

}  // namespace murmelo::core
