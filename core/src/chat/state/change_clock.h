#pragma once
// Orders what the chat state applied against the reads begun before it. A read takes a
// ticket before it asks; each change applied meanwhile is stamped under its kind and
// key; when the answer comes, a change stamped since the ticket is newer than what the
// service read, and the answer gives way to it. Tickets and stamps come from one
// running count: a stamp is later than every ticket and stamp handed out before, so a
// stamp kept from it (a save's own, the last answered order) serves as a ticket too.
//
// A clock assigned anew (its state replaced, as at a sign-out) is fenced instead: it
// runs on from where it was, with no stamps, and an answer to a read begun before the
// fence finds every key changed, so it never lands in the state that follows.
//
// Threading: none of its own; it lives in the chat state, behind the chat-state lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "json/uuid.h"

namespace murmelo::core {

using json::Uuid;

enum class ChangeKind : std::uint8_t {
  settings,        // a chat's settings applied, by chat
  pins,            // a pin order asked for, by folder (none: the main chat list)
  scheduled,       // a scheduled message changed in its list or joining it, by its id
  scheduled_gone,  // a scheduled message that left its list, by its id
  draft,           // a chat's draft saved or changed elsewhere, its threads' too, by chat
  forgotten,       // a chat forgotten, by chat
  sticker_reload,  // a reload of the sticker library begun
  contacts_load,   // a load of the contacts begun
  contacts,        // the contacts stored, as of the start of the load that read them
  blocks_load,     // a load of the blocked list begun
  blocks,          // the blocked list stored, as of the start of the load that read it
};
inline constexpr std::size_t kChangeKinds = static_cast<std::size_t>(ChangeKind::blocks) + 1;

// What a change is stamped under: a chat, a folder, a message; none: the one list of
// its kind.
using ChangeKey = std::optional<Uuid>;

class ChangeClock {
 public:
  using Ticket = std::uint64_t;
  using Stamps = std::unordered_map<ChangeKey, Ticket>;

  ChangeClock() = default;
  ChangeClock(const ChangeClock&) = default;
  // Fences (above); nothing of `other` is taken.
  ChangeClock& operator=(const ChangeClock& other);

  // Taken before a read is asked: whatever is stamped from now on is later.
  Ticket ticket() const { return count_; }

  // Stamps a change applied now; the stamp, later than the key's last one too, is returned.
  Ticket stamp(ChangeKind kind, const ChangeKey& key);

  // Stamps a change that holds as of `as_of` (an answer to a read begun then); a key's
  // stamp never moves back.
  void stamp_as_of(ChangeKind kind, const ChangeKey& key, Ticket as_of);

  // Whether a change of this kind and key was stamped after `ticket`.
  bool changed_since(Ticket ticket, ChangeKind kind, const ChangeKey& key) const {
    return ticket < fenced_ || last(kind, key) > ticket;
  }

  // The key's last stamp; 0: none.
  Ticket last(ChangeKind kind, const ChangeKey& key) const;

  // Lets a key go (its chat forgotten): asked since any ticket, it has not changed.
  void drop(ChangeKind kind, const ChangeKey& key) { of(kind).erase(key); }

  // The stamps of one kind by key.
  Stamps& of(ChangeKind kind) { return stamps_[static_cast<std::size_t>(kind)]; }
  const Stamps& of(ChangeKind kind) const { return stamps_[static_cast<std::size_t>(kind)]; }

 private:
  Ticket count_ = 0;
  Ticket fenced_ = 0;
  std::array<Stamps, kChangeKinds> stamps_;
};

}  // namespace murmelo::core
