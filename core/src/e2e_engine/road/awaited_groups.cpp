#include "e2e_engine/road/awaited_groups.h"

#include "api/error_codes.h"
#include "e2e_engine/groups/groups.h"

namespace murmelo::core {

bool AwaitedGroups::awaits(const Uuid& conversation_id) {
  std::lock_guard lock(mutex_);
  return awaited_.contains(conversation_id);
}

void AwaitedGroups::add(const Uuid& conversation_id) {
  std::lock_guard lock(mutex_);
  awaited_.insert(conversation_id);
}

void AwaitedGroups::clear() {
  std::lock_guard lock(mutex_);
  awaited_.clear();
}

Task<Result<void>> AwaitedGroups::start(ChatParts chat, const Uuid& conversation_id) {
  auto lock = co_await start_lock_.lock();
  if (!awaits(conversation_id)) co_return Result<void>{};
  auto started = co_await start_chat_encryption(chat, conversation_id);
  const std::string code = started ? std::string() : client_error_code(started.error());
  // Answers a later try would meet again: the group stays as the service made it, or
  // someone else's start is joined by the worker.
  const bool settled = started || code == codes::e2e_not_allowed || code == codes::e2e_not_found ||
                       code == codes::e2e_needs_setup || code == codes::e2e_already_started;
  if (!settled) co_return started;
  {
    std::lock_guard guard(mutex_);
    awaited_.erase(conversation_id);
  }
  if (code == codes::e2e_already_started) engine_.wake_worker(chat);
  co_return Result<void>{};
}

}  // namespace murmelo::core
