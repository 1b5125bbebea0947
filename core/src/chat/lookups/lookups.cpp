/*
 * Answers small questions about chats, messages and pages from the chat state and the values
 * passed in. The functions that take a ChatState read its maps directly, so the caller's lock has
 * to cover the whole call. The fill_editable_until variants share one in-place helper, and
 * raise_newest_seq builds on page_top. Times are compared as parsed instants, with a fixed answer
 * for text that does not parse.
 */
#include "chat/lookups/lookups.h"

#include <limits>

#include "json/time.h"

namespace murmelo::core {

std::optional<std::string> conversation_title(const ChatState& state, const Uuid& conversation_id) {
  auto it = state.summaries.find(conversation_id);
  if (it == state.summaries.end() || it->second.kind == ConversationKind::dm) return std::nullopt;
  return it->second.title;
}

std::optional<std::string> sender_display_name(const ChatState& state, const Uuid& conversation_id,
                                               const Uuid& user_id) {
  auto s = state.summaries.find(conversation_id);
  return sender_display_name(state, s == state.summaries.end() ? nullptr : &s->second, conversation_id, user_id);
}

std::optional<std::string> sender_display_name(const ChatState& state, const ConversationSummary* entry,
                                               const Uuid& conversation_id, const Uuid& user_id) {
  // The partner is tested first because the chat-list entry alone can name them, before any
  // details are loaded.
  if (entry && entry->other_user && entry->other_user->id == user_id) return entry->other_user->display_name;
  if (auto d = state.details.find(conversation_id); d != state.details.end()) {
    for (const auto& member : d->second.members)
      if (member.user.id == user_id) return member.user.display_name;
  }
  return std::nullopt;
}

void note_thread_follow_state(ChatState& state, const Message& m) {
  // A summary without the flag leaves an earlier entry as it is; absent does not mean false.
  if (m.thread && m.thread->following) state.thread_follow[m.id] = *m.thread->following;
}

void note_thread_follow_states(ChatState& state, const std::vector<Message>& messages) {
  for (const auto& m : messages) note_thread_follow_state(state, m);
}

namespace {

void fill_in_place(Message& m, const std::optional<Uuid>& own_user_id, std::optional<std::int64_t> edit_window_seconds) {
  // A value already present wins, and an unknown own user or edit window leaves the field absent.
  if (m.editable_until || !own_user_id || *own_user_id != m.sender_id || m.deleted_at || !edit_window_seconds) return;
  auto created = json::parse_rfc3339_time(m.created_at);
  if (!created) return;
  // Years 0000..9999 span about 3.2e11 s; a window beyond that can never be written.
  constexpr std::int64_t kSpan = std::int64_t{400'000'000'000};
  // Tested before the addition, so an extreme window cannot overflow the time sum.
  if (*edit_window_seconds > kSpan || *edit_window_seconds < -kSpan) return;
  created->utc += std::chrono::seconds(*edit_window_seconds);
  m.editable_until = json::format_rfc3339_time(*created);
}

}  // namespace

Message fill_editable_until(const Message& message, const std::optional<Uuid>& own_user_id,
                            std::optional<std::int64_t> edit_window_seconds) {
  Message out = message;
  fill_in_place(out, own_user_id, edit_window_seconds);
  return out;
}

Message fill_editable_until(const ChatState& state, const Message& message) {
  return fill_editable_until(message, state.own_user_id, state.edit_window_seconds);
}

void fill_editable_until_in_place(const ChatState& state, Message& message) {
  fill_in_place(message, state.own_user_id, state.edit_window_seconds);
}

bool chat_muted_now(const ChatSettings& settings, std::chrono::system_clock::time_point now) {
  if (!settings.muted_until) return false;
  auto until = json::parse_rfc3339_time(*settings.muted_until);
  if (!until) return true;
  const auto now_ns = std::chrono::time_point_cast<std::chrono::nanoseconds>(now);
  // Splits now into whole seconds and a remainder, the form the parsed time has: 12.345 s becomes
  // 12 s and 345 ms. floor keeps the remainder from going negative before 1970.
  const auto now_s = std::chrono::floor<std::chrono::seconds>(now_ns);
  const json::Rfc3339Time at{now_s, now_ns - now_s, {}};
  return *until > at;
}

std::optional<std::int64_t> page_top(const MessagePage& page) {
  // With to_seq 40 and items 38 and 43 the result is 43.
  std::optional<std::int64_t> top = page.to_seq;
  for (const auto& m : page.items)
    if (!top || m.seq > *top) top = m.seq;
  return top;
}

void raise_newest_seq(HistoryWindow& window, const MessagePage& page) {
  // Only ever raises: a page of older history leaves newest_seq alone.
  if (auto top = page_top(page); top && *top > window.newest_seq) window.newest_seq = *top;
}

bool newer_time(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // A present time beats an absent one; two absent ones are equal, so false.
  if (!a || !b) return a && !b;
  auto x = json::parse_rfc3339_time(*a);
  auto y = json::parse_rfc3339_time(*b);
  if (x && y) return *x > *y;
  // Just one of the two parsed here, and a is newer only if it was a.
  if (x || y) return x.has_value();
  return *a > *b;
}

}  // namespace murmelo::core
