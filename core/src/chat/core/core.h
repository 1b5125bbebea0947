#pragma once
// The record of the running chat core (configuration, connection state, reconnect
// signal) over the core client (session/session_state.h). Feature modules add their parts as they land; the
// behaviour lives in those modules, not here.
//
// Threading: shared between tasks; each mutable part carries its own lock or is atomic.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "chat/sending/no_encryption.h"
#include "chat/sending/outcomes.h"
#include "chat/state/call_state.h"
#include "chat/state/realtime_parts.h"
#include "chat/state/chat_parts.h"
#include "chat/state/chat_state.h"
#include "chat/state/emit.h"
#include "chat/state/remember.h"
#include "device/device_file.h"
#include "chat/files/download.h"
#include "chat/previews/preview.h"
#include "model/connection_state.h"
#include "runtime/async_mutex.h"
#include "runtime/notify.h"
#include "runtime/watch.h"
#include "session/session_state.h"
#include "chat/files/limits.h"

namespace murmelo::core {

class EventSink;

struct CoreConfig {
  std::optional<std::filesystem::path> files_dir;
  std::chrono::seconds realtime_read_limit{60};
  std::chrono::seconds reconnect_delay_min{1};
  std::chrono::seconds reconnect_delay_max{30};
  std::chrono::seconds upload_retry_delay{30};  // the upload loop doubles it after each transient failure
  std::chrono::seconds snapshot_interval{3};
  std::uint64_t reserved_limit = std::uint64_t{1} << 31;
};

struct ChatCore {
  ChatCore() { chat_state.deliver_through(&events); }

  std::weak_ptr<ChatCore> self_ref;
  std::shared_ptr<CoreClient> client;
  std::shared_ptr<EventSink> sink;  // the one UI-event sink
  CoreConfig config;
  std::optional<std::filesystem::path> files_dir;

  // The connection state and online users as emit_event last recorded them.
  EventBookkeeping bookkeeping;

  // Ends the realtime supervisor's wait between sessions.
  Notify reconnect_nudge;
  // Set when the chat list, a chat or a history window changed; the saver clears it.
  DirtyFlag snapshot_dirty;
  // The chat state's events on their way to the sink, in change order.
  EventQueue events;
  // The chat state behind the chat-state lock.
  ChatStateCell chat_state;
  // Attachment ids of encrypted messages to their message, behind its own mutex.
  AttachmentIndex attachment_index;
  // The account's local encrypted history; none until it is open.
  std::shared_ptr<LocalHistory> local_history;
  // The client policy's read-receipts flag, kept in the local copy.
  std::atomic<bool> read_receipts{true};
  // The realtime switch, the typing slot and the connection's clocks.
  RealtimeParts realtime;
  // The guarded client of link previews, built on first use.
  LinkPreviewClientCell link_preview_client;
  // The running group calls seen and the call this device has joined.
  CallState calls;
  // The file cache, the running downloads and the file memory caches.
  std::shared_ptr<FileStore> files;
  // The upload limits in force, behind their own reader-writer lock.
  UploadLimitsCell upload_limits;
  // The encryption engine the chat features reach; by default none, and they answer
  // as a client without one.
  std::shared_ptr<EncryptionPort> e2e = std::make_shared<NoEncryption>();
  // Where the engine's own tasks hand what they did.
  SendingOutcomes outcomes;

  ConnectionState connection() {
    std::lock_guard lock(bookkeeping.mutex);
    return bookkeeping.connection;
  }
  // What the chat features take of the core.
  ChatOutlet outlet();
  ChatParts chat_parts();
  FileParts file_parts() { return FileParts{chat_parts(), files}; }
  // Wakes the realtime supervisor when the last recorded state is offline.
  void nudge_if_offline();

  static std::shared_ptr<ChatCore> create(std::shared_ptr<CoreClient> client, std::shared_ptr<EventSink> sink,
                                         CoreConfig config);
};

}  // namespace murmelo::core
