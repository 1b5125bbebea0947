// The outgoing messages left pending when the connection went, sent again once it is
// back: plain ones through send_message, file messages conversation by conversation,
// and the waiting encrypted file messages through their own send task.

#include <algorithm>
#include <set>

#include "chat/pending/pending.h"
#include "chat/realtime/session.h"
#include "chat/sending/encrypted_road.h"
#include "chat/sending/upload_marks.h"
#include "chat/sending/send.h"

namespace murmelo::core {
namespace {

// In the byte order of the ids.
using ChatSet = std::set<Uuid>;

// The client message ids of the queued encrypted sends: encrypted file messages whose
// batch the encrypted send path still holds; none without an engine.
std::vector<MessageId> queued_encrypted_sends(ChatParts chat) {
  return chat.e2e.queued_sends(chat);
}

// Restarts a waiting queued encrypted send's task.
Task<void> resume_encrypted_send(ChatParts chat, MessageId client_msg_id) {
  (void)co_await retry_encrypted_send(chat, client_msg_id);
}

}  // namespace

Task<void> resume_pending_sends(ChatParts chat) {
  const auto queued = queued_encrypted_sends(chat);
  std::vector<MessageId> resend;
  ChatSet file_chats;
  {
    auto state = co_await chat.state.lock();
    ChatSet reported;
    for (auto& p : state->pending) {
      using K = PendingState::Kind;
      if (p.state.kind != K::sending && p.state.kind != K::waiting) continue;
      const MessageId id = MessageId::of(p.client_msg_id);
      if (std::ranges::find(queued, id) != queued.end()) continue;
      reported.insert(p.conversation_id);
      if (p.state.kind == K::waiting) {
        auto marks = upload_marks(*state, id);
        if (marks && !marks->finished) {
          spawn_upload_task(chat, *state, id);
          continue;
        }
      }
      p.state = PendingState{K::sending, {}};
      if (p.attachment) file_chats.insert(p.conversation_id);
      else resend.push_back(id);
    }
    for (const auto& id : reported) emit_pending_messages(chat.out, state->pending, id);
  }
  // The waiting encrypted file messages go through their own task; one still sending is left be.
  std::vector<MessageId> waiting;
  {
    auto state = co_await chat.state.lock();
    for (const auto& p : state->pending) {
      const MessageId id = MessageId::of(p.client_msg_id);
      if (p.state.kind == PendingState::Kind::waiting && std::ranges::find(queued, id) != queued.end())
        waiting.push_back(id);
    }
  }
  for (const auto& id : waiting) co_await resume_encrypted_send(chat, id);
  for (const auto& id : resend) (void)co_await send_message(chat, id);
  for (const auto& id : file_chats) co_await send_pending_message(chat, ChatId::of(id));
}

}  // namespace murmelo::core
