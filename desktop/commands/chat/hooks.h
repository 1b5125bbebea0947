#pragma once
// The client policy as the realtime connection stores it. Until that store exists the
// snapshot sends the values of a client that has received no policy yet.

#include "chat/view/snapshot.h"
#include "client/core_client.h"

namespace vy::desktop::commands {

inline murmelo::core::StoredPolicy stored_policy(murmelo::core::ChatCore& core) {
  murmelo::core::StoredPolicy policy;
  policy.read_receipts = core.read_receipts.load();
  return policy;
}

}  // namespace vy::desktop::commands
