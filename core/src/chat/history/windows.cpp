#include "chat/history/windows.h"

#include <algorithm>
#include <limits>
#include <map>

#include "chat/chat_list/refresh.h"
#include "chat/history/pages.h"
#include "chat/lookups/lookups.h"
#include "chat/lookups/summary.h"
#include "chat/pending/pending.h"
#include "chat/pins/pins.h"
#include "chat/threads/open_thread.h"
#include "logging/log.h"

namespace murmelo::core {
namespace {

constexpr std::string_view kTarget = "murmelo_core::chat";
// Seqs come from the service; the arithmetic on them must not overflow at the ends.
constexpr std::int64_t kMaxSeq = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinSeq = std::numeric_limits<std::int64_t>::min();

void log_failure(std::string_view what, const ClientError& error) {
  logging::logger(kTarget)->info("{} code={}", what, client_error_code(error));
}

std::int64_t value_or_zero(const std::unordered_map<Uuid, std::int64_t>& map, const Uuid& key) {
  auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

bool announces_when_muted(ConversationKind kind) {
  return kind == ConversationKind::group || kind == ConversationKind::channel || kind == ConversationKind::other;
}

// An own send resolves its pending entry: the same client id, in the same chat, from
// this account. Another sender's message with a matching id resolves nothing.
void resolve_pending(const ChatOutlet& out, ChatState& state, const Message& m, bool is_mine) {
  if (!is_mine) return;
  auto entry = std::find_if(state.pending.begin(), state.pending.end(), [&](const PendingMessage& p) {
    return p.client_msg_id == m.client_msg_id && p.conversation_id == m.conversation_id;
  });
  if (entry == state.pending.end()) return;
  state.pending.erase(entry);
  state.upload_batches.erase(m.client_msg_id);
  emit_pending_messages(out, state.pending, m.conversation_id);
}

struct Merge {
  const ChatOutlet& out;
  ChatState& state;
  const Message& m;
  bool is_mine;
  bool in_main;
  bool is_new = false;
  bool worthy = false;
  bool mentions_me = false;
  MergeFollowUps follow{};
  // Where the window takes the message once the pass is done with it: it is moved
  // there, not copied.
  HistoryWindow* window_to_fill = nullptr;
  std::map<std::int64_t, Message>::iterator window_at;
  bool window_adds = false;

  // `entry` is the chat's entry (none: it has none yet), whose title names the chat
  // unless it is a direct chat.
  events::NewMessage new_message(const Message& shown, bool direct, std::optional<Uuid> thread_root,
                                 const ConversationSummary* entry) const {
    events::NewMessage e;
    e.conversation_id = m.conversation_id;
    e.open = state.open_conversation && *state.open_conversation == m.conversation_id;
    e.direct = direct;
    e.mentions_me = mentions_me;
    e.thread_root_id = std::move(thread_root);
    e.silent = m.silent;
    std::optional<std::string> title;
    if (entry) {
      e.sound = entry->settings.sound;
      if (entry->kind != ConversationKind::dm) title = entry->title;
    }
    e.summary =
        summarize_message(shown, std::move(title), sender_display_name(state, entry, m.conversation_id, m.sender_id));
    return e;
  }

  bool quiet() const { return m.kind == MessageKind::system && m.silent; }

  // `shown` is m as the local history completed it (a copy of m without one).
  void into_window(HistoryWindow& w, const SharedMessageView& shown) {
    const std::int64_t top = w.top();
    if ((!w.messages.empty() || w.newest_seq > 0) && top < kMaxSeq && m.seq > top + 1) follow.gap_from = top;
    if (in_main) {
      // A new message mostly lands after the window's newest one: no walk down the tree.
      const auto at = w.messages.empty() || m.seq > w.messages.rbegin()->first ? w.messages.end()
                                                                                : w.messages.lower_bound(m.seq);
      const bool added = at == w.messages.end() || at->first != m.seq;
      is_new = added;
      if (!added && m.rev < at->second.rev) {
        // The held copy stays, and one that came encrypted is shown again: the local
        // history may have learned its words since. One's own text is stored only once
        // its send is answered, and the service's copy can come first.
        if (at->second.kind == MessageKind::encrypted)
          emit_message(out, at->second, w.has_more_before, w.has_more_after);
        return;
      }
      window_to_fill = &w;
      window_at = at;
      window_adds = added;
      emit_completed_message(out, shown, w.has_more_before, w.has_more_after);
    } else {
      is_new = m.seq > top;
      if (!follow.gap_from) w.newest_seq = std::max(w.newest_seq, m.seq);
    }
  }

  void into_main_entry(ConversationSummary& s, const SharedMessageView& shown) {
    const bool newer_held = s.last_message && s.last_message->id == m.id && s.last_message->rev > m.rev;
    bool last_is_m = false;
    if (!newer_held && m.seq >= s.last_seq) {
      s.last_seq = m.seq;
      s.last_message_at = m.created_at;
      s.last_message = m;
      last_is_m = true;
    }
    s.muted = chat_muted_now(s.settings);
    if (is_mine) {
      s.last_read_seq = std::max(s.last_read_seq, m.seq);
      // Only the newest message says the user has read everything.
      if (m.seq >= s.last_seq) {
        s.unread_count = 0;
        s.settings.marked_unread = false;
      }
    } else if (is_new) {
      if (m.seq > s.last_read_seq) ++s.unread_count;
      if (!s.muted) s.settings.archived_at.reset();
    }
    if (last_is_m)
      emit_conversation(out, s, shown);
    else
      emit_conversation(out, s);

    const bool reply_to_me = state.own_user_id && m.reply_to && m.reply_to->sender_id == *state.own_user_id;
    bool announce = worthy;
    if (state.own_user_id && s.request && s.request->by_user_id != *state.own_user_id)
      announce = false;
    else if (s.muted)
      announce = announces_when_muted(s.kind) && worthy && (reply_to_me || mentions_me) && s.settings.mention_alerts;
    if (announce && !quiet())
      emit_event(out, new_message(shown->message(), s.kind == ConversationKind::dm, std::nullopt, &s));
  }

  void into_thread_entry(ConversationSummary& s, const SharedMessageView& shown) {
    const Uuid& root = *m.thread_root_id;
    auto f = state.thread_follow.find(root);
    const bool concerned = (f != state.thread_follow.end() && f->second) || mentions_me;
    s.last_seq = std::max(s.last_seq, m.seq);
    // A late copy of an older own reply never moves the read position back.
    if (is_mine && (s.last_read_seq >= m.seq || (m.seq > kMinSeq && s.last_read_seq >= m.seq - 1)))
      s.last_read_seq = std::max(s.last_read_seq, m.seq);
    s.muted = chat_muted_now(s.settings);
    const bool announce = concerned && s.muted
                              ? announces_when_muted(s.kind) && worthy && mentions_me && s.settings.mention_alerts
                              : concerned && worthy;
    emit_conversation(out, s);
    if (announce && !quiet())
      emit_event(out, new_message(shown->message(), false, root, &s));
  }
};

// A window that shows the newest messages keeps a bounded number of them, however long
// a busy chat stays open: the oldest go, a batch at a time, and are paged back in when
// scrolled to. Nothing from the page's oldest shown message on goes. The page is given
// the window as it now stands, so that it pages back from where the window begins.
void trim_to_newest(const ChatOutlet& out, ChatState& state, const Uuid& conversation_id, HistoryWindow& w) {
  if (w.has_more_after || w.messages.size() <= kMaxWindowMessages) return;
  const std::size_t excess = w.messages.size() - (kMaxWindowMessages - kTrimBatch);
  // The messages that may go are counted from the oldest, never further than the page's
  // oldest shown one: a walk of at most that many steps per message, however long the
  // floor has held the window.
  auto floor = state.view_floors.find(conversation_id);
  if (floor != state.view_floors.end() && w.messages.size() > kMaxHeldForView) {
    state.view_floors.erase(floor);
    floor = state.view_floors.end();
  }
  auto end = w.messages.begin();
  std::size_t cut = 0;
  while (cut < excess && (floor == state.view_floors.end() || end->first < floor->second)) {
    ++end;
    ++cut;
  }
  // Less than a batch: it waits, so that the page is not sent the window for every message.
  if (cut < kTrimBatch) return;
  w.messages.erase(w.messages.begin(), end);
  w.has_more_before = true;
  std::vector<Message> items;
  items.reserve(w.messages.size());
  for (const auto& [seq, m] : w.messages) items.push_back(m);
  emit_messages(out, conversation_id, std::move(items), true, true, false);
}

}  // namespace

MergeFollowUps merge_new_message(const ChatOutlet& out, ChatState& state, Message&& message, bool notify) {
  fill_editable_until_in_place(state, message);
  const Message& m = message;
  const bool is_mine = state.is_own(m.sender_id);
  Merge merge{.out = out, .state = state, .m = m, .is_mine = is_mine, .in_main = !m.thread_root_id || m.also_in_chat};
  merge.follow.conversation_id = m.conversation_id;

  resolve_pending(out, state, m, is_mine);
  update_pinned_list(out, state, m);

  auto s = state.summaries.find(m.conversation_id);
  ConversationSummary* summary = s == state.summaries.end() ? nullptr : &s->second;
  merge.is_new = !summary || m.seq > summary->last_seq;
  if (notify) {
    if (!is_mine)
      merge.worthy = m.seq > std::max(summary ? summary->last_read_seq : 0,
                                      value_or_zero(state.live_seq, m.conversation_id));
    raise_to(state.live_seq, m.conversation_id, std::max<std::int64_t>(m.seq, 0));
  }

  auto w = state.windows.find(m.conversation_id);
  HistoryWindow* window = w == state.windows.end() ? nullptr : &w->second;
  const bool go_back =
      window && window->has_more_after && !window->messages.empty() && window->messages.rbegin()->first < m.seq;
  merge.follow.back_to_newest = go_back && is_mine;

  if (is_mine && m.thread_root_id) state.thread_follow[*m.thread_root_id] = true;
  note_thread_follow_state(state, m);

  // The window's event, the chat-list entry's and the preview show the copy the
  // local history completed, completed once here and written once after the pass.
  const auto shown = std::make_shared<MessageView>(
      m, [&](Message& copy) { remember_message(out.local_history, out.attachment_index, copy); });

  if (window && !go_back) merge.into_window(*window, shown);

  apply_to_open_thread(out, state, m);

  merge.mentions_me =
      state.own_user_id && std::find(m.mentions.begin(), m.mentions.end(), *state.own_user_id) != m.mentions.end();

  if (summary) {
    if (merge.in_main)
      merge.into_main_entry(*summary, shown);
    else
      merge.into_thread_entry(*summary, shown);
  } else {
    merge.follow.refresh_chat_list = true;
    if (merge.in_main && notify && !is_mine)
      merge.follow.deferred = merge.new_message(shown->message(), true, std::nullopt, nullptr);
  }
  // Nothing above reads the window's copy of this message, nor changes its set of
  // messages, so the position found stays good.
  if (merge.window_to_fill) {
    if (merge.window_adds)
      merge.window_to_fill->messages.emplace_hint(merge.window_at, message.seq, std::move(message));
    else
      merge.window_at->second = std::move(message);
    if (merge.window_adds) trim_to_newest(out, state, merge.follow.conversation_id, *merge.window_to_fill);
  }
  return std::move(merge.follow);
}

namespace {

// A message request from someone else is never announced, also once the refresh
// brought its chat-list entry.
bool request_from_other(const ChatState& state, const Uuid& conversation_id) {
  auto s = state.summaries.find(conversation_id);
  return s != state.summaries.end() && state.own_user_id && s->second.request &&
         s->second.request->by_user_id != *state.own_user_id;
}

// Fills the hole after `from` page by page (each item merged without notification).
// It stops when a page says there is no more, or when a page does not move the cursor
// on (an empty page: the service holds nothing newer). A gap longer than
// kGapFillPages pages reloads the newest page instead, so that neither a long gap nor
// a misbehaving answer holds the caller. The items' own follow-ups are gathered into
// `follow` and run once afterwards.
Task<void> fill_gap(ChatParts chat, const Uuid& conversation_id, std::int64_t from, MergeFollowUps& follow) {
  std::int64_t cursor = from;
  for (int pages = 0;; ++pages) {
    if (pages == kGapFillPages) break;
    auto page = co_await fetch_history_page(chat.session, conversation_id, MessagePageMode::after_seq, cursor);
    if (!page) {
      log_failure("could not fill a gap in the history", page.error());
      co_return;
    }
    const std::int64_t before = cursor;
    if (auto top = page_top(*page)) {
      {
        auto state = co_await chat.state.lock();
        if (auto w = state->windows.find(conversation_id); w != state->windows.end() && !w->second.has_more_after)
          w->second.newest_seq = std::max(w->second.newest_seq, *top);
      }
      cursor = std::max(cursor, *top);
    }
    for (const auto& item : page->items) {
      cursor = std::max(cursor, item.seq);
      MergeFollowUps nested;
      {
        auto state = co_await chat.state.lock();
        nested = merge_new_message(chat.out, *state, Message(item), false);
      }
      follow.back_to_newest = follow.back_to_newest || nested.back_to_newest;
      follow.refresh_chat_list = follow.refresh_chat_list || nested.refresh_chat_list;
    }
    if (!page->has_more || cursor <= before) co_return;
  }
  if (auto r = co_await load_history_page(chat, conversation_id); !r)
    log_failure("could not fill a gap in the history", r.error());
}

}  // namespace

Task<void> update_history_window(ChatParts chat, Message message, bool notify) {
  MergeFollowUps follow;
  {
    auto state = co_await chat.state.lock();
    follow = merge_new_message(chat.out, *state, std::move(message), notify);
  }
  const Uuid& conversation_id = follow.conversation_id;
  if (follow.back_to_newest) {
    follow.back_to_newest = false;
    if (auto r = co_await load_history_page(chat, conversation_id); !r)
      log_failure("could not go back to the newest messages", r.error());
  }
  if (follow.gap_from) {
    co_await fill_gap(chat, conversation_id, *follow.gap_from, follow);
    if (follow.back_to_newest) {
      if (auto r = co_await load_history_page(chat, conversation_id); !r)
        log_failure("could not go back to the newest messages", r.error());
    }
  }
  if (follow.refresh_chat_list) {
    if (auto r = co_await refresh_chat_list(chat); !r) log_failure("could not refresh the chat list", r.error());
  }
  if (follow.deferred) {
    auto state = co_await chat.state.lock();
    if (!request_from_other(*state, conversation_id)) emit_event(chat.out, std::move(*follow.deferred));
  }
}

}  // namespace murmelo::core
