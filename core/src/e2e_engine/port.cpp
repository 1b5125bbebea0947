/*
 * Turns the chat core's typed calls into calls of the engine's free functions, unwrapping ids to
 * Uuid on the way in and wrapping them again on the way out. Three members carry state from call
 * to call: the queued file messages, the worker and the groups awaiting encryption. Calls that
 * return a Task hand the outcome to whoever awaits it, while the void ones that spawn or wake work
 * return without its result.
 */
#include "e2e_engine/port.h"

#include "e2e_engine/call_keys/keys.h"
#include "e2e_engine/worker/events.h"
#include "e2e_engine/files/file_message.h"
#include "e2e_engine/groups/groups.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/worker/maintenance.h"
#include "e2e_engine/road/link_preview_followup.h"
#include "e2e_engine/road/membership.h"
#include "e2e_engine/road/road.h"
#include "e2e_engine/worker/worker.h"

namespace murmelo::core {

// The engine takes untyped ids; each call converts in its own frame, so the Uuid it
// lends lives as long as the awaited task.

// Sending.
Task<Result<void>> EnginePort::ensure_chat_encrypted(ChatParts chat, ChatId conversation_id) {
  co_return co_await ensure_encrypted(*this, awaited_, chat, conversation_id.uuid());
}
// No coroutine frame is made here, so nothing in this method keeps the entry alive; that is up to
// the caller while the task still needs it.
Task<EncryptedSent> EnginePort::send_text(ChatParts chat, const PendingMessage& entry) {
  return send_text_entry(chat, entry);
}
Task<void> EnginePort::keep_text(ChatParts chat, const PendingMessage& entry) {
  return keep_text_before_shown(chat, entry);
}
Task<EncryptedSent> EnginePort::send_poll(ChatParts chat, ChatId conversation_id, std::string question,
                                          std::vector<std::string> options, bool multi) {
  co_return co_await post_poll(chat, conversation_id.uuid(), std::move(question), std::move(options), multi);
}
Task<EncryptedSent> EnginePort::send_change(ChatParts chat, ChatId conversation_id, MessageId message_id,
                                            EncryptedChange change) {
  co_return co_await post_change(chat, conversation_id.uuid(), message_id.uuid(), std::move(change));
}
void EnginePort::send_link_preview(ChatParts chat, LinkPreviewDraft preview, ChatId conversation_id,
                                   MessageId message_id) {
  spawn_link_preview_followup(chat, std::move(preview), conversation_id.uuid(), message_id.uuid());
}
// Works on the same file_sends_ that send_files queues into, as remove_batch and queued_sends do.
Task<bool> EnginePort::retry_send(ChatParts chat, MessageId client_msg_id) {
  co_return co_await retry_encrypted_file_message(file_sends_, chat, client_msg_id.uuid());
}
Task<void> EnginePort::remove_batch(ChatParts chat, MessageId client_msg_id) {
  co_await drop_batch(file_sends_, chat, client_msg_id.uuid());
}
// Takes no part of the port's own state, unlike remove_batch: the journaled copy is found through
// the chat and the two ids alone.
Task<Result<void>> EnginePort::drop_journaled(ChatParts chat, ChatId conversation_id, MessageId client_msg_id) {
  co_return co_await drop_journaled_copy(chat, conversation_id.uuid(), client_msg_id.uuid());
}

// File messages.
Task<Result<void>> EnginePort::send_files(ChatParts chat, EncryptedFileMessage message) {
  return queue_encrypted_file_message(file_sends_, chat, std::move(message));
}
// Answers from the engine's stored outbox and not from file_sends_, so its answer can differ from
// what queued_sends lists.
Task<Result<bool>> EnginePort::journaled_send_exists(ChatParts chat, MessageId client_msg_id) {
  co_return co_await journaled_in_outbox(chat, client_msg_id.uuid());
}
Task<Result<void>> EnginePort::post_file_body(ChatParts chat, ChatId conversation_id, MessageId client_msg_id,
                                              std::optional<e2e::payload::Body> body) {
  co_return co_await send_file_body(chat, conversation_id.uuid(), client_msg_id.uuid(), std::move(body));
}
std::vector<MessageId> EnginePort::queued_sends(ChatParts) {
  std::vector<MessageId> out;
  for (const auto& id : queued_encrypted_file_messages(file_sends_)) out.push_back(MessageId::of(id));
  return out;
}
// Drops the account's state from all three members, since the port itself lives on after this
// call. Once the awaited set is empty, a new AwaitedGroups::start finds no id there and returns
// success without starting encryption.
void EnginePort::forget_account(ChatParts) {
  stop_all_encrypted_file_messages(file_sends_);
  awaited_.clear();
  forget_worker_account(worker_.state);
}

// Membership.
void EnginePort::spawn_chat_task(ChatParts chat, ChatId conversation_id, ChatTaskCause cause) {
  // This device removed a member: until their devices are out, sends wait for it.
  const bool removed = cause == ChatTaskCause::member_removed;
  // The departure is noted before the task is spawned, so that sends already wait when the task
  // begins its work. Without an engine slot there is nothing to mark, and the task is started all
  // the same.
  if (removed)
    if (auto slot = engine_slot(chat.session)) note_departure(*slot, conversation_id.uuid());
  start_chat_e2e_task(awaited_, worker_, chat, conversation_id.uuid(), removed);
}

Task<void> EnginePort::encrypt_new_group(ChatParts chat, ChatId conversation_id) {
  // The core:: qualifier picks the free function; the bare name would find this member instead.
  co_await core::encrypt_new_group(awaited_, chat, conversation_id.uuid());
}

// The outbox's queued sends as pending entries; nothing once the chat core is torn down.
Task<void> EnginePort::show_outbox_pending(ChatParts chat) {
  if (!chat.owner.lock()) co_return;
  co_await core::show_outbox_pending(chat, worker_.state.outbox_shown);
}

// Calls.
Task<Result<void>> EnginePort::start_chat_encryption(ChatParts chat, ChatId conversation_id) {
  co_return co_await core::start_chat_encryption(chat, conversation_id.uuid());
}

// Absence has two levels here: an error in the Result is a failed lookup, while an empty optional
// is a success that brought no keys.
Task<Result<std::optional<CallKeys>>> EnginePort::call_keys(ChatParts chat, ChatId conversation_id,
                                                            CallId call_id) {
  co_return co_await session_call_keys(chat.session, conversation_id.uuid(), call_id.uuid());
}

// The realtime connection.
Task<void> EnginePort::apply_event(ChatParts chat, const RealtimeEvent& event) {
  return apply_engine_event(worker_, chat, event);
}
// A new connection takes the same path as wake_worker, so both reach the one worker of this port.
void EnginePort::after_connect(ChatParts chat) { wake_e2e_worker_task(worker_, chat); }
Task<void> EnginePort::top_up_key_packages(ChatParts chat) { return replenish_key_packages(chat); }

// The worker.
void EnginePort::wake_worker(ChatParts chat) { wake_e2e_worker_task(worker_, chat); }
void EnginePort::reset_worker(ChatParts, WorkerReset what) { reset_worker_state(worker_.state, worker_.calls, what); }

// The session goes unused because the port's methods take theirs from the ChatParts of each call;
// the call state is what the worker needs from the start.
std::shared_ptr<EncryptionPort> make_engine_port(SessionCore&, CallState& calls) {
  return std::make_shared<EnginePort>(calls);
}

}  // namespace murmelo::core
