/*
 * Runs the thread commands: each sends its request with a session token and, where local state
 * depends on the answer, applies it to the shared chat state under the lock. The lock is not held
 * while a request is under way, so code that updates an open view checks afterwards that the same
 * thread is still open. Follow and read changes are applied locally only once the service has
 * accepted them, through one function that keeps the follow map, the open view and the chat's
 * window in step.
 */
#include "chat/threads/threads.h"

#include <algorithm>

#include <boost/json/object.hpp>

#include "api/send.h"
#include "chat/lookups/lookups.h"
#include "chat/threads/open_thread.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

constexpr std::uint32_t kThreadPage = 50;

void append_views(std::string& out, const std::vector<Message>& messages) {
  out += '[';
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i) out += ',';
    out += message_view_json(messages[i]);
  }
  out += ']';
}

std::string path_of(const Uuid& message_id, std::string_view tail) {
  return "v1/messages/" + message_id.to_string() + std::string(tail);
}

Message filled(const ChatState& state, const Message& m) { return fill_editable_until(state, m); }

// A follow or read change of a thread, told to the service; its answer is not read.
Task<Result<void>> send_thread_change(ChatParts chat, HttpMethod method, std::string path, boost::json::object body) {
  // The lambda refers to method, path and body, which live in this coroutine's frame until the
  // awaited call ends.
  co_return co_await with_session_token(chat.session, [&](std::string_view token) {
    auto request = build_api_request(chat.session.api, method, path, token);
    set_json_body(request, body);
    return send_expect_success(std::move(request));
  });
}

}  // namespace

// The message views are finished JSON and are pasted in as they are; passing them through a text
// writer would quote them a second time.
std::string write_thread_list_json(const ThreadList& list) {
  std::string out = R"({"items":[)";
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const auto& card = list.items[i];
    if (i) out += ',';
    out += R"({"root":)" + message_view_json(card.root) + R"(,"last_replies":)";
    append_views(out, card.last_replies);
    out += R"(,"unread":)" + std::to_string(card.unread) + R"(,"following":)" + (card.following ? "true" : "false") +
           R"(,"last_read_seq":)" + std::to_string(card.last_read_seq) + '}';
  }
  out += R"(],"next_cursor":)" + json::write_text(list.next_cursor) + R"(,"unread_threads":)" +
         json::write_text(list.unread_threads) + '}';
  return out;
}

Task<Result<ThreadList>> chat_threads(ChatParts chat, std::optional<Uuid> conversation_id,
                                      std::optional<std::string> cursor, bool unread_only) {
  auto list = co_await with_session_token(chat.session, [&](std::string_view token) {
    const std::string path =
        conversation_id ? "v1/conversations/" + conversation_id->to_string() + "/threads" : "v1/me/threads";
    auto request = build_api_request(chat.session.api, HttpMethod::get, path, token);
    QueryPairs query;
    if (cursor) query.emplace_back("cursor", *cursor);
    // Sent only for the list across all conversations; together with a conversation id the flag
    // has no effect.
    if (unread_only && !conversation_id) query.emplace_back("unread_only", "true");
    if (!query.empty()) add_query(request, query);
    return send_json<ThreadList>(std::move(request));
  });
  if (!list) co_return std::unexpected(std::move(list.error()));
  auto state = co_await chat.state.lock();
  // Each card refreshes the follow map, also for threads that are not open.
  for (const auto& card : list->items) state->thread_follow[card.root.id] = card.following;
  co_return std::move(*list);
}

// An absent following or seq leaves that value as it is. The read position only rises: from 40, a
// seq of 35 changes nothing and 52 raises it. The lock is taken here, so a caller must not hold it
// already.
Task<void> update_thread_root_state(ChatParts chat, const Uuid& conversation_id, const Uuid& root_id,
                                    std::optional<bool> following, std::optional<std::int64_t> seq) {
  auto state = co_await chat.state.lock();
  if (following) state->thread_follow[root_id] = *following;
  if (auto& t = state->open_thread; t && t->root.id == root_id) {
    // The old values are kept so that the `thread` event goes out only on a real change.
    const bool was_following = t->following;
    const std::int64_t was_read = t->last_read_seq;
    if (following) t->following = *following;
    if (seq) t->last_read_seq = std::max(t->last_read_seq, *seq);
    // The root's own summary repeats both values and must match the view before the event copies
    // the root.
    if (t->root.thread) {
      t->root.thread->following = t->following;
      t->root.thread->last_read_seq = t->last_read_seq;
    }
    if (t->following != was_following || t->last_read_seq != was_read)
      emit_thread(chat.out, thread_loaded_update(*t, {}, false));
  }
  // The window holds its own copy of the root, so it is updated separately, whether or not the
  // thread is open.
  if (auto w = state->windows.find(conversation_id); w != state->windows.end()) {
    if (Message* root = find_in_window(w->second, root_id); root && root->thread) {
      if (following) root->thread->following = *following;
      if (seq) root->thread->last_read_seq = std::max(root->thread->last_read_seq.value_or(0), *seq);
      emit_messages(chat.out, conversation_id, {*root}, false, w->second.has_more_before, w->second.has_more_after);
    }
  }
  // Goes out even when neither the view nor the window holds the root, with the arguments as given
  // rather than the merged values.
  emit_event(chat.out, events::ThreadState{conversation_id, root_id, following, seq});
}

