#pragma once
// What the chat features work on: the session (token, API context, answer time), the
// chat state behind its lock and the outlet its events leave through. The core's
// record hands these out; a feature takes them and nothing more of the core.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "chat/state/chat_state.h"
#include "chat/state/emit.h"
#include "chat/state/encryption_port.h"
#include "chat/state/realtime_parts.h"
#include "session/session_state.h"

namespace murmelo::core {

class EncryptionOutcomes;
class UploadLimitsCell;
struct LockedMemoryCache;
struct FileStore;

struct ChatParts {
  SessionCore& session;
  ChatStateCell& state;
  ChatOutlet out;
  // The encryption engine, or the least answers of a client without one (NoEncryption).
  EncryptionPort& e2e;
  // The client policy's read-receipts flag, kept in the local copy; none: kept as on.
  std::atomic<bool>* read_receipts = nullptr;
  // The file cache folder (one folder per account inside); none: no files on disk.
  std::optional<std::filesystem::path> files_dir{};
  // The core itself, for background work that must keep it alive while it runs;
  // expired while the core is torn down.
  std::weak_ptr<void> owner{};
  // The upload limits in force; none: the defaults.
  UploadLimitsCell* upload_limits = nullptr;
  // The core's media memory cache (stickers); none: no stickers kept in memory.
  LockedMemoryCache* media_memory = nullptr;
  // The core's file memory cache (served attachments); none: no files kept in memory.
  LockedMemoryCache* file_memory = nullptr;
  // The core's file store (the cache, the running downloads); none: no files kept.
  FileStore* file_store = nullptr;
  // The realtime connection's parts (the typing slot); none: no notices go out.
  RealtimeParts* realtime = nullptr;
  // The first pause before an upload is tried again after a passing failure.
  std::chrono::seconds upload_retry_delay{1};
  // Counts the forgotten chats: the file memory caches empty when it moved since they
  // last served. None: nothing kept in memory to forget.
  std::atomic<std::uint64_t>* memory_flushes = nullptr;
  // Where the engine's own tasks hand what they did (chat/state/encrypted_outcomes.h);
  // none: nothing of theirs is shown.
  EncryptionOutcomes* outcomes = nullptr;
};

}  // namespace murmelo::core
