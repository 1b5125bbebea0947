/*
 * Removes messages from the chat state in two phases. Under the chat-state lock each entry point
 * drops the messages, gathers their attachment ids and copies the changed chat-list entry; once
 * the lock is released, the ids serve to clear the file caches and the copy to tell the user
 * interface. The ids have to be gathered during the pruning, because the dropped messages are what
 * names the files. The new last message is looked up only after the window is pruned, so a removed
 * one cannot be picked again.
 */
#include "chat/cleared/cleared.h"

#include <algorithm>
#include <variant>

#include "chat/forget/forget.h"
#include "chat/files/memory_cache.h"
#include "history_store/clear.h"

namespace murmelo::core {

namespace {

void collect_files(const Message& message, std::unordered_set<Uuid>& ids) {
  for (const Attachment* a : message_files(message)) ids.insert(a->id);
}

// The newest message left in the chat's window that is not deleted.
std::optional<Message> survivor(const ChatState& state, const Uuid& conversation_id) {
  auto w = state.windows.find(conversation_id);
  if (w == state.windows.end()) return std::nullopt;
  // The window is ordered by seq, so walking it backwards meets the newest first: with 5, 6 and a
  // deleted 7 the answer is 6.
  for (auto it = w->second.messages.rbegin(); it != w->second.messages.rend(); ++it)
    if (!it->second.deleted_at) return it->second;
  return std::nullopt;
}

void take_survivor(ConversationSummary& entry, std::optional<Message> left) {
  // With no survivor the last message becomes empty but its time stays, so the entry still carries
  // the time it had.
  if (left) entry.last_message_at = left->created_at;
  entry.last_message = std::move(left);
}

// The removed attachments leave the two memory caches, the file one's lock taken first.
void forget_in_memory(const ChatParts& chat, const std::unordered_set<Uuid>& ids) {
  if (ids.empty()) return;
  // Both locks start out owning nothing and are filled only for a cache that exists; declared out
  // here, they stay held through the whole loop.
  std::unique_lock<std::mutex> files;
  std::unique_lock<std::mutex> media;
  if (chat.file_memory) files = std::unique_lock(chat.file_memory->mutex);
  if (chat.media_memory) media = std::unique_lock(chat.media_memory->mutex);
  for (const auto& id : ids) {
    if (chat.file_memory) chat.file_memory->cache.memory_cache_remove(id);
    if (chat.media_memory) chat.media_memory->cache.memory_cache_remove(id);
  }
}

// Through a seq, or these message ids.
using ClearedPart = std::variant<std::int64_t, const std::vector<Uuid>*>;

// The local encrypted history's share: the removed messages' stored copies and their
// decrypted files, then the cached files of the removed attachments.
Task<void> clear_local_history(ChatParts chat, const std::unordered_set<Uuid>& removed_attachments,
                               const Uuid& conversation_id, ClearedPart part) {
  if (const auto* seq = std::get_if<std::int64_t>(&part))
    clear_local_history(chat.session, conversation_id, LocalClearScope{*seq});
  else
    clear_local_history(chat.session, conversation_id, LocalClearScope{*std::get<const std::vector<Uuid>*>(part)});
  forget_in_memory(chat, removed_attachments);
  if (removed_attachments.empty() || !chat.files_dir) co_return;
  // Cached files are removed per account, so without a known account the work ends here, after the
  // memory caches were pruned.
  auto me = co_await current_me(chat.session);
  if (!me) co_return;
  for (const auto& id : removed_attachments) co_await remove_cached_files(chat.session, *chat.files_dir, me->id, id);
}

}  // namespace

bool collect_attachments_of_listed_message(const std::unordered_set<Uuid>& listed, std::unordered_set<Uuid>& removed,
                                           const Message& message) {
  if (!listed.contains(message.id)) return true;
  collect_files(message, removed);
  return false;
}

Task<void> apply_history_cleared(ChatParts chat, const Uuid& conversation_id, std::int64_t cleared_seq) {
  if (cleared_seq < 1) co_return;
  std::unordered_set<Uuid> removed;
  std::optional<ConversationSummary> entry;
  {
    auto state = co_await chat.state.lock();
    // The mark is raised under the lock before the pruning, so a repeat that arrives during the
    // later awaits returns at once. With 40 recorded, 35 and 40 stop here, while 50 raises the
    // mark and goes on.
    auto [through, added] = state->cleared_through.try_emplace(conversation_id, cleared_seq);
    if (!added) {
      if (through->second >= cleared_seq) co_return;
      through->second = cleared_seq;
    }
    if (auto w = state->windows.find(conversation_id); w != state->windows.end()) {
      auto& messages = w->second.messages;
      // Keys ascend by seq, so the loop can stop at the first one past the mark; erase hands back
      // the next iterator, since the erased one is no longer valid.
      for (auto it = messages.begin(); it != messages.end() && it->first <= cleared_seq;) {
        collect_files(it->second, removed);
        it = messages.erase(it);
      }
      // An emptied window has no older messages left to page back to.
      if (messages.empty()) w->second.has_more_before = false;
    }
    if (auto p = state->pins.find(conversation_id); p != state->pins.end()) {
      std::erase_if(p->second, [&](const Message& m) {
        if (m.seq > cleared_seq) return false;
        collect_files(m, removed);
        return true;
      });
    }
    if (state->open_thread && state->open_thread->root.conversation_id == conversation_id &&
        state->open_thread->root.seq <= cleared_seq)
      state->open_thread.reset();
    auto left = survivor(*state, conversation_id);
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end()) {
      ConversationSummary& e = s->second;
      // A last message newer than the mark stays as it is.
      if (e.last_message && e.last_message->seq <= cleared_seq) take_survivor(e, std::move(left));
      e.cleared_seq = std::max(e.cleared_seq, cleared_seq);
      // Cleared messages count as read. With last_seq 120, a read mark of 80 and a clear through
      // 100, the mark becomes 100 and 20 stay unread; a last_seq below the mark gives 0, not a
      // negative count. A read mark already at or past the clear leaves the count alone.
      if (e.last_read_seq < cleared_seq) {
        e.last_read_seq = cleared_seq;
        e.unread_count = std::max<std::int64_t>(e.last_seq - cleared_seq, 0);
      }
      entry = e;
    }
  }
  co_await clear_local_history(chat, removed, conversation_id, cleared_seq);
  emit_event(chat.out, events::HistoryCleared{conversation_id, cleared_seq});
  if (entry) {
    // A direct chat with last_seq 120 stays when cleared through 100, since 20 seqs lie beyond the
    // mark, and goes when cleared through 120.
    const bool keeps_chat = entry->kind == ConversationKind::group || entry->kind == ConversationKind::channel ||
                            entry->kind == ConversationKind::other || cleared_seq < entry->last_seq;
    if (!keeps_chat) {
      // A direct or saved chat cleared through its last message leaves the list.
      co_await forget_conversation(chat, conversation_id);
      co_return;
    }
    emit_conversation(chat.out, *entry);
  }
  co_await save_local_copy(local_copy_of(chat));
}

