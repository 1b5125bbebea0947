/*
 * Sends the own read position to the service and keeps the local one in step. chat_mark_read looks
 * at the state, sends without the lock, then takes the lock again for the unread flag before it
 * hands over to apply_read_mark, which also serves the marks of other members. Positions move
 * forward, never back: a mark below the stored one leaves it as it is.
 */
#include "chat/read_marks/read_marks.h"

#include <algorithm>

#include <boost/json/object.hpp>

#include "api/send.h"
#include "chat/state/emit.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

// A chat whose message request another user made gets no read mark.
bool others_request(const ChatState& state, const ConversationSummary& summary) {
  return state.own_user_id && summary.request && summary.request->by_user_id != *state.own_user_id;
}

}  // namespace

Task<Result<void>> chat_mark_read(ChatParts chat, const Uuid& conversation_id, std::int64_t seq) {
  {
    auto state = co_await chat.state.lock();
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end()) {
      const auto& summary = s->second;
      if ((summary.last_read_seq >= seq && !summary.settings.marked_unread) || others_request(*state, summary))
        co_return Result<void>{};
    }
  }
  auto sent = co_await with_session_token(chat.session, [&](std::string_view token) {
    auto request = build_api_request(chat.session.api, HttpMethod::post,
                                     "v1/conversations/" + conversation_id.to_string() + "/read", token);
    boost::json::object body;
    body["seq"] = seq;
    set_json_body(request, body);
    return send_expect_success(std::move(request));
  });
  if (!sent) co_return sent;
  std::optional<Uuid> own;
  {
    auto state = co_await chat.state.lock();
    // Looked up afresh: the chat may have gone or changed while the request ran, so nothing found
    // under the first lock is reused.
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end() && s->second.settings.marked_unread) {
      s->second.settings.marked_unread = false;
      emit_conversation(chat.out, s->second);
    }
    own = state->own_user_id;
  }
  // Called once the lock is released, because apply_read_mark takes it itself.
  if (own) co_await apply_read_mark(chat, conversation_id, *own, seq);
  co_return Result<void>{};
}

Task<void> apply_read_mark(ChatParts chat, const Uuid& conversation_id, const Uuid& user_id, std::int64_t seq) {
  auto state = co_await chat.state.lock();
  // A mark that moves nothing is not told again: the service echoes the own mark this
  // program has just applied, and each telling redraws the open chat.
  bool moved = true;
  if (auto d = state->details.find(conversation_id); d != state->details.end()) {
    for (auto& member : d->second.members)
      if (member.user.id == user_id) {
        // Without held details, or without this member in them, `moved` stays true and the event
        // goes out.
        moved = member.last_read_seq < seq;
        member.last_read_seq = std::max(member.last_read_seq, seq);
      }
  }
  if (state->is_own(user_id)) {
    std::optional<std::int64_t> unread;
    if (auto w = state->windows.find(conversation_id); w != state->windows.end()) {
      // Counts the loaded messages after `seq` that are from others and not deleted. With a mark
      // at 7 and messages 8, 9 and 10 loaded, 9 being the own one, two stay unread.
      unread = std::count_if(w->second.messages.upper_bound(seq), w->second.messages.end(), [&](const auto& entry) {
        return entry.second.sender_id != user_id && !entry.second.deleted_at;
      });
    }
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end() && s->second.last_read_seq < seq) {
      auto& summary = s->second;
      summary.last_read_seq = seq;
      // A mark at the newest message needs no count. Short of it, and with no window loaded, the
      // old count is kept.
      if (seq >= summary.last_seq)
        summary.unread_count = 0;
      else if (unread)
        summary.unread_count = *unread;
      emit_conversation(chat.out, summary);
      // The summary was behind even if the member's entry was not, so this counts as a move.
      moved = true;
    }
  }
  if (moved) emit_event(chat.out, events::Read{conversation_id, user_id, seq});
}

}  // namespace murmelo::core
