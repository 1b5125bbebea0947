#pragma once
// The snapshots a saver writes one after another, the same in the saving child and in
// the test that reads what the child left: the k-th of them tells k by its checked_at.

#include <cstdint>
#include <string>

#include "sample_chats.h"

namespace murmelo::core::testing {

inline const Uuid kSaverUser = uuid_n(0xa1, 9);
inline std::array<std::byte, 32> saver_key() {
  std::array<std::byte, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = std::byte(40 + i);
  return k;
}

// Twelve chats; at step k one of them has k new messages of its own, so every step
// changes a timeline, a chat-list entry and the order; now and then a chat leaves the
// list, and the account's name changes.
inline Snapshot saver_snapshot(std::uint32_t k) {
  Snapshot s;
  s.me = sample_me(kSaverUser);
  s.me.display_name = "Alice " + std::to_string(k / 7);
  const std::uint32_t hot = k % 12 + 1;
  for (std::uint32_t i = 0; i < 12; ++i) {
    const std::uint32_t n = (hot + i - 1) % 12 + 1;  // the changed chat first
    if (n == (k / 5) % 12 + 1 && n != hot) continue;  // gone for a while
    const std::int64_t newest = 40 + (n == hot ? k : 0);
    auto summary = sample_summary(n, "2024-05-01T10:00:00Z");
    summary.last_seq = newest;
    summary.last_message = sample_message(summary.id, newest, n);
    s.conversations.push_back(summary);
    s.details.push_back(sample_details(summary));
    CachedTimeline t{summary.id, {}, true};
    for (std::int64_t seq = newest - 29; seq <= newest; ++seq) t.messages.push_back(sample_message(summary.id, seq, n));
    s.timelines.push_back(std::move(t));
  }
  s.checked_at = k;
  s.max_offline_secs = 604800;
  return s;
}

}  // namespace murmelo::core::testing
