#include "chat/changes/encrypted_pass.h"

#include <algorithm>

#include "chat/calls/calls.h"
#include "chat/changes/apply.h"
#include "chat/chat_list/refresh.h"
#include "chat/state/emit.h"
#include "logging/log.h"

namespace murmelo::core {
namespace {

constexpr std::string_view kPassTarget = "murmelo_core::chat::e2e";

Task<void> show_joined(ChatParts chat, const std::vector<Uuid>& joined) {
  if (joined.empty()) co_return;
  bool missing = false;
  {
    auto state = co_await chat.state.lock();
    missing = std::ranges::any_of(joined, [&](const Uuid& id) {
      auto s = state->summaries.find(id);
      return s == state->summaries.end() || !s->second.encrypted;
    });
  }
  if (!missing) co_return;
  if (auto r = co_await refresh_chat_list(chat); !r)
    logging::logger(kPassTarget)->info("chat list not refreshed after a join code={}", client_error_code(r.error()));
}

// Tells the page which chats wait for keys, and which waited and no longer do: their
// held items were read (or let go of) by a read of the whole inbox. A message that
// merely arrives says nothing of them.
Task<void> tell_held(ChatParts chat, const InboxPassResult& pass) {
  std::vector<Uuid> released;
  {
    auto state = co_await chat.state.lock();
    for (const auto& h : pass.held) state->held_chats.insert(h.first);
    if (pass.whole)
      std::erase_if(state->held_chats, [&](const Uuid& id) {
        if (std::ranges::any_of(pass.held, [&](const auto& h) { return h.first == id; })) return false;
        released.push_back(id);
        return true;
      });
  }
  for (const auto& [conversation_id, code] : pass.held) emit_event(chat.out, events::EncryptionHeld{conversation_id, code});
  for (const auto& id : released) emit_event(chat.out, events::EncryptionReleased{id});
}

// Tells the page which of a chat's messages a join gave up, each run once; the snapshot
// tells them again.
Task<void> tell_missed(ChatParts chat, const InboxPassResult& pass) {
  std::vector<InboxPassResult::Missed> told;
  {
    auto state = co_await chat.state.lock();
    for (const auto& m : pass.missed) {
      auto& runs = state->missed_runs[m.chat];
      const std::pair run{m.from_seq, m.to_seq};
      if (std::ranges::find(runs, run) != runs.end()) continue;
      runs.push_back(run);
      told.push_back(m);
    }
  }
  for (const auto& m : told) emit_event(chat.out, events::EncryptionMissed{m.chat, m.from_seq, m.to_seq});
}

}  // namespace

Task<void> apply_inbox_pass(ChatParts chat, CallState* calls, InboxPassResult pass) {
  if (!pass.changed.empty()) {
    std::vector<std::pair<Uuid, Uuid>> changes;
    for (const auto& [conversation, message] : pass.changed) changes.emplace_back(conversation.uuid(), message.uuid());
    co_await emit_message_change(chat, std::move(changes));
  }
  co_await show_joined(chat, pass.joined);
  if (calls && pass.call_keys) hand_over_call_keys(chat, *calls, *pass.call_keys);
  co_await tell_held(chat, pass);
  co_await tell_missed(chat, pass);
}

}  // namespace murmelo::core
