#pragma once
// The local copy of the chat state: one Snapshot, stored in state.db in parts (a head
// row and a row per chat-list entry, details and timeline, each its compact JSON) so a
// save rewrites only what changed; read back at start as the one JSON body the parts
// make, written by the saver.
//
// Threading: blocking; every database step runs under the store's lock, never the
// JSON work.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "local_db/local_store.h"
#include "model/conversation.h"
#include "model/me.h"
#include "model/message.h"

namespace murmelo::core {

inline constexpr std::uint32_t kSnapshotVersion = 2;

// One chat's kept newest messages, oldest first.
struct CachedTimeline {
  Uuid conversation_id;
  std::vector<Message> messages;
  bool has_more_before = false;
  friend bool operator==(const CachedTimeline&, const CachedTimeline&) = default;
};
constexpr auto json_record(json::Tag<CachedTimeline>) {
  return json::record("CachedTimeline", json::required("conversation_id", &CachedTimeline::conversation_id),
                      json::required("messages", &CachedTimeline::messages),
                      json::required("has_more_before", &CachedTimeline::has_more_before));
}

struct Snapshot {
  std::uint32_t version = kSnapshotVersion;
  Me me;
  std::vector<ConversationSummary> conversations;
  std::vector<Conversation> details;
  std::vector<CachedTimeline> timelines;
  std::int64_t checked_at = 0;  // Unix seconds of the service's last confirmation
  std::uint64_t max_offline_secs = 604800;  // seven days unless the policy says; 0: no limit
  bool read_receipts = true;
  // Orders the writes of one process: taken under the chat-state lock, never stored;
  // 0 (not taken from the chat state) is never written by the saver.
  std::uint64_t local_generation = 0;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
constexpr auto json_record(json::Tag<Snapshot>) {
  return json::record("Snapshot", json::required("version", &Snapshot::version),
                      json::required("me", &Snapshot::me),
                      json::required("conversations", &Snapshot::conversations),
                      json::required("details", &Snapshot::details),
                      json::required("timelines", &Snapshot::timelines),
                      json::required("checked_at", &Snapshot::checked_at),
                      json::required("max_offline_secs", &Snapshot::max_offline_secs),
                      json::defaulted("read_receipts", &Snapshot::read_receipts));
}

// The body's record; a version other than 2 or a foreign me.id is for the caller.
json::Result<Snapshot> read_snapshot_json(std::string_view body);
// Compact JSON into `out`, which the caller wipes when done.
void write_snapshot_json(const Snapshot& snapshot, json::Writer& out);

// The stored body as one JSON text, from whichever layout holds it; none without one.
std::optional<std::string> stored_snapshot_text(sqlite::Database& db);

// The stored snapshot of this account, or none when there is none or it cannot be
// used (an unusable row is deleted). Never fails; leaves the store holding this
// account's database (or empty after a failed open).
std::optional<Snapshot> load_snapshot(const std::filesystem::path& data_folder, LocalStore& store,
                                      const UserIdBytes& user_id, LocalKey local_key);

// Serialises the snapshot and rewrites, in one transaction, the parts of its me.id's
// database that changed, opening that database first when the store holds another.
// The serialised text is wiped afterwards.
LocalDbResult<void> store_snapshot_row(const std::filesystem::path& data_folder, LocalStore& store,
                                       LocalKey local_key, const Snapshot& snapshot);

}  // namespace murmelo::core
