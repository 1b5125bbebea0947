#pragma once
// Attachment downloads into the account's file cache: at most one running download
// per attachment (later fetches join it and wait for its outcome), the cache-hit test,
// the cached-file query and saving a copy where the user chose.
//
// Threading: FileStore is shared by the core's tasks; each map has its own mutex,
// held for one lookup or change, never across a wait. The chat-state lock is taken
// only for short look-ups.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "chat/state/chat_parts.h"
#include "chat/files/at_rest.h"
#include "chat/files/file_cache.h"
#include "chat/files/memory_cache.h"
#include "runtime/watch.h"

namespace murmelo::core {

struct DownloadOutcome {
  enum class Kind { running, done, failed };
  Kind kind = Kind::running;
  std::string code;  // failed only
  bool operator==(const DownloadOutcome&) const = default;
};

struct DownloadEntry {
  TaskHandle task;
  WatchReceiver<DownloadOutcome> outcome;
};

// The file parts of one core.
struct FileStore {
  std::optional<FileCache> cache;
  std::mutex downloads_mutex;
  std::unordered_map<Uuid, DownloadEntry> downloads;
  LockedMemoryCache file_memory;
  LockedMemoryCache media_memory;
  // Moves when a chat is forgotten (ChatParts::memory_flushes).
  std::atomic<std::uint64_t> memory_flushes{0};
  // The content type and size of each video played, so its Range requests ask nothing.
  struct VideoDetails {
    std::string content_type;
    std::uint64_t size = 0;
  };
  std::mutex video_mutex;
  std::unordered_map<Uuid, VideoDetails> video_details;
  // How often the download task reports progress at most (once per interval).
  std::chrono::milliseconds progress_interval{100};

  // The ids of the downloads running now.
  std::vector<Uuid> active_downloads();
};

std::shared_ptr<FileStore> make_file_store(const std::optional<std::filesystem::path>& files_dir);

// What the file features take of the core.
struct FileParts {
  ChatParts chat;
  std::shared_ptr<FileStore> store;
};

// The account whose cache is in use: the chat state's own user, else the signed-in one.
Task<std::optional<Uuid>> current_account_id(const ChatParts& chat);

// The file of an attachment on this computer, downloaded first when needed: a cached
// plain file, or the sealed copy of an encrypted one (its key set).
Task<Result<KeptCopy>> fetch_attachment_source(FileParts files, Uuid attachment_id);
// The same, its path only (the file is on this computer once this answers).
Task<Result<std::filesystem::path>> fetch_attachment_file(FileParts files, Uuid attachment_id);

// Stops the attachment's download: every waiting fetch answers "download.cancelled".
void cancel_download(FileStore& store, const Uuid& attachment_id);

// Stops every running download (the client-state reset).
void cancel_all_downloads(FileStore& store);

// Empties both memory caches of file bytes and the played videos' details.
void clear_memory_caches(FileStore& store);

// Which of the ids are on this computer (decrypted copies first, then cached files).
Task<std::vector<Uuid>> files_cached(FileParts files, std::vector<Uuid> attachment_ids);

// Copies the attachment's file to `destination` through a hidden temporary file beside
// it; a sealed copy is decrypted there, as the user asked for the file itself.
Task<Result<void>> save_attachment_file(FileParts files, Uuid attachment_id, std::filesystem::path destination);

// The kept copy of a known encrypted attachment; none when it is not one.
Task<Result<std::optional<KeptCopy>>> e2e_attachment_path(const FileParts& files, const Uuid& attachment_id);

// The key the kept copy of `upload` is sealed under, from the signed-in account's local key.
Result<FileKey> kept_copy_key(SessionCore& session, const Uuid& upload);

// The conversation whose messages in memory carry the attachment; lock held by the caller.
std::optional<Uuid> find_attachment_conversation(const ChatState& state, const Uuid& attachment_id);

}  // namespace murmelo::core
