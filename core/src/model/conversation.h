#pragma once
// A chat-list entry (ConversationSummary) and a chat's details (Conversation), with one
// JSON form for the service's answers, the snapshot and the user interface's events,
// declared in contract/contract.json (model/conversation.gen.h).

#include "model/chat_settings.h"
#include "model/conversation.gen.h"
#include "model/conversation_parts.h"
#include "model/message.h"
#include "model/users.h"
