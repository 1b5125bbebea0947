/*
 * Pushes the held chat state to the sink as one series of events, after giving a restored local
 * copy its single chance to fill an empty state. Several short locks are taken one after another
 * instead of one long one, so the state may change between two events of the series. The session
 * lock is released before the chat state is locked, and what the copy adds goes out through the
 * emit functions, while the series itself goes straight to the sink.
 */
#include "chat/view/snapshot.h"

#include <algorithm>

#include "chat/state/list_events.h"
#include "session/session_state.h"

namespace murmelo::core {

namespace {

// Straight to the sink: no bookkeeping, no dirty mark.
void to_sink(const ChatOutlet& out, ChatEvent event) { send_to_sink(out, std::move(event)); }

// The caller holds the state's lock. The summaries are copied, so the list can be used after the
// lock is gone.
std::vector<ConversationSummary> chat_list_of(const ChatState& state) {
  std::vector<ConversationSummary> items;
  items.reserve(state.summaries.size());
  for (const auto& [id, s] : state.summaries) items.push_back(s);
  return items;
}

}  // namespace

// Video needs calls as well: with calls off and video_calls on, the event says false for both. The
// participant limit is set only with a record and calls on; otherwise it keeps the event's
// default.
events::Policy policy_event(const StoredPolicy& policy) {
  events::Policy p;
  p.read_receipts = policy.read_receipts;
  p.calls = policy.calls;
  p.video_calls = policy.calls && policy.video_calls;
  p.delete_chats_for_everyone = true;
  if (policy.record) {
    p.delete_window_seconds = policy.record->delete_window_seconds;
    p.delete_chats_for_everyone = policy.record->delete_chats_for_everyone;
    p.desktop_min_version = policy.record->desktop_min_version;
    if (policy.calls) p.call_max_participants = policy.record->call_max_participants;
  }
  return p;
}

Task<void> apply_local_copy(ChatParts chat) {
  std::shared_ptr<Snapshot> copy;
  {
    auto session = co_await lock_session(chat.session);
    // Moving the pointer out under the session lock is what makes the copy a one-time thing: a
    // second call finds null and returns before it touches the chat state.
    copy = std::move(session->snapshot);
    session->snapshot.reset();
  }
  if (!copy) co_return;
  std::vector<ConversationSummary> items;
  bool listed = false;
  {
    auto state = co_await chat.state.lock();
    listed = !state->summaries.empty();
    if (listed) {
      // The service's list wins; the copy still knows the members of its chats, which
      // the list does not carry, until each chat's own details are read.
      std::erase_if(copy->details, [&](const Conversation& d) {
        // The predicate also fills the state, so what stays in the copy is exactly what was added.
        // With A and B listed, details held for A, and a copy of A, B and C, only B is inserted,
        // kept and emitted below.
        if (!state->summaries.contains(d.id) || state->details.contains(d.id)) return true;
        state->details.insert_or_assign(d.id, d);
        return false;
      });
    }
  }
  if (listed) {
    for (const auto& d : copy->details) emit_event(chat.out, events::Details{{json::write_text(d)}});
    co_return;
  }
  {
    auto state = co_await chat.state.lock();
    // The lock was free since the first check, so emptiness is tested again; without this, older
    // summaries could overwrite those of a list that had just arrived.
    if (!state->summaries.empty()) co_return;  // the service's list came meanwhile
    state->own_user_id = copy->me.id;
    if (chat.read_receipts) chat.read_receipts->store(copy->read_receipts);
    for (const auto& s : copy->conversations) state->summaries.insert_or_assign(s.id, s);
    for (const auto& d : copy->details) state->details.insert_or_assign(d.id, d);
    for (const auto& timeline : copy->timelines) {
      state->restored_windows.insert(timeline.conversation_id);
      HistoryWindow window;
      std::vector<const Message*> ordered;
      ordered.reserve(timeline.messages.size());
      for (const auto& m : timeline.messages) ordered.push_back(&m);
      // Equal seqs keep the copy's order, and the assignment below lets the last one win: of two
      // messages with seq 7, the one later in the copy stays in the window.
      std::stable_sort(ordered.begin(), ordered.end(),
                       [](const Message* a, const Message* b) { return a->seq < b->seq; });
      for (const Message* m : ordered) window.messages.insert_or_assign(m->seq, *m);
      window.has_more_before = timeline.has_more_before;
      state->windows.insert_or_assign(timeline.conversation_id, std::move(window));
    }
    items = chat_list_of(*state);
  }
  emit_conversations(chat.out, std::move(items));
  // The screens know a restored chat's members only from here: without them a group's
  // row loses its sender prefix until the chat is opened. The copy is this call's alone,
  // so they are written outside the lock.
  for (const auto& d : copy->details) emit_event(chat.out, events::Details{{json::write_text(d)}});
}

Task<void> chat_snapshot(ChatParts chat, StoredPolicy policy) {
  // This must finish first, because the list, the details and the read-receipt flag it restores
  // are read further down.
  co_await apply_local_copy(chat);

  events::Online online;
  ConnectionState connection;
  {
    // A plain mutex guards these two fields, so the block copies them and ends without suspending.
    std::lock_guard lock(chat.out.bookkeeping.mutex);
    connection = chat.out.bookkeeping.connection;
    online.user_ids.assign(chat.out.bookkeeping.online_users.begin(), chat.out.bookkeeping.online_users.end());
  }
  to_sink(chat.out, events::Connection{connection});
  to_sink(chat.out, std::move(online));

  std::vector<ConversationSummary> items;
  {
    auto state = co_await chat.state.lock();
    items = chat_list_of(*state);
  }
  std::vector<events::RecordJson> views;
  views.reserve(items.size());
  for (auto& s : items) {
    if (s.last_message) remember_message(chat.out.local_history, chat.out.attachment_index, *s.last_message);
    views.push_back({summary_json(s)});
  }
  to_sink(chat.out, events::Conversations{std::move(views)});

  {
    // What joins gave up of the encrypted chats: the page that loads now was not told.
    std::vector<events::EncryptionMissed> missed;
    {
      auto state = co_await chat.state.lock();
      for (const auto& [id, runs] : state->missed_runs)
        for (const auto& [from, to] : runs) missed.push_back(events::EncryptionMissed{id, from, to});
    }
    for (auto& m : missed) to_sink(chat.out, std::move(m));
  }
  {
    auto state = co_await chat.state.lock();
    if (state->spaces) to_sink(chat.out, spaces_event(*state->spaces));
  }
  {
    auto state = co_await chat.state.lock();
    if (state->folders) to_sink(chat.out, folders_event(*state->folders));
  }
  {
    auto state = co_await chat.state.lock();
    if (state->stickers) to_sink(chat.out, stickers_event(*state->stickers));
  }
  // The shared flag outranks the value passed in, and may have just been set from the local copy.
  // The policy was taken by value, so the caller's own is unchanged.
  if (chat.read_receipts) policy.read_receipts = chat.read_receipts->load();
  to_sink(chat.out, policy_event(policy));
  if (policy.record) to_sink(chat.out, policy.record->device);
}

}  // namespace murmelo::core