Task<void> apply_hidden_messages(ChatParts chat, const Uuid& conversation_id, std::vector<Uuid> ids) {
  if (ids.empty()) co_return;
  const std::unordered_set<Uuid> listed(ids.begin(), ids.end());
  std::unordered_set<Uuid> removed;
  std::optional<ConversationSummary> entry;
  {
    auto state = co_await chat.state.lock();
    // The test also collects files as it runs, so each list below must pass its messages through
    // it; a message held in both window and pins adds its ids once, as `removed` is a set.
    auto keep = [&](const Message& m) { return collect_attachments_of_listed_message(listed, removed, m); };
    if (auto w = state->windows.find(conversation_id); w != state->windows.end())
      std::erase_if(w->second.messages, [&](const auto& e) { return !keep(e.second); });
    if (auto p = state->pins.find(conversation_id); p != state->pins.end())
      std::erase_if(p->second, [&](const Message& m) { return !keep(m); });
    // Only the thread of this chat: ids hidden here name nothing elsewhere.
    if (state->open_thread && state->open_thread->root.conversation_id == conversation_id) {
      // Replies are pruned before the root is checked, so their attachments are collected even
      // when the whole thread is then dropped.
      std::erase_if(state->open_thread->replies, [&](const auto& e) { return !keep(e.second); });
      if (listed.contains(state->open_thread->root.id)) state->open_thread.reset();
    }
    auto left = survivor(*state, conversation_id);
    if (auto s = state->summaries.find(conversation_id);
        s != state->summaries.end() && s->second.last_message && listed.contains(s->second.last_message->id)) {
      take_survivor(s->second, std::move(left));
      entry = s->second;
    }
  }
  // The pointer to `ids` stays valid because this frame waits for the helper to finish; the list
  // must not be moved away before the event below has used it.
  co_await clear_local_history(chat, removed, conversation_id, &ids);
  emit_event(chat.out, events::MessagesHidden{conversation_id, ids});
  if (entry) emit_conversation(chat.out, *entry);
  co_await save_local_copy(local_copy_of(chat));
}

}  // namespace murmelo::core
