#pragma once
// Saving the local copy: the snapshot taken from the chat state and the signed-in
// account, checked against the session, and written on the blocking pool. Failures
// are logged ("could not write the local copy"), never returned.
//
// Lock order on this path: the session lock, then the chat-state lock (never both at
// once), then the generation lock, then the store's lock.

#include <atomic>
#include <chrono>
#include <optional>

#include "chat/state/chat_state.h"
#include "local_db/snapshot.h"
#include "runtime/dirty_flag.h"
#include "session/session_state.h"

namespace murmelo::core {

// What the local copy is taken from; each part is owned elsewhere.
struct LocalCopySources {
  SessionCore& session;  // the signed-in account, its local key, files and timings
  ChatStateCell& chat;
  const std::atomic<bool>& read_receipts;  // the client policy's flag
};

// How many chats get their details and messages kept, and how many messages each.
inline constexpr std::size_t kKeptChats = 30;
inline constexpr std::size_t kKeptMessages = 60;

// The snapshot of the chat state for the signed-in account; none when no account
// record is signed in. Every chat is in `conversations` (drafts removed); the 30
// with the newest last message get their details and newest 60 messages.
Task<std::optional<Snapshot>> take_snapshot(LocalCopySources sources);

// Writes the snapshot when the session is still signed in as its account and no newer
// snapshot was written meanwhile; checked_at and the offline limit come from the
// session at this point.
Task<void> write_local_copy(SessionCore& session, Snapshot snapshot);

// Takes and writes the snapshot, unless the chat list is empty (a stored copy stays).
Task<void> save_local_copy(LocalCopySources sources);

// The saver: once `dirty` is raised, waits `interval` for the changes that follow to
// gather, clears it and saves; it sleeps while nothing changes. Runs until cancelled.
Task<void> run_snapshot_saver(LocalCopySources sources, DirtyFlag& dirty,
                              std::chrono::steady_clock::duration interval);

}  // namespace murmelo::core
