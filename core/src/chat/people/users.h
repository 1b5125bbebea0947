#pragma once
// Looking up one user by id; a pure read.

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "model/users.h"

namespace murmelo::core {

// GET v1/users/{id}.
Task<Result<User>> users_get(SessionCore& session, const Uuid& user_id);

}  // namespace murmelo::core
