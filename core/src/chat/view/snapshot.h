#pragma once
// The user interface's start: the whole chat state pushed as a fixed series of events,
// and, once per restored session, the local copy put into an empty chat state first.

#include <optional>

#include "chat/state/chat_parts.h"
#include "events/chat_event.h"

namespace murmelo::core {

// The client policy as the realtime connection stored it, for the `policy` and
// `device_policy` events; `record` is none until a first policy has arrived.
struct StoredPolicy {
  struct Record {
    std::optional<std::string> desktop_min_version;  // "major.minor.patch"
    std::uint64_t delete_window_seconds = 0;
    std::uint32_t call_max_participants = 0;
    bool delete_chats_for_everyone = true;
    events::DevicePolicy device;
  };
  bool read_receipts = true;
  bool calls = false;
  bool video_calls = false;  // never on while calls are off
  std::optional<Record> record;
};

// The `policy` event built from the stored values (defaults when no record is stored).
events::Policy policy_event(const StoredPolicy& policy);

// Takes the session's pending local copy (once) and, when the chat list is empty, puts
// it into the chat state: the chat list, details and windows (marked restored), then
// `conversations`. Cannot fail.
Task<void> apply_local_copy(ChatParts chat);

// apply_local_copy, then `connection`, `online`, `conversations`, `spaces`, `folders`,
// `stickers` (as far as held), `policy` and, with a stored record, `device_policy`.
Task<void> chat_snapshot(ChatParts chat, StoredPolicy policy);

}  // namespace murmelo::core
