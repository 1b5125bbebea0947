#pragma once
// New groups of mode "all" whose encryption did not start yet: tried again in the
// background and by the chat's encryption task, and started before anything is sent
// into them, so nothing reaches them in clear. One set per chat core's engine.

#include <mutex>
#include <set>

#include "chat/state/chat_parts.h"
#include "e2e_engine/identity/engine_handle.h"
#include "runtime/async_mutex.h"

namespace murmelo::core {

class AwaitedGroups {
 public:
  // `engine`: the engine these groups are its, which wakes its worker for them.
  explicit AwaitedGroups(EngineHandle& engine) : engine_(engine) {}

  bool awaits(const Uuid& conversation_id);
  void add(const Uuid& conversation_id);
  // The account's new groups that still await their start end with it.
  void clear();
  // Success once the group is encrypted, or when it cannot be (it may stay plain); the
  // start's error otherwise, and the group still awaits.
  Task<Result<void>> start(ChatParts chat, const Uuid& conversation_id);

 private:
  EngineHandle& engine_;
  std::mutex mutex_;
  std::set<Uuid> awaited_;  // under mutex_
  AsyncMutex start_lock_;   // one start of an awaited group at a time
};

}  // namespace murmelo::core
