#pragma once
// What the chat features work on: the session (token, API context, answer time), the
// chat state behind its lock and the outlet its events leave through. The core's
// record hands these out; a feature takes them and nothing more of the core.

#include "chat/state/chat_state.h"
#include "chat/state/emit.h"
#include "session/session_state.h"

namespace murmelo::core {

struct ChatParts {
  SessionCore& session;
  ChatStateCell& state;
  ChatOutlet out;
};

}  // namespace murmelo::core
