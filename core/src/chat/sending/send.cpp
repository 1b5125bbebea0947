/*
 * Takes a message from the user's input to the service and keeps its pending entry in step. Text
 * enters through send_text, which adds the entry and calls send_message; finished file uploads
 * reach send_message through send_pending_message, in list order for each chat. A failure ends in
 * mark_send_failed, from which retry_pending picks the entry up again, while discard_pending
 * removes it. The chat-state lock is released before each service request, so an entry may vanish
 * or change meanwhile: it is looked up again by its client message id after such a wait, and no
 * pointer to it is kept.
 */
#include "chat/sending/send.h"

#include <algorithm>

#include "api/error_codes.h"
#include "chat/scheduled/scheduled.h"
#include "json/json.h"
#include "chat/history/windows.h"
#include "chat/pending/pending.h"
#include "logging/log.h"
#include "chat/state/encrypted_check.h"
#include "chat/sending/encrypted_road.h"
#include "chat/sending/unsent_restore.h"
#include "chat/pending/unsent_sends.h"
#include "chat/sending/upload_marks.h"
#include "chat/sending/requests.h"
#include "chat/sending/text_rules.h"
#include "session/session_end.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

// Tells errors that may pass by themselves from final ones: a 503 or a plain 429 leaves the entry
// waiting, a 404 fails it. Slow mode is left out whatever its status, so it shows as a failure
// with its code.
bool waits_for_network(const ClientError& error) {
  if (error.is<ClientError::Offline>() || error.is<ClientError::Timeout>()) return true;
  if (client_error_code(error) == codes::e2e_commits_waiting) return true;
  const auto* s = error.get<ClientError::Server>();
  return s && (s->status == 429 || s->status >= 500) && s->code != codes::conversation_slow_mode;
}

// Works from the caller's copy of the entry, so the error still reaches the caller when the entry
// itself has been discarded.
Task<Result<void>> fail(ChatParts chat, const PendingMessage& entry, ClientError error) {
  co_await mark_send_failed(chat, ChatId::of(entry.conversation_id), MessageId::of(entry.client_msg_id), error);
  co_return std::unexpected(std::move(error));
}

}  // namespace

Task<void> note_own_user(ChatParts chat) {
  {
    auto state = co_await chat.state.lock();
    if (state->own_user_id) co_return;
  }
  // Asked without the lock, as this may wait on the service; another task can set the id
  // meanwhile, hence the second check before writing.
  auto me = co_await current_me(chat.session);
  if (!me) co_return;
  auto state = co_await chat.state.lock();
  if (!state->own_user_id) state->own_user_id = me->id;
}

// The entry may be gone by now; the chat's pending list is sent out either way.
Task<void> mark_send_failed(ChatParts chat, ChatId conversation_id, MessageId client_msg_id, const ClientError& error) {
  auto state = co_await chat.state.lock();
  if (auto* e = find_pending(*state, client_msg_id.uuid())) {
    if (waits_for_network(error)) e->state = PendingState{PendingState::Kind::waiting, {}};
    else e->state = PendingState{PendingState::Kind::failed, client_error_code(error)};
  }
  emit_pending_messages(chat.out, state->pending, conversation_id.uuid());
  // A send stopped by someone's changed code waits on its accept, as their messages do:
  // the chat is held, so that the accept is offered here, whichever chat the old code
  // was learned in.
  if (const std::string code = client_error_code(error); code == codes::e2e_key_changed)
    emit_event(chat.out, events::EncryptionHeld{conversation_id.uuid(), code});
}

// For a send that was taken while no message can be shown yet: the entry stays in the list as
// sending. The list goes out only if the state really changed.
Task<Result<void>> accepted_without_copy(ChatParts chat, ChatId conversation_id, MessageId client_msg_id) {
  auto state = co_await chat.state.lock();
  if (auto* e = find_pending(*state, client_msg_id.uuid()); e && e->state.kind != PendingState::Kind::sending) {
    e->state = PendingState{PendingState::Kind::sending, {}};
    emit_pending_messages(chat.out, state->pending, conversation_id.uuid());
  }
  co_return Result<void>{};
}