Task<Result<void>> chat_follow_thread(ChatParts chat, const Uuid& conversation_id, const Uuid& root_id,
                                      bool following) {
  boost::json::object body;
  body["following"] = following;
  std::string path = path_of(root_id, "/thread/follow");
  auto sent = co_await send_thread_change(chat, HttpMethod::put, std::move(path), std::move(body));
  if (!sent) co_return sent;
  co_await update_thread_root_state(chat, conversation_id, root_id, following, std::nullopt);
  co_return Result<void>{};
}

// The conversation is known here only through the open view. For a thread that is not open the
// service is told, but no local state changes.
Task<Result<void>> chat_read_thread(ChatParts chat, const Uuid& root_id, std::int64_t seq) {
  std::optional<Uuid> conversation_id;
  {
    auto state = co_await chat.state.lock();
    if (const auto& t = state->open_thread; t && t->root.id == root_id) {
      // A position already reached needs no request: with 40 read, a seq of 40 or less returns
      // success at once.
      if (seq <= t->last_read_seq) co_return Result<void>{};
      conversation_id = t->root.conversation_id;
    }
  }
  boost::json::object body;
  body["seq"] = seq;
  std::string path = path_of(root_id, "/thread/read");
  auto sent = co_await send_thread_change(chat, HttpMethod::post, std::move(path), std::move(body));
  if (!sent) co_return sent;
  if (conversation_id) co_await update_thread_root_state(chat, *conversation_id, root_id, std::nullopt, seq);
  co_return Result<void>{};
}

// Without a cursor only the limit is sent; with one, its kind selects which of the three keys
// carries the seq.
Task<Result<ThreadPage>> get_thread_page(const ApiContext& api, std::string_view token, const Uuid& root_id,
                                         std::optional<ThreadCursor> cursor, std::uint32_t limit) {
  auto request = build_api_request(api, HttpMethod::get, path_of(root_id, "/thread"), token);
  QueryPairs query{{"limit", std::to_string(limit)}};
  if (cursor) {
    // Indexed by the numeric value of ThreadCursorKind, so the keys must stay in the order of its
    // enumerators.
    static constexpr const char* keys[] = {"before_seq", "after_seq", "around_seq"};
    query.emplace_back(keys[static_cast<int>(cursor->kind)], std::to_string(cursor->seq));
  }
  add_query(request, query);
  return send_json<ThreadPage>(std::move(request));
}

std::string write_opened_thread_json(const OpenedThread& opened) {
  return R"({"draft":)" + json::write_text(opened.draft) + R"(,"found":)" + (opened.found ? "true" : "false") + '}';
}

