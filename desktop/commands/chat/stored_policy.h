#pragma once
// The client policy as the realtime connection last applied it, for the snapshot.

#include "chat/realtime/session.h"
#include "chat/core/core.h"

namespace vy::desktop::commands {

inline murmelo::core::StoredPolicy stored_policy(murmelo::core::ChatCore& core) {
  return murmelo::core::stored_client_policy(core);
}

}  // namespace vy::desktop::commands