// An error returned from here means that no entry was added. Once the entry is in the list, a
// failed send shows in its state and the call still succeeds.
Task<Result<void>> send_text(ChatParts chat, ChatId conversation_id, MessageId client_msg_id, std::string body,
                             SendOptions options) {
  options = normalize_send_options(std::move(options));
  std::string text = unicode::trim(body);
  if (text.empty()) co_return std::unexpected(input_error(codes::message_empty));
  // Counted after trimming, so surrounding blanks do not use up the limit.
  if (char_count(text) > kMaxMessageChars) co_return std::unexpected(input_error(codes::message_too_long));
  PendingMessage entry = text_entry(conversation_id, client_msg_id, std::move(text), options);
  bool encrypted = false;
  {
    auto state = co_await chat.state.lock();
    if (find_pending(*state, client_msg_id.uuid())) co_return std::unexpected(ClientError::wrong_state());
    encrypted = chat_is_encrypted(*state, conversation_id);
  }
  // Kept before it shows: a computer stopped from then on still sends it after its restart.
  if (encrypted) co_await chat.e2e.keep_text(chat, entry);
  {
    auto state = co_await chat.state.lock();
    // Checked again because the lock was free during keep_text: a second call with the same id may
    // have added its entry in between, and two entries would share one id.
    if (find_pending(*state, client_msg_id.uuid())) co_return std::unexpected(ClientError::wrong_state());
    state->pending.push_back(std::move(entry));
    emit_pending_messages(chat.out, state->pending, conversation_id.uuid());
  }
  (void)co_await send_message(chat, client_msg_id);
  co_return Result<void>{};
}

// Sends the entry as it stood at the start, working on a copy because the lock is not held across
// the waits. An entry that is already gone counts as success, as there is nothing left to send.
Task<Result<void>> send_message(ChatParts chat, MessageId client_msg_id) {
  PendingMessage entry;
  {
    auto state = co_await chat.state.lock();
    const auto* e = find_pending(*state, client_msg_id.uuid());
    if (!e) co_return Result<void>{};
    entry = *e;
  }
  if (auto r = co_await ensure_chat_encrypted(chat, ChatId::of(entry.conversation_id)); !r)
    co_return co_await fail(chat, entry, std::move(r.error()));
  // Never guessed: a history that cannot be read keeps the message back.
  auto known = co_await chat_encryption_for_send(chat, entry.conversation_id);
  if (!known) co_return co_await fail(chat, entry, std::move(known.error()));
  bool encrypted = *known;
  std::vector<FileId> uploaded;
  {
    auto state = co_await chat.state.lock();
    // Either source is enough: the state may have learned of the encryption during the wait above,
    // and a no from one must not undo a yes from the other, or the text would go out in plain
    // form.
    encrypted = encrypted || chat_is_encrypted(*state, ChatId::of(entry.conversation_id));
    if (!encrypted && entry.attachment) {
      auto marks = upload_marks(*state, client_msg_id);
      // Success without sending: files are still uploading, and the entry keeps its state until a
      // later call finds them finished.
      if (!marks || !marks->finished) co_return Result<void>{};
      uploaded = uploaded_file_ids(*state, client_msg_id);
    }
  }
  co_await note_own_user(chat);
  if (encrypted) {
    if (entry.sticker) co_return co_await fail(chat, entry, input_error(codes::sticker_resend));
    // Schedules, thread replies and attachments are refused on this road; an encrypted file
    // message is posted elsewhere.
    if (entry.send_at || entry.thread_root_id || entry.attachment)
      co_return co_await fail(chat, entry, input_error(codes::e2e_not_allowed));
    if (auto r = co_await send_encrypted_text(chat, entry); !r) co_return co_await fail(chat, entry, std::move(r.error()));
    co_return Result<void>{};
  }
  const bool scheduled = entry.send_at.has_value();
  std::string body = message_request_body(entry, uploaded, scheduled);
  // A discard that came while the request was being prepared keeps the message back.
  {
    auto state = co_await chat.state.lock();
    if (!find_pending(*state, client_msg_id.uuid())) co_return Result<void>{};
  }
  if (scheduled) {
    // The callback copies the body instead of moving it, so it could run again with the same
    // client message id and content.
    auto answer = co_await with_session_token(chat.session, [&](std::string_view token) {
      return post_scheduled_message(clone_api_context(chat.session.api), token, ChatId::of(entry.conversation_id),
                                    body);
    });
    if (!answer) co_return co_await fail(chat, entry, std::move(answer.error()));
    // Accepted: its uploads are the message's attachments now and stay.
    co_await leave_pending(chat, client_msg_id.uuid(), [&](ChatState& state, bool was_pending) {
      if (was_pending) cancel_message_uploads(chat, state, client_msg_id, false);
    });
    // Accepted: a copy that does not read is logged, never turned into a failure.
    if (auto record = json::read_text<ScheduledMessage>(answer->json, json::Rules::service))
      co_await refresh_scheduled_messages(chat, std::move(*record));
    else
      logging::logger("murmelo_core::chat")->warn("a scheduled message's copy did not read: {}", record.error().describe());
    co_return Result<void>{};
  }
  auto sent = co_await with_session_token(chat.session, [&](std::string_view token) {
    return post_message(clone_api_context(chat.session.api), token, ChatId::of(entry.conversation_id), body);
  });
  if (!sent) co_return co_await fail(chat, entry, std::move(sent.error()));
  co_await update_history_window(chat, std::move(*sent), false);
  if (entry.attachment) co_await settle_unsent_sends(chat);
  co_return Result<void>{};
}

