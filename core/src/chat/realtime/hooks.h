#pragma once
// Operations of other chat features and of the encryption engine that the realtime
// connection calls. The engine's go through the chat core's encryption port.

#include "api/client_error.h"
#include "chat/conversation/refresh.h"
#include "chat/forget/forget.h"
#include "chat/spaces/spaces.h"
#include "chat/state/chat_parts.h"
#include "chat/folders/folders.h"
#include "chat/people/lists.h"
#include "realtime/event.h"

namespace murmelo::core {

struct ChatCore;

// Marks a kept window as out of date, so that opening the chat reloads it.
void mark_reload_on_open(ChatState& state, const Uuid& conversation_id);

// The own stickers: GET v1/stickers/mine into the chat state (chat/stickers/fetch.cpp).
Task<Result<void>> refresh_my_stickers(ChatParts chat);

// Sends that were pending when the connection went, sent again (resume_sends.cpp).
Task<void> resume_pending_sends(ChatParts chat);
// The client message ids of the queued encrypted sends: encrypted file messages whose
// batch the encrypted send path still holds; none without an engine.
std::vector<Uuid> queued_encrypted_sends(ChatParts chat);
// Restarts a waiting queued encrypted send's task (retry_encrypted_send).
Task<void> resume_encrypted_send(ChatParts chat, const Uuid& client_msg_id);
// Read marks, thread state, chat settings, cleared and hidden history, scheduled
// messages, through the features that own them (conversation_events.cpp).
Task<void> apply_conversation_event(ChatParts chat, const RealtimeEvent& event);
// The e2e engine's share of an event (an encrypted message's pass, items, welcomes,
// devices, key packages), and its pass once the connection is up, through the chat
// core's encryption port; without one nothing runs.
Task<void> apply_e2e_event(ChatCore& core, const RealtimeEvent& event);
void e2e_after_connect(ChatCore& core);
// Tops up this device's key packages through the engine; nothing without one.
Task<void> top_up_key_packages(ChatCore& core);
// The kept histories brought up to date after a connect (kept_histories.cpp).
Task<void> refresh_kept_histories(std::shared_ptr<ChatCore> core);

}  // namespace murmelo::core
