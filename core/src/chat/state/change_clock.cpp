/*
 * Keeps the running count behind tickets and stamps, and fences off older tickets on assignment.
 */
#include "chat/state/change_clock.h"

#include <algorithm>

namespace murmelo::core {

ChangeClock& ChangeClock::operator=(const ChangeClock& other) {
  if (this == &other) return *this;
  // With counts 7 and 3, both count and fence become 8: a ticket of 7 is now outdated, while one
  // taken next is 8 and passes.
  count_ = std::max(count_, other.count_) + 1;
  fenced_ = count_;
  for (auto& stamps : stamps_) stamps.clear();
  return *this;
}

ChangeClock::Ticket ChangeClock::stamp(ChangeKind kind, const ChangeKey& key) {
  auto& slot = of(kind)[key];
  // The slot only runs ahead of the count when it was written directly.
  count_ = std::max(count_, slot) + 1;
  slot = count_;
  return count_;
}

void ChangeClock::stamp_as_of(ChangeKind kind, const ChangeKey& key, Ticket as_of) {
  // A new slot starts at 0; the count is not advanced.
  auto& slot = of(kind)[key];
  slot = std::max(slot, as_of);
}

ChangeClock::Ticket ChangeClock::last(ChangeKind kind, const ChangeKey& key) const {
  const auto& stamps = of(kind);
  const auto it = stamps.find(key);
  return it == stamps.end() ? 0 : it->second;
}

}  // namespace murmelo::core
