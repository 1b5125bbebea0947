/*
 * Keeps two pieces of state reached through the session's engine slot, each under its own mutex:
 * the history deadline, and the known seqs that already_known consults before a realtime event
 * starts a pass.
 */
#include "e2e_engine/worker/inbox_checks.h"

#include "e2e_engine/link/sessions.h"
#include "logging/log.h"

namespace murmelo::core {
namespace {

std::shared_ptr<EngineSlot> session_slot(SessionCore& core) {
  return std::dynamic_pointer_cast<EngineSlot>(core.e2e_engine);
}

}  // namespace

bool inbox_waits_for_history(SessionCore& core) {
  auto slot = session_slot(core);
  if (!slot) return false;
  auto state = link_state(slot);
  {
    std::lock_guard lock(state->deadline_mutex);
    if (!state->history_deadline) return false;
    if (state->clock() < *state->history_deadline) return true;
    // Cleared under the lock, so later passes return at the empty check and the line below is
    // logged once per deadline.
    state->history_deadline.reset();
  }
  logging::logger("murmelo_core::e2e::link")->info("the history did not finish; reading the inbox again");
  return false;
}

void note_acknowledged(SessionCore& core, const std::vector<const Item*>& items) {
  auto slot = session_slot(core);
  if (!slot || items.empty()) return;
  auto& known = slot->known_seqs;
  std::lock_guard lock(known.mutex);
  for (const Item* item : items) {
    auto [read, added] = known.newest_read.try_emplace(item->conversation_id, item->seq);
    // Items may come in any order: 7 then 5 leaves 7.
    if (!added) read->second = std::max(read->second, item->seq);
  }
  for (auto& [chat, sent] : known.sent) {
    auto read = known.newest_read.find(chat);
    if (read == known.newest_read.end()) continue;
    // With 7 read, sent seqs 5, 7, 9 shrink to 9; newest_read already answers for the others.
    sent.erase(sent.begin(), sent.upper_bound(read->second));
  }
}

}  // namespace murmelo::core
