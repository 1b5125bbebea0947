#pragma once
// The realtime supervisor: one long-lived task per process that keeps one realtime
// session running while an account is signed in, waits between sessions with a
// jittered doubling backoff that the reconnect nudge cuts short, clears the client's
// memory whenever the account is not signed in or changes, and starts the local-copy
// saver. Sessions never overlap.
//
// Threading: the supervisor is one task; the nudge and the switch may be touched from
// any thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "chat/core/core.h"

namespace murmelo::core {

// 0.75 + (n mod 500) / 1000, n the nanoseconds part of `now` (0 before 1970).
double backoff_factor(std::chrono::system_clock::time_point now);
// backoff x factor, rounded to the nearest nanosecond.
std::chrono::nanoseconds backoff_delay(std::chrono::nanoseconds backoff, std::chrono::system_clock::time_point now);

Task<void> realtime_supervisor(std::shared_ptr<ChatCore> core);

// Sets the realtime-connected flag; false also empties the outgoing-frame slot.
Task<void> set_realtime_connected(ChatCore& core, bool connected);

// Clears what the core holds for the previous account: uploads aborted, the chat
// state replaced, the typing sender dropped, the previous account's cached files
// removed when it is neither kept nor current, and `online` with no users emitted.
Task<void> reset_client_state(ChatCore& core);

// The kept accounts of the credential record; empty when it cannot be read. `ok` is
// cleared when the record could not be read.
std::vector<Uuid> read_kept_ids(SessionCore& session, bool* ok = nullptr);
// Whether the credential store keeps nothing past this run (no keyring runs).
bool store_lasts_this_run_only(SessionCore& session);
// Deletes every entry of `folder` not named after one of `keep` (lowercase ids), but
// a folder that holds a local database (or cannot be read): only an explicit end of
// that account deletes its history. Links are removed, never followed. Never fails.
Task<void> prune_account_folders(SessionCore& session, std::filesystem::path folder, std::vector<Uuid> keep);

}  // namespace murmelo::core
