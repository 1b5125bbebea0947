#include "chat/sending/unsent_restore.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "api/error_codes.h"
#include "chat/history/pages.h"
#include "chat/pending/pending.h"
#include "chat/sending/file_send.h"
#include "chat/pending/unsent_sends.h"

namespace murmelo::core {

namespace {

PendingMessage restored_entry(const UnsentFileSend& send, std::string code) {
  PendingMessage entry = file_send_entry(ChatId::of(send.conversation_id), MessageId::of(send.client_msg_id),
                                         send.caption, send.options, send.files);
  entry.state = PendingState{PendingState::Kind::failed, std::move(code)};
  return entry;
}

// Why the stored files cannot be sent again as they were; none when they can.
std::optional<std::string> files_gone(const UnsentFileSend& send) {
  for (const auto& f : send.files) {
    // Never followed through a link put in the picked file's place since.
    std::error_code ec;
    if (const auto* path = f.source.on_disk(); path && std::filesystem::is_symlink(std::filesystem::symlink_status(*path, ec)))
      return std::string(codes::file_changed);
    auto size = staged_file_size(f.source);
    if (!size) return client_error_code(size.error());
    if (*size != f.meta.size) return std::string(codes::file_changed);
    // Rewritten with other bytes of the same size, or another file put in its place.
    if (const auto* path = f.source.on_disk(); path && f.stamp && file_stamp(*path) != f.stamp)
      return std::string(codes::file_changed);
  }
  return std::nullopt;
}

// The chat's window holds the send's message from this account.
bool shown_as_sent(const ChatState& state, const UnsentFileSend& send) {
  auto w = state.windows.find(send.conversation_id);
  if (w == state.windows.end()) return false;
  return std::ranges::any_of(w->second.messages, [&](const auto& m) {
    return m.second.client_msg_id == send.client_msg_id && state.is_own(m.second.sender_id);
  });
}

}  // namespace

Task<void> restore_unsent_sends(ChatParts chat) {
  {
    auto state = co_await chat.state.lock();
    if (state->unsent_read) co_return;
  }
  auto sends = co_await read_unsent_sends(chat.session);
  if (!sends) co_return;
  // A send the service took before the last run ended, whose answer never came, is sent:
  // its chat's newest messages say so (unless the service cannot be asked now; its page
  // settles it later).
  std::set<Uuid> to_ask;
  {
    auto state = co_await chat.state.lock();
    for (const auto& send : *sends)
      if (!find_pending(*state, send.client_msg_id) && !shown_as_sent(*state, send)) to_ask.insert(send.conversation_id);
  }
  std::set<std::pair<Uuid, Uuid>> taken;  // chat, client id
  for (const auto& id : to_ask) {
    auto page = co_await fetch_history_page(chat.session, id, MessagePageMode::newest, 0);
    if (!page) continue;
    auto state = co_await chat.state.lock();
    for (const auto& m : page->items)
      if (state->is_own(m.sender_id)) taken.emplace(id, m.client_msg_id);
  }
  bool any_sent = false;
  {
    auto state = co_await chat.state.lock();
    if (std::exchange(state->unsent_read, true)) co_return;
    std::set<Uuid> changed;
    for (auto& send : *sends) {
      if (find_pending(*state, send.client_msg_id)) continue;
      // Known to the settling, with no entry: its row goes.
      state->unsent_sends.insert(send.client_msg_id);
      if (taken.contains({send.conversation_id, send.client_msg_id}) || shown_as_sent(*state, send)) {
        any_sent = true;
        continue;
      }
      state->pending.push_back(restored_entry(send, codes::file_upload_incomplete));
      changed.insert(send.conversation_id);
      const Uuid id = send.client_msg_id;
      state->restored_unsent.insert_or_assign(id, std::move(send));
    }
    for (const auto& id : changed) emit_pending_messages(chat.out, state->pending, id);
  }
  if (any_sent) co_await settle_unsent_sends(chat);
}

Task<bool> retry_unsent_send(ChatParts chat, MessageId client_msg_id) {
  UnsentFileSend send;
  {
    auto state = co_await chat.state.lock();
    auto it = state->restored_unsent.find(client_msg_id.uuid());
    if (it == state->restored_unsent.end()) co_return false;
    const auto* entry = find_pending(*state, client_msg_id.uuid());
    if (!entry) co_return false;
    if (entry->state.kind != PendingState::Kind::failed) co_return true;
    send = it->second;
  }
  if (auto gone = co_await run_blocking(chat.session.blocking, [&send] { return files_gone(send); })) {
    auto state = co_await chat.state.lock();
    if (auto* entry = find_pending(*state, client_msg_id.uuid())) {
      entry->state = PendingState{PendingState::Kind::failed, std::move(*gone)};
      emit_pending_messages(chat.out, state->pending, send.conversation_id);
    }
    co_return true;
  }
  // Sent again as a new send of the same id: the entry gives way to the one the send makes;
  // not through leave_pending, as its stored row stays for the send to store again.
  {
    auto state = co_await chat.state.lock();
    if (!state->restored_unsent.erase(client_msg_id.uuid())) co_return true;
    std::erase_if(state->pending, [&](const PendingMessage& p) { return p.client_msg_id == client_msg_id.uuid(); });
  }
  auto started = co_await start_file_send(chat, ChatId::of(send.conversation_id), client_msg_id, send.caption,
                                          send.options, send.files);
  if (started) co_return true;
  // Not started (offline, say): the entry stands as it was, with the reason, and stays stored.
  const bool stored = co_await store_unsent_send(chat, send);
  auto state = co_await chat.state.lock();
  if (!find_pending(*state, client_msg_id.uuid())) {
    state->pending.push_back(restored_entry(send, client_error_code(started.error())));
    if (stored) state->unsent_sends.insert(client_msg_id.uuid());
    state->restored_unsent.insert_or_assign(client_msg_id.uuid(), send);
  }
  emit_pending_messages(chat.out, state->pending, send.conversation_id);
  co_return true;
}

}  // namespace murmelo::core
