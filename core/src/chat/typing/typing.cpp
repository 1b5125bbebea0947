/*
 * Decides whether a chat's typing action becomes a signal and builds the JSON frame for one. The
 * decision and the note of its time are made in one section under the chat-state lock, so two
 * calls at once cannot both pass the throttle; the offer follows once the lock is released.
 */
#include "chat/typing/typing.h"

#include <chrono>

namespace murmelo::core {
namespace {

constexpr auto kTypingThrottle = std::chrono::seconds(3);

const char* action_text(events::TypingAction action) {
  switch (action) {
    case events::TypingAction::recording_voice: return "recording_voice";
    case events::TypingAction::uploading: return "uploading";
    case events::TypingAction::cancel: return "cancel";
    default: return "typing";
  }
}

// A chat whose message request another user made gets no typing signal.
bool others_request(const ChatState& state, const ConversationSummary& summary) {
  return state.own_user_id && summary.request && summary.request->by_user_id != *state.own_user_id;
}

}  // namespace

std::string typing_frame_json(const Uuid& conversation_id, events::TypingAction action) {
  return std::string(R"({"data":{"action":")") + action_text(action) + R"(","conversation_id":")" +
         conversation_id.to_string() + R"("},"type":"typing"})";
}

Task<void> send_typing_signal(ChatParts chat, std::function<void(const Uuid&, events::TypingAction)> offer,
                              const Uuid& conversation_id, events::TypingAction action) {
  // Done before the key is built, so both actions share one throttle entry.
  if (action == events::TypingAction::other) action = events::TypingAction::typing;
  {
    auto state = co_await chat.state.lock();
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end()) {
      if (s->second.kind == ConversationKind::saved || others_request(*state, s->second)) co_return;
    }
    auto& sent = state->typing_sent;
    const auto now = std::chrono::steady_clock::now();
    if (action == events::TypingAction::cancel) {
      // A cancel is not throttled and leaves no entry, so typing straight after it is signalled at
      // once.
      std::erase_if(sent, [&](const auto& entry) { return entry.first.first == conversation_id; });
    } else {
      auto key = std::make_pair(conversation_id, action);
      // After a signal at 10 s, a call at 12.9 s stops here and one at 13 s passes. A stopped call
      // keeps the old time, so steady typing still signals.
      if (auto it = sent.find(key); it != sent.end() && (now - it->second < kTypingThrottle || it->second > now))
        co_return;
      sent[key] = now;
    }
  }
  offer(conversation_id, action);
}

}  // namespace murmelo::core
