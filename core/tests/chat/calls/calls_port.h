#pragma once
// The calls' share of the engine's port for the calls tests: the chat's encryption
// started and the call keys derived by the engine itself, with no worker woken, so a
// test sees only the passes it runs.

#include "chat/sending/no_encryption.h"
#include "e2e_engine/call_keys/keys.h"
#include "e2e_engine/groups/groups.h"

namespace murmelo::core::test {

struct CallsPort : NoEncryption {
  Task<Result<void>> start_chat_encryption(ChatParts chat, ChatId conversation_id) override {
    co_return co_await core::start_chat_encryption(chat, conversation_id.uuid());
  }
  Task<Result<std::optional<CallKeys>>> call_keys(ChatParts chat, ChatId conversation_id, CallId call_id) override {
    co_return co_await session_call_keys(chat.session, conversation_id.uuid(), call_id.uuid());
  }
};

}  // namespace murmelo::core::test
