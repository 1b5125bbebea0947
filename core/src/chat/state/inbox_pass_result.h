#pragma once
// What a read of the encrypted inbox leaves for the chat view, gathered by the engine
// as it reads and applied by the chat side in one go once the engine lock is let go:
// the messages whose decrypted copy changed (stored already, in the order they were
// stored), the chats joined from a Welcome, the chats whose traffic waits for keys
// (with the code it waits on) and the joined call's keys when its epoch moved.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/state/call_keys.h"
#include "model/ids.h"

namespace murmelo::core {

struct InboxPassResult {
  std::vector<std::pair<ChatId, MessageId>> changed;
  std::vector<Uuid> joined;
  std::vector<std::pair<Uuid, std::string>> held;
  std::optional<CallKeys> call_keys;
  // Runs of a chat's message seqs that this device gave up by joining its group again.
  struct Missed {
    Uuid chat;
    std::int64_t from_seq = 0;
    std::int64_t to_seq = 0;
  };
  std::vector<Missed> missed;
  // The inbox was read to its end: `held` names every chat still waiting.
  bool whole = false;
};

// Adds what another read (a send's retry) left; a chat waits under its first code.
inline void merge_inbox_results(InboxPassResult& into, InboxPassResult from) {
  into.changed.insert(into.changed.end(), from.changed.begin(), from.changed.end());
  into.joined.insert(into.joined.end(), from.joined.begin(), from.joined.end());
  for (auto& h : from.held) {
    const bool listed = std::any_of(into.held.begin(), into.held.end(), [&](const auto& x) { return x.first == h.first; });
    if (!listed) into.held.push_back(std::move(h));
  }
  into.missed.insert(into.missed.end(), from.missed.begin(), from.missed.end());
  if (from.call_keys) into.call_keys = std::move(from.call_keys);
  // Only a read that was whole itself says so: another's `held` may lack what this one found.
  into.whole = into.whole && from.whole;
}

}  // namespace murmelo::core
