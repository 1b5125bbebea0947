#pragma once
// The engine's own object as its parts reach it: the worker woken or reset, the
// outbox journal looked up and a file message's body posted. The parts below the
// worker and the road (identity, groups, link, files) cannot include them, so they
// call these; the engine's port is the object (e2e_engine/port.h) and hands itself
// in. A command enters the engine with the chat's parts only: engine_of finds the
// engine the chat core was given, none when it runs without one.
//
// Threading: as the port's, from any runtime thread.

#include <optional>

#include "chat/state/chat_parts.h"

namespace murmelo::e2e::payload {
struct Body;
}

namespace murmelo::core {

class EngineHandle {
 public:
  virtual ~EngineHandle() = default;

  virtual void wake_worker(ChatParts chat) = 0;
  virtual void reset_worker(ChatParts chat, EncryptionPort::WorkerReset what) = 0;
  virtual Task<Result<bool>> journaled_send_exists(ChatParts chat, MessageId client_msg_id) = 0;
  virtual Task<Result<void>> post_file_body(ChatParts chat, ChatId conversation_id, MessageId client_msg_id,
                                            std::optional<e2e::payload::Body> body) = 0;
};

// The engine behind the chat core's port; none without one (nothing is then woken,
// journaled or posted).
EngineHandle* engine_of(ChatParts chat);

}  // namespace murmelo::core
