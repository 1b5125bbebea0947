#pragma once
// Keeping encrypted chats' groups in line with their members and the account's
// computers: this device joined to every encrypted chat's group, computers removed
// from an account taken out, and the devices of users who left a chat taken out by one
// remaining device at a time. Both operations hold the engine lock for their whole
// run, requests included.

#include <cstdint>
#include <memory>
#include <vector>

#include "chat/state/chat_parts.h"
#include "chat/state/inbox_pass_result.h"
#include "e2e_engine/identity/engine_slot.h"

namespace murmelo::core {

// What a member sync did: nothing to do (or no usable group here), a turn to wait
// (`position` places behind the device that acts first), or a removal posted.
struct MemberSync {
  enum class Kind { Nothing, Wait, Removed };
  Kind kind = Kind::Nothing;
  std::uint64_t position = 0;  // Wait
  std::uint64_t count = 0;     // Removed
  friend bool operator==(const MemberSync&, const MemberSync&) = default;
};

// Joins this device to each chat's group where it holds none that loads, or one that
// fell behind the service's, and takes revoked computers out of the others. A group
// behind is joined again only once the inbox was read under the same lock (a commit
// may wait there); what that read stored goes into `read`, for the caller to show.
// The chats that could not be joined, in input order. The caller handles the answers
// that end the session.
Task<Result<std::vector<Uuid>>> maintain_encrypted_chats(SessionCore& session, const ApiContext& api,
                                                         std::string_view token, std::shared_ptr<EngineSlot> slot,
                                                         const std::vector<Uuid>& chats, InboxPassResult& read);

// Records the chat's members as its group roster and takes departed members' devices
// out: at once when this device sorts first among the present devices or `force` is
// set, otherwise Wait with its position.
Task<Result<MemberSync>> sync_group_members(SessionCore& session, std::shared_ptr<EngineSlot> slot, const Uuid& chat_id,
                                            bool force);

// A member removed by this device: until a sync took their devices out of the chat's
// group, each send into it first runs one (settle_departure).
void note_departure(EngineSlot& slot, const Uuid& chat_id);
void departure_settled(EngineSlot& slot, const Uuid& chat_id);
// Under the engine lock the caller holds: the forced sync a noted departure owes, before
// a send. Its error fails the send, which stays to be sent again: never into an epoch
// the removed devices still read.
Task<Result<void>> settle_departure(const ApiContext& api, std::string_view token, EngineSlot& slot,
                                    OpenEngine& engine, const Uuid& chat_id);

}  // namespace murmelo::core
