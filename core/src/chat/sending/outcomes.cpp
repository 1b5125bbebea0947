#include "chat/sending/outcomes.h"

#include <algorithm>
#include <set>

#include "api/error_codes.h"
#include "chat/changes/apply.h"
#include "chat/changes/encrypted_pass.h"
#include "chat/history/windows.h"
#include "chat/pending/pending.h"
#include "chat/pending/unsent_sends.h"
#include "chat/sending/send.h"
#include "logging/log.h"

namespace murmelo::core {
namespace {

constexpr std::string_view kTarget = "murmelo_core::e2e";
constexpr std::string_view kChatTarget = "murmelo_core::chat::e2e";

// What a join gave up is told too: no later pass tells it again.
bool stored_anything(const InboxPassResult& r) {
  return !r.changed.empty() || !r.joined.empty() || !r.held.empty() || !r.missed.empty();
}

// A journaled message that went out on a pass takes its place in the chat's window as
// the local history holds it.
Task<void> show_resent_message(ChatParts chat, const ResentMessage& r) {
  auto sent = sent_encrypted_message_form(chat.out.local_history, r.message_id, r.client_msg_id);
  if (!sent) {
    logging::logger(kChatTarget)->info("resent message not shown code={}", client_error_code(sent.error()));
    co_return;
  }
  co_await update_history_window(chat, std::move(*sent), false);
}

// A kept message whose send was cut off (shown as waiting since the restart) goes
// through the send road again, which starts or joins the chat's group first.
Task<bool> waits_for_its_send(ChatParts chat, const MessageId& client_msg_id) {
  auto state = co_await chat.state.lock();
  const auto* entry = find_pending(*state, client_msg_id.uuid());
  co_return entry && entry->state.kind == PendingState::Kind::waiting;
}
Task<void> send_kept_message(ChatParts chat, MessageId client_msg_id) { co_await retry_pending(chat, client_msg_id); }

// `owner` keeps the chat core alive while the unsent sends are settled.
Task<void> settle_task([[maybe_unused]] std::shared_ptr<void> owner, ChatParts chat) { co_await settle_unsent_sends(chat); }

// `owner` keeps the chat core alive while the sends run.
Task<void> resend_task([[maybe_unused]] std::shared_ptr<void> owner, ChatParts chat) {
  co_await resend_after_key_change(chat);
}

}  // namespace

Task<void> resend_after_key_change(ChatParts chat) {
  std::vector<Uuid> stopped;
  {
    auto state = co_await chat.state.lock();
    for (const auto& p : state->pending)
      if (p.state.kind == PendingState::Kind::failed && p.state.code == codes::e2e_key_changed)
        stopped.push_back(p.client_msg_id);
  }
  for (const auto& id : stopped) co_await retry_pending(chat, MessageId::of(id));
}

Task<Result<SentMessage>> take_encrypted_send(ChatParts chat, EncryptedSent sent) {
  if (stored_anything(sent.read)) co_await apply_inbox_pass(chat, nullptr, std::move(sent.read));
  if (sent.sent && sent.sent->unconfirmed) chat.e2e.wake_worker(chat);
  co_return std::move(sent.sent);
}

Task<Result<void>> show_sent_message(ChatParts chat, const SentMessage& sent) {
  std::optional<Message> message;
  if (chat.out.local_history && chat.out.local_history->is_open()) {
    auto stored = sent_encrypted_message_form(chat.out.local_history, sent.message_id.uuid(), sent.client_msg_id.uuid());
    if (stored) message = std::move(*stored);
  }
  if (!message) {
    if (!sent.service_form) co_return std::unexpected(sent.service_form.error());
    message = *sent.service_form;
  }
  co_await update_history_window(chat, std::move(*message), false);
  co_return Result<void>{};
}

Task<void> SendingOutcomes::inbox_read(ChatParts chat, CallState* calls, InboxPassResult read) {
  co_await apply_inbox_pass(chat, calls, std::move(read));
}

Task<void> SendingOutcomes::pass_done(ChatParts chat, CallState* calls, EncryptedPass pass) {
  std::vector<std::pair<ChatId, MessageId>> resent_changes;
  for (const auto& r : pass.resent) {
    if (r.kind == ResentMessage::Kind::Delete) {
      std::vector<Uuid> ids{r.message_id};
      co_await reapply_messages_by_id(chat, std::move(ids));
    } else if (r.kind == ResentMessage::Kind::New) {
      // A journaled message the outbox showed as pending, or a file message whose post
      // was journaled, has gone out: its entry goes.
      (void)co_await leave_pending(chat, r.client_msg_id);
      co_await show_resent_message(chat, r);
    } else {
      resent_changes.emplace_back(ChatId::of(r.conversation_id), MessageId::of(r.message_id));
    }
  }
  for (const auto& id : pass.kept)
    if (co_await waits_for_its_send(chat, id))
      spawn(chat.session.api.http->executor(), send_kept_message(chat, id), "e2e kept send");
  // What the pass left reaches the chat view in one go, the resent changes first.
  pass.inbox.changed.insert(pass.inbox.changed.begin(), resent_changes.begin(), resent_changes.end());
  co_await apply_inbox_pass(chat, calls, std::move(pass.inbox));
}

Task<Result<void>> SendingOutcomes::file_body_sent(ChatParts chat, ChatId, MessageId, EncryptedSent sent) {
  auto taken = co_await take_encrypted_send(chat, std::move(sent));
  if (!taken) co_return std::unexpected(std::move(taken.error()));
  if (taken->unconfirmed) co_return Result<void>{};
  // Accepted: a copy that cannot be shown yet is logged, never turned into a failure.
  if (auto shown = co_await show_sent_message(chat, *taken); !shown)
    logging::logger(kTarget)->info("a sent file message was not shown error={}", client_error_code(shown.error()));
  // Apart: the upload still keeps its copies of the sent files once this returns.
  if (auto owner = chat.owner.lock())
    spawn(chat.session.api.http->executor(), settle_task(std::move(owner), chat), "settle unsent file sends");
  co_return Result<void>{};
}

Task<void> SendingOutcomes::preview_sent(ChatParts chat, ChatId conversation_id, MessageId message_id,
                                         EncryptedSent sent) {
  auto taken = co_await take_encrypted_send(chat, std::move(sent));
  if (!taken) {
    logging::logger(kChatTarget)->info("link preview not sent code={}", client_error_code(taken.error()));
    co_return;
  }
  std::vector<std::pair<Uuid, Uuid>> changes{{conversation_id.uuid(), message_id.uuid()}};
  co_await emit_message_change(chat, std::move(changes));
}

Task<void> SendingOutcomes::outbox_read(ChatParts chat, std::vector<PendingMessage> waiting) {
  auto state = co_await chat.state.lock();
  std::set<Uuid> changed;
  for (auto& entry : waiting) {
    if (find_pending(*state, entry.client_msg_id)) continue;
    changed.insert(entry.conversation_id);
    state->pending.push_back(std::move(entry));
  }
  for (const auto& id : changed) emit_pending_messages(chat.out, state->pending, id);
}

void SendingOutcomes::key_change_accepted(ChatParts chat) {
  if (auto owner = chat.owner.lock())
    spawn(chat.session.api.http->executor(), resend_task(std::move(owner), chat), "send after a key change");
}

}  // namespace murmelo::core
