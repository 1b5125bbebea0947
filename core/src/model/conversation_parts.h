#pragma once
// The parts a chat-list entry and a chat's details are built from: the kind, the
// channel part, the moderation state with its permissions, and the request state,
// declared in contract/contract.json (model/conversation_parts.gen.h).

#include "model/conversation_parts.gen.h"
