#pragma once
// The encrypted road of membership: a chat's encryption task (this device into the
// chat's group, former members' devices taken out, in turns between the devices that
// may do it) and the new groups' start tried again.

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

class AwaitedGroups;
struct Worker;

// Runs the chat's encryption task in a task of its own that holds the chat core;
// `force` after this device removed a member. Nothing once the core is torn down.
void start_chat_e2e_task(AwaitedGroups& awaited, Worker& worker, ChatParts chat, const Uuid& conversation_id,
                         bool force);

// Best-effort start of encryption for a new group: silently plain without an engine
// or under a service mode that does not encrypt new groups; a start that fails is
// tried again in the background, 2 s, then twice as long each time, eight times.
Task<void> encrypt_new_group(AwaitedGroups& awaited, ChatParts chat, const Uuid& conversation_id);

}  // namespace murmelo::core