// Unsent file sends and encrypted sends get the first chance, and whichever takes the message over
// ends the retry. Only then is the entry itself looked at.
Task<void> retry_pending(ChatParts chat, MessageId client_msg_id) {
  if (co_await retry_unsent_send(chat, client_msg_id)) co_return;
  if (co_await retry_encrypted_send(chat, client_msg_id)) co_return;
  {
    auto state = co_await chat.state.lock();
    auto* e = find_pending(*state, client_msg_id.uuid());
    if (!e) co_return;
    // Already under way: going on would send the message a second time.
    if (e->state.kind == PendingState::Kind::uploading || e->state.kind == PendingState::Kind::sending) co_return;
    const Uuid chat_id = e->conversation_id;
    // Files not fully uploaded yet: the upload is started again and the message is not posted now.
    if (auto marks = upload_marks(*state, client_msg_id); marks && !marks->finished) {
      spawn_upload_task(chat, *state, client_msg_id);
      emit_pending_messages(chat.out, state->pending, chat_id);
      co_return;
    }
    // Set under the same lock as the check above, so a second retry arriving now stops there.
    e->state = PendingState{PendingState::Kind::sending, {}};
    emit_pending_messages(chat.out, state->pending, chat_id);
  }
  (void)co_await send_message(chat, client_msg_id);
}

// The journal is cleared before the entry leaves the list. A journal error is only logged, so the
// user can still get rid of the message.
Task<void> discard_pending(ChatParts chat, MessageId client_msg_id) {
  co_await remove_outgoing_batch(chat, client_msg_id);
  ChatId chat_id;
  {
    auto state = co_await chat.state.lock();
    const auto* e = find_pending(*state, client_msg_id.uuid());
    if (!e) co_return;
    chat_id = ChatId::of(e->conversation_id);
  }
  if (auto r = co_await drop_journaled_message(chat, chat_id, client_msg_id); !r)
    logging::logger("murmelo_core::chat::e2e")->info("journaled message not dropped code={}", client_error_code(r.error()));
  // Given up: the uploads the service holds for it go too.
  const bool left = co_await leave_pending(chat, client_msg_id.uuid(), [&](ChatState& state, bool was_pending) {
    cancel_message_uploads(chat, state, client_msg_id, was_pending);
  });
  // Something else removed the entry first, so the chat's next file send is not started from here.
  if (!left) co_return;
  // The discarded entry may have been the one holding back later file sends of this chat.
  co_await send_pending_message(chat, chat_id);
}

// Sends a chat's finished file messages one by one, keeping their order. Each round walks the list
// from the front: an entry still uploading or being sent stops the walk, so later ones wait, while
// a failed or waiting one is passed over. With A failed, B finished and C uploading, B is sent;
// once B has left the list, the next round stops at C.
Task<void> send_pending_message(ChatParts chat, ChatId conversation_id) {
  for (;;) {
    std::optional<MessageId> chosen;
    {
      auto state = co_await chat.state.lock();
      for (const auto& p : state->pending) {
        if (p.conversation_id != conversation_id.uuid() || !p.attachment) continue;
        const MessageId id = MessageId::of(p.client_msg_id);
        auto marks = upload_marks(*state, id);
        if (!marks) continue;
        if (p.state.kind == PendingState::Kind::uploading) break;
        if (p.state.kind != PendingState::Kind::sending) continue;
        if (marks->sending) break;
        if (marks->finished) {
          // Claimed under the lock that found it, so a parallel run of this loop stops at this
          // entry instead of sending it twice.
          set_upload_sending(*state, id, true);
          chosen = id;
          break;
        }
      }
    }
    if (!chosen) co_return;
    (void)co_await send_message(chat, *chosen);
    auto state = co_await chat.state.lock();
    // The marks may have gone with the send. If they are still there, the claim is lifted, or the
    // entry would block the chat's later file sends.
    if (upload_marks(*state, *chosen)) set_upload_sending(*state, *chosen, false);
  }
}

}  // namespace murmelo::core
