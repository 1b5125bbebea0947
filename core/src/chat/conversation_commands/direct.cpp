/*
 * Serves the user's direct actions: searching users, starting a dm, signalling typing, marking
 * chats read, loading details and deleting a message. Requests run without the chat-state lock;
 * state is read under it before a request and looked up again afterwards. Typing signals make no
 * request here and go to the caller's offer function. The read command ends in apply_read_mark,
 * which also takes other users' marks and moves stored marks forward only.
 */
#include "chat/conversation_commands/direct.h"

#include <algorithm>

#include <boost/json/object.hpp>

#include "api/send.h"
#include "chat/conversation_commands/hooks.h"
#include "chat/api/conversations.h"
#include "model/pages.h"
#include "session/session_end.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

constexpr std::size_t kMaxDetailLoads = 20;
constexpr auto kTypingThrottle = std::chrono::seconds(3);

const char* action_text(events::TypingAction action) {
  switch (action) {
    case events::TypingAction::recording_voice: return "recording_voice";
    case events::TypingAction::uploading: return "uploading";
    case events::TypingAction::cancel: return "cancel";
    default: return "typing";
  }
}

// A chat whose message request another user made gets no typing signal or read mark.
bool others_request(const ChatState& state, const ConversationSummary& summary) {
  // Without a known own user id this is false, so signals and marks are not held back.
  return state.own_user_id && summary.request && summary.request->by_user_id != *state.own_user_id;
}

}  // namespace

Task<Result<std::vector<User>>> users_search(ChatParts chat, std::string_view query) {
  const std::string q = unicode::trim(query);
  auto found = co_await with_session_token(chat.session, [&](std::string_view token) {
    auto request = build_api_request(chat.session.api, HttpMethod::get, "v1/users", token);
    add_query(request, {{"q", q}, {"limit", "20"}});
    return send_json<Items<User>>(std::move(request));
  });
  if (!found) co_return std::unexpected(std::move(found.error()));
  co_return std::move(found->items);
}

Task<Result<Uuid>> chat_start_dm(ChatParts chat, const Uuid& user_id) {
  auto conversation = co_await with_session_token(chat.session, [&](std::string_view token) {
    auto request = build_api_request(chat.session.api, HttpMethod::post, "v1/conversations", token);
    boost::json::object body;
    body["kind"] = "dm";
    body["user_id"] = user_id.to_string();
    set_json_body(request, body);
    return send_decode_conversation(std::move(request));
  });
  if (!conversation) co_return std::unexpected(std::move(conversation.error()));
  // Stores the details and reloads the chat list; an error from that reload is returned even
  // though the service has already answered with the chat.
  co_return co_await apply_conversation(chat, std::move(*conversation));
}

// Builds the JSON by hand without escaping, which works because action_text yields fixed words and
// the id is formatted from a Uuid; free text must not be added this way.
std::string typing_frame_json(const Uuid& conversation_id, events::TypingAction action) {
  return std::string(R"({"data":{"action":")") + action_text(action) + R"(","conversation_id":")" +
         conversation_id.to_string() + R"("},"type":"typing"})";
}

Task<void> send_typing_signal(ChatParts chat, std::function<void(const Uuid&, events::TypingAction)> offer,
                              const Uuid& conversation_id, events::TypingAction action) {
  // Mapped before the throttle, so other and typing share one entry and cannot each send the same
  // word within three seconds.
  if (action == events::TypingAction::other) action = events::TypingAction::typing;
  {
    auto state = co_await chat.state.lock();
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end()) {
      if (s->second.kind == ConversationKind::saved || others_request(*state, s->second)) co_return;
    }
    auto& sent = state->typing_sent;
    const auto now = std::chrono::steady_clock::now();
    if (action == events::TypingAction::cancel) {
      // Cancel drops the chat's entries for all actions, so the next signal goes out at once;
      // cancel itself is not throttled.
      std::erase_if(sent, [&](const auto& entry) { return entry.first.first == conversation_id; });
    } else {
      auto key = std::make_pair(conversation_id, action);
      // Measured per chat and action from the last signal let through: after one at second 10, one
      // at 12 is dropped without extending the wait, and one at 13 passes.
      if (auto it = sent.find(key); it != sent.end() && (now - it->second < kTypingThrottle || it->second > now))
        co_return;
      sent[key] = now;
    }
  }
  offer(conversation_id, action);
}

Task<Result<void>> chat_mark_read(ChatParts chat, const Uuid& conversation_id, std::int64_t seq) {
  {
    auto state = co_await chat.state.lock();
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end()) {
      const auto& summary = s->second;
      // A mark at or behind the stored one needs no request: with last_read_seq 40, seq 38 returns
      // here, unless the chat is marked unread, a flag cleared below only after the request
      // succeeds.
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
    // Looked up again because the lock was free during the request and the summary may be gone.
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end() && s->second.settings.marked_unread) {
      s->second.settings.marked_unread = false;
      emit_conversation(chat.out, s->second);
    }
    own = state->own_user_id;
  }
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
        // An equal or older seq changes nothing. When the user is not among the stored members,
        // moved stays true and the event is still sent.
        moved = member.last_read_seq < seq;
        member.last_read_seq = std::max(member.last_read_seq, seq);
      }
  }
  if (state->is_own(user_id)) {
    std::optional<std::int64_t> unread;
    if (auto w = state->windows.find(conversation_id); w != state->windows.end()) {
      // Counts what stays unread after seq, leaving out own and deleted messages: with seq 7 and
      // messages 6 to 10 loaded, where 9 is own and 10 deleted, only 8 counts.
      unread = std::count_if(w->second.messages.upper_bound(seq), w->second.messages.end(), [&](const auto& entry) {
        return entry.second.sender_id != user_id && !entry.second.deleted_at;
      });
    }
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end() && s->second.last_read_seq < seq) {
      auto& summary = s->second;
      summary.last_read_seq = seq;
      // At the last message the count is zero whatever is loaded; short of it the window's count
      // is used, and without a window the old count stays.
      if (seq >= summary.last_seq)
        summary.unread_count = 0;
      else if (unread)
        summary.unread_count = *unread;
      emit_conversation(chat.out, summary);
      moved = true;
    }
  }
  if (moved) emit_event(chat.out, events::Read{conversation_id, user_id, seq});
}

Task<Result<void>> chat_load_details(ChatParts chat, std::vector<Uuid> conversation_ids) {
  std::vector<Uuid> selected;
  {
    auto state = co_await chat.state.lock();
    for (const auto& id : conversation_ids) {
      if (selected.size() == kMaxDetailLoads) break;
      // Repeated ids are dropped here, since the first one's details are not stored until the loop
      // below has run.
      if (state->details.contains(id) || std::find(selected.begin(), selected.end(), id) != selected.end()) continue;
      selected.push_back(id);
    }
  }
  for (const auto& id : selected) {
    if (auto loaded = co_await refresh_conversation(chat, id); !loaded) co_return loaded;
  }
  co_return Result<void>{};
}

Task<Result<void>> delete_message_api(const ApiContext& api, std::string_view token, const Uuid& message_id) {
  return send_expect_success(build_api_request(api, HttpMethod::del, "v1/messages/" + message_id.to_string(), token));
}

}  // namespace murmelo::core