// The view is replaced only after the page has arrived, so a failed request leaves the thread that
// was open in place.
Task<Result<OpenedThread>> chat_open_thread(ChatParts chat, const Uuid& root_id, std::optional<std::int64_t> around_seq) {
  std::optional<ThreadCursor> cursor;
  if (around_seq) cursor = ThreadCursor{ThreadCursorKind::around_seq, *around_seq};
  auto page = co_await with_session_token(chat.session, [&](std::string_view token) {
    return get_thread_page(chat.session.api, token, root_id, cursor, kThreadPage);
  });
  if (!page) co_return std::unexpected(std::move(page.error()));
  // found stays true when no seq was asked for. Otherwise the page must hold that exact number:
  // asked for 120, a page with 118, 119 and 121 gives false, and the thread still opens.
  OpenedThread opened{page->draft, true};
  if (around_seq)
    opened.found = std::any_of(page->items.begin(), page->items.end(),
                               [&](const Message& m) { return m.seq == *around_seq; });
  auto state = co_await chat.state.lock();
  state->thread_follow[page->root.id] = page->following;
  OpenThread thread;
  // Filling needs the chat state, so it happens under the lock.
  thread.root = filled(*state, page->root);
  // The page's follow mark and read position replace those in the root's summary, so the root and
  // the view agree.
  if (thread.root.thread) {
    thread.root.thread->following = page->following;
    thread.root.thread->last_read_seq = page->last_read_seq;
  }
  // A later reply with the same number wins.
  for (const auto& m : page->items) thread.replies.insert_or_assign(m.seq, filled(*state, m));
  thread.draft = page->draft;
  thread.last_read_seq = page->last_read_seq;
  thread.has_more_before = page->has_more_before;
  thread.has_more_after = page->has_more_after;
  thread.following = page->following;
  std::vector<Message> replies;
  replies.reserve(thread.replies.size());
  // Taken from the map rather than the page, so the event lists the replies in seq order and
  // without duplicates.
  for (const auto& [seq, m] : thread.replies) replies.push_back(m);
  // Built before the thread is moved into the state. The reset flag marks this as a full view,
  // where the other events only add or change replies.
  auto update = thread_loaded_update(thread, std::move(replies), true);
  state->open_thread = std::move(thread);
  emit_thread(chat.out, std::move(update));
  co_return opened;
}

// Loads the page next to the replies held. With 51 to 100 in the view, older asks for what is
// before 51 and newer for what is after 100.
Task<Result<void>> chat_load_thread(ChatParts chat, const Uuid& root_id, bool older) {
  ThreadCursor cursor{older ? ThreadCursorKind::before_seq : ThreadCursorKind::after_seq, 0};
  {
    auto state = co_await chat.state.lock();
    const auto& t = state->open_thread;
    // Without any reply there is no seq to continue from; this and a view already at its end count
    // as success, with no request sent.
    if (!t || t->root.id != root_id || t->replies.empty()) co_return Result<void>{};
    if (older ? !t->has_more_before : !t->has_more_after) co_return Result<void>{};
    cursor.seq = older ? t->replies.begin()->first : t->replies.rbegin()->first;
  }
  auto page = co_await with_session_token(chat.session, [&](std::string_view token) {
    return get_thread_page(chat.session.api, token, root_id, cursor, kThreadPage);
  });
  if (!page) co_return std::unexpected(std::move(page.error()));
  auto state = co_await chat.state.lock();
  auto& t = state->open_thread;
  // The view may have been closed or changed to another thread during the request; the page is
  // then dropped without an error.
  if (!t || t->root.id != root_id) co_return Result<void>{};
  // Only the flag of the side just loaded is updated, as the page tells nothing new about the
  // other end.
  if (older)
    t->has_more_before = page->has_more_before;
  else
    t->has_more_after = page->has_more_after;
  std::vector<Message> merged;
  merged.reserve(page->items.size());
  for (const auto& m : page->items) {
    Message copy = filled(*state, m);
    // Copied into the map first, then moved into the event's list; a reply already held is
    // replaced by the page's copy.
    t->replies.insert_or_assign(copy.seq, copy);
    merged.push_back(std::move(copy));
  }
  emit_thread(chat.out, thread_loaded_update(*t, std::move(merged), false));
  co_return Result<void>{};
}

// Emits no event. A page still being loaded for this thread finds no open view and is dropped.
Task<void> chat_close_thread(ChatParts chat) {
  auto state = co_await chat.state.lock();
  state->open_thread.reset();
}

// Passes the service's answer straight back and leaves the chat state alone. An absent tab or
// cursor is left out of the query, as is a false counts_only.
Task<Result<Receipts>> chat_receipts(ChatParts chat, const Uuid& message_id, std::optional<ReceiptsTab> tab,
                                     std::optional<std::string> cursor, bool counts_only) {
  co_return co_await with_session_token(chat.session, [&](std::string_view token) {
    auto request = build_api_request(chat.session.api, HttpMethod::get, path_of(message_id, "/receipts"), token);
    QueryPairs query;
    if (tab) query.emplace_back("tab", *tab == ReceiptsTab::read ? "read" : "not_read");
    if (cursor) query.emplace_back("cursor", *cursor);
    if (counts_only) query.emplace_back("counts_only", "true");
    if (!query.empty()) add_query(request, query);
    return send_json<Receipts>(std::move(request));
  });
}

}  // namespace murmelo::core
