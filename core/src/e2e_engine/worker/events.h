#pragma once
// The engine's share of the realtime connection's events: a pass for an encrypted item
// not read yet, the key packages' top-up, a new computer told to the user, and the
// encrypted chats put in order again after a computer left.

#include "chat/state/chat_parts.h"
#include "realtime/event.h"

namespace murmelo::core {

struct Worker;

Task<void> apply_engine_event(Worker& worker, ChatParts chat, const RealtimeEvent& event);

// Tops up this device's key packages on the service when they run low. Never fails.
Task<void> replenish_key_packages(ChatParts chat);

}  // namespace murmelo::core
