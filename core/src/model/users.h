#pragma once
// People in the chat model other than the signed-in account, and their place in a
// chat (model/users.gen.h). Read from the service, the snapshot and realtime data by
// the same rules.

#include <optional>
#include <string>
#include <vector>

#include "model/me.h"
#include "model/users.gen.h"

namespace murmelo::core {

// A profile update applied to a cached copy of the user: the presence fields and the
// phone number stay as they are.
void clone_user_into(User& cached, const User& update);

}  // namespace murmelo::core
