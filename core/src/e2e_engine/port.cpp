#include "e2e_engine/port.h"

#include "e2e_engine/call_keys/keys.h"
#include "e2e_engine/groups/groups.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/inbox_pass.h"
#include "e2e_engine/worker.h"

namespace murmelo::core {

void EnginePort::wake_worker(ChatCore* core) { wake_e2e_worker_task(core); }

Task<Result<void>> EnginePort::start_chat_encryption(ChatParts chat, const Uuid& conversation_id) {
  co_return co_await core::start_chat_encryption(chat, conversation_id);
}

Task<Result<std::optional<CallKeys>>> EnginePort::call_keys(ChatParts chat, const Uuid& conversation_id,
                                                            const Uuid& call_id) {
  co_return co_await session_call_keys(chat.session, conversation_id, call_id);
}

namespace {
void give_steps(SessionCore& session) {
  if (auto slot = engine_slot(session)) slot->steps = EngineSteps{&rejoin_for_identity, &run_inbox_pass};
}
}  // namespace

std::shared_ptr<EncryptionPort> make_engine_port(SessionCore& session) {
  give_steps(session);
  return std::make_shared<EnginePort>();
}

void use_engine(ChatCore& core, std::shared_ptr<EnginePort> port) {
  give_steps(core.client->session);
  core.e2e = port ? std::move(port) : std::make_shared<EnginePort>();
}

}  // namespace murmelo::core
