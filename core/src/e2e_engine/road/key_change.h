#pragma once
// Accepting a person's changed security code. The pin is the person's, so the code is
// accepted for every chat with them at once; what stopped at the change in any of
// those chats (an entry left "Not sent" with "e2e.key_changed") is sent again after it.
//
// Threading: a task on the runtime; the sends run in a task of their own, one after
// another (chat/sending/outcomes.h), so the command answers once the code is accepted.

#include "e2e_engine/identity/setup.h"

namespace murmelo::core {

// e2e_accept_key_change, and after a successful accept the parts' outcomes told, which
// send the entries that stopped at the change again.
Task<Result<std::optional<std::string>>> accept_key_change(CoreClient& client, ChatParts chat,
                                                           const Uuid& conversation,
                                                           std::optional<std::string> fingerprint,
                                                           std::optional<Uuid> person = std::nullopt);

}  // namespace murmelo::core
