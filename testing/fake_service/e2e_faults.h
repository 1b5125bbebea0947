#pragma once
// Faults of the encrypted inbox a test asks for, beside the HTTP faults of faults.h.

#include <cstdint>
#include <string>

#include "fake_service/service.h"

namespace vy::testing::fake {

// An item no device can apply (its data is no MLS message), from another member of
// the chat, put after everything waiting in the inbox of each current device of the
// user under the chat's next sequence number, and told to the user as e2e.item.
// Answers its sequence number.
std::int64_t inject_poison_e2e_item(Service& service, const std::string& conversation_id, const std::string& user_id);

}  // namespace vy::testing::fake
