#pragma once
// The chat side of a read of the encrypted inbox: what the engine gathered reaches the
// chat view here, once per read.

#include "chat/state/call_state.h"
#include "chat/state/chat_parts.h"
#include "chat/state/inbox_pass_result.h"

namespace murmelo::core {

// In this order: the changed messages' held copies emitted again (windows, chat list,
// pins), the chat list refreshed when a chat joined is not listed or not known as
// encrypted (its next sends must go encrypted too), the joined call's new keys handed
// to the call window (`calls`; none where nothing read them), and a note for each chat
// that waits for keys. Called without the engine lock.
Task<void> apply_inbox_pass(ChatParts chat, CallState* calls, InboxPassResult pass);

}  // namespace murmelo::core
