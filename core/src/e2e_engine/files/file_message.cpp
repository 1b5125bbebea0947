/*
 * Carries encrypted file messages from queueing to the posted message, with each message held in
 * two places: the chat state's pending list, which is what gets shown, and the FileSends map,
 * which holds the files and the cancel flag. Queueing fills both and spawns run_send, which copies
 * the map entry, uploads and posts it, then erases the entry or leaves it for a retry. Code that
 * needs both locks takes the chat state's lock first and the sends' mutex second, and the mutex is
 * released before a co_await or a spawn.
 */
#include "e2e_engine/files/file_message.h"

#include <atomic>
#include <map>
#include <mutex>

#include "chat/sending/file_send.h"
#include "chat/pending/pending.h"
#include "e2e_engine/files/encrypted_upload.h"
#include "chat/sending/send.h"

namespace murmelo::core {
namespace {

using Outgoing = FileSends::Outgoing;

// Copies the files instead of moving them, because the map entry must still have them if this send
// fails and is retried.
EncryptedFileSend upload_of(const ChatParts& chat, const Outgoing& out) {
  const EncryptedFileMessage& m = out.message;
  EncryptedFileSend send;
  send.conversation_id = m.conversation_id.uuid();
  send.client_msg_id = m.client_msg_id.uuid();
  for (const auto& f : m.files)
    send.files.push_back(EncryptedSendFile{f.meta.name, f.meta.content_type, f.meta.duration_ms, f.source, f.meta.voice});
  if (!m.caption.empty()) send.caption = m.caption;
  send.reply_to = m.options.reply_to_id;
  send.limits = upload_limits_of(chat);
  // Shared with the map entry, so a stop that sets the flag there reaches the upload already
  // running.
  send.cancel = out.cancel;
  return send;
}

// The service has the message but it is not shown yet: taken without an id (the
// worker's post of the journaled copy names it) or not read back (the next history
// load brings it). Until then the entry shows it as being sent, never as gone.
Task<void> keep_as_sending(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id) {
  auto state = co_await chat.state.lock();
  for (auto& p : state->pending) {
    if (p.client_msg_id != client_msg_id) continue;
    // An entry already shown as sending needs no second event.
    if (p.state.kind == PendingState::Kind::sending) co_return;
    p.state = PendingState{PendingState::Kind::sending, {}};
    emit_pending_messages(chat.out, state->pending, conversation_id);
    co_return;
  }
}

// `owner` keeps the chat core, and with it the port's sends, alive while the send runs.
Task<void> run_send([[maybe_unused]] std::shared_ptr<void> owner, FileSends& sends, ChatParts chat,
                    Uuid client_msg_id) {
  std::optional<EncryptedFileSend> send;
  Uuid conversation_id;
  {
    auto& r = sends;
    std::lock_guard lock(r.mutex);
    auto it = r.sends.find(client_msg_id);
    // The message may have been stopped or forgotten between the spawn and this point; then
    // nothing is uploaded.
    if (it == r.sends.end()) co_return;
    conversation_id = it->second.message.conversation_id.uuid();
    send = upload_of(chat, it->second);
  }
  // The read-back resolves the entry only as an own message.
  co_await note_own_user(chat);
  auto sent = co_await upload_encrypted_files(chat, std::move(*send));
  // A stop arrives as an error too, so it is told apart by its code and never marks the message
  // failed.
  const bool stopped = !sent && client_error_code(sent.error()) == codes::e2e_cancelled;
  {
    auto& r = sends;
    std::lock_guard lock(r.mutex);
    if (sent || stopped) {
      // Harmless when stop_encrypted_file_message has already taken the entry out.
      r.sends.erase(client_msg_id);
    } else if (auto it = r.sends.find(client_msg_id); it != r.sends.end()) {
      // The files stay for a retry, which is refused a new task while running is set. The entry is
      // looked up again because it can disappear during the upload.
      it->second.running = false;
    }
  }
  if (stopped) co_return;
  // The read-back of the sent message replaced the entry; one still there waits for its copy.
  if (sent) co_return co_await keep_as_sending(chat, conversation_id, client_msg_id);
  co_await mark_send_failed(chat, ChatId::of(conversation_id), MessageId::of(client_msg_id), sent.error());
}

// Returns false when the chat core is already gone, and then no task exists; the caller has to
// undo what it prepared.
bool spawn_send(FileSends& sends, const ChatParts& chat, const Uuid& client_msg_id) {
  auto owner = chat.owner.lock();
  if (!owner) return false;
  spawn(chat.session.api.transfer.http->executor(), run_send(std::move(owner), sends, chat, client_msg_id),
        "encrypted file send");
  return true;
}

}  // namespace

// The state lock is held to the end, so the new entry cannot be changed by others before it is
// emitted or taken back.
Task<Result<void>> queue_encrypted_file_message(FileSends& sends, ChatParts chat, EncryptedFileMessage message) {
  const Uuid conversation_id = message.conversation_id.uuid();
  const Uuid client_msg_id = message.client_msg_id.uuid();
  auto state = co_await chat.state.lock();
  for (const auto& p : state->pending)
    if (p.client_msg_id == client_msg_id) co_return std::unexpected(ClientError::wrong_state());
  {
    auto& r = sends;
    std::lock_guard lock(r.mutex);
    if (r.sends.count(client_msg_id)) co_return std::unexpected(ClientError::wrong_state());
    // The pending entry is built from the message before the next statement moves the message
    // away.
    state->pending.push_back(file_send_entry(message.conversation_id, message.client_msg_id, message.caption,
                                             message.options, message.files));
    r.sends[client_msg_id] = Outgoing{std::move(message)};
    r.sends[client_msg_id].running = true;
  }
  if (!spawn_send(sends, chat, client_msg_id)) {
    stop_encrypted_file_message(sends, client_msg_id);
    // The last entry is still the one added above, since the state lock has not been released in
    // between.
    state->pending.pop_back();
    co_return std::unexpected(ClientError::wrong_state());
  }
  emit_pending_messages(chat.out, state->pending, conversation_id);
  co_return Result<void>{};
}

// True means that the id is held here, not that a new task began: it is also the answer when a
// send already runs or the chat core is gone.
Task<bool> retry_encrypted_file_message(FileSends& sends, ChatParts chat, const Uuid& client_msg_id) {
  auto state = co_await chat.state.lock();
  PendingMessage* entry = nullptr;
  for (auto& p : state->pending)
    if (p.client_msg_id == client_msg_id) entry = &p;
  {
    auto& r = sends;
    std::lock_guard lock(r.mutex);
    auto it = r.sends.find(client_msg_id);
    if (it == r.sends.end()) co_return false;
    if (it->second.running) co_return true;
    // Files without a pending entry belong to nothing that is shown, so they are dropped.
    if (!entry) {
      r.sends.erase(it);
      co_return false;
    }
    it->second.running = true;
  }
  // The send task may start at once on this thread: the sends' mutex is not held here.
  if (!spawn_send(sends, chat, client_msg_id)) {
    auto& r = sends;
    std::lock_guard lock(r.mutex);
    if (auto it = r.sends.find(client_msg_id); it != r.sends.end()) it->second.running = false;
    co_return true;
  }
  entry->state = PendingState{PendingState::Kind::uploading, {}};
  emit_pending_messages(chat.out, state->pending, entry->conversation_id);
  co_return true;
}

void stop_encrypted_file_message(FileSends& sends, const Uuid& client_msg_id) {
  auto& r = sends;
  std::lock_guard lock(r.mutex);
  auto it = r.sends.find(client_msg_id);
  if (it == r.sends.end()) return;
  // The running send has its own pointer to the flag and still sees it after the entry is erased.
  it->second.cancel->store(true);
  r.sends.erase(it);
}

void forget_encrypted_file_message(FileSends& sends, const Uuid& client_msg_id) {
  auto& r = sends;
  std::lock_guard lock(r.mutex);
  r.sends.erase(client_msg_id);
}

void stop_all_encrypted_file_messages(FileSends& sends) {
  // Declared outside the locked block, so the files are released after the mutex is free.
  std::map<Uuid, Outgoing> taken;
  {
    auto& r = sends;
    std::lock_guard lock(r.mutex);
    taken.swap(r.sends);
    for (auto& [id, out] : taken) out.cancel->store(true);
  }
}

std::vector<Uuid> queued_encrypted_file_messages(FileSends& sends) {
  auto& r = sends;
  std::lock_guard lock(r.mutex);
  std::vector<Uuid> ids;
  ids.reserve(r.sends.size());
  for (const auto& [id, out] : r.sends) ids.push_back(id);
  return ids;
}

}  // namespace murmelo::core
