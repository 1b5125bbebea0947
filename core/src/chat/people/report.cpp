/*
 * Builds a report from a draft and the messages held in memory, then posts it. send_report checks
 * the draft before any other work, collects copies of the context under the chat-state lock, and
 * releases the lock before the request. Local effects of a block wait until the service has
 * accepted the report, so a refused report leaves the chats and the blocked list as they were.
 */
#include "chat/people/report.h"

#include <algorithm>
#include <map>
#include <optional>

#include <boost/json/array.hpp>

#include "api/send.h"
#include "logging/log.h"
#include "chat/people/lists.h"
#include "session/session_end.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

constexpr std::string_view kTarget = "murmelo_core::chat::safety";

// Counts what each_char visits rather than bytes, so a character of several bytes uses one place
// of the comment limit.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  unicode::each_char(text, [&](std::size_t, std::size_t, auto) { ++n; });
  return n;
}

// The first `limit` characters, each kept whole.
std::string first_chars(std::string_view text, std::size_t limit) {
  // `end` moves only if a character with the zero-based number `limit` exists: with limit 2, "abc"
  // is cut at the start of "c" and gives "ab", while "ab" comes back whole.
  std::size_t n = 0, end = text.size();
  unicode::each_char(text, [&](std::size_t start, std::size_t, auto) {
    if (n++ == limit && end == text.size()) end = start;
  });
  return std::string(text.substr(0, end));
}

bool counts_as_context(const Message& m) { return m.kind != MessageKind::system && !m.deleted_at; }

// Every loaded message of the chat by seq: its history window, then the open thread
// when it belongs to the same chat (a later entry replaces one with the same seq).
std::map<std::int64_t, const Message*> candidates(const ChatState& state, const Uuid& chat) {
  // Ordered by seq, which lets select_context walk from newest to oldest. The pointers lead into
  // `state` and hold only while its lock is kept.
  std::map<std::int64_t, const Message*> out;
  if (auto w = state.windows.find(chat); w != state.windows.end())
    for (const auto& [seq, m] : w->second.messages) out[seq] = &m;
  if (state.open_thread && state.open_thread->root.conversation_id == chat) {
    out[state.open_thread->root.seq] = &state.open_thread->root;
    for (const auto& [seq, m] : state.open_thread->replies) out[seq] = &m;
  }
  return out;
}

// A reported message takes precedence over a reported person when the draft names both; with
// neither, the result is empty.
std::vector<const Message*> select_context(const std::map<std::int64_t, const Message*>& all, const ReportDraft& d) {
  auto shown = [&](const Message& m) {
    // Without context_ids everything passes, but a list that is present and empty lets nothing
    // through.
    return !d.context_ids || std::find(d.context_ids->begin(), d.context_ids->end(), m.id) != d.context_ids->end();
  };
  std::vector<const Message*> taken;
  // Returns false once the limit is reached, which ends the walk. A message that `shown` rejects
  // uses up no place, so the walk goes on to older ones.
  auto take = [&](const Message& m) {
    if (shown(m)) taken.push_back(&m);
    return taken.size() < kReportContextMessages;
  };
  if (d.message_id) {
    auto first = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.second->id == *d.message_id; });
    // From the reported message towards lower seq; nothing newer is ever taken.
    auto from = first == all.end() ? all.rend() : std::make_reverse_iterator(std::next(first));
    // A reverse iterator reads the element before its base, hence the std::next: with seqs 3, 4,
    // 5, 6 and 5 reported, the base is 6 and the walk visits 5, 4, 3. A reported message that is
    // not loaded starts at rend and yields no context.
    for (auto it = from; it != all.rend(); ++it) {
      const Message& m = *it->second;
      // The reported message itself is exempt from the context test, so it is kept even when
      // deleted or a system message.
      if (m.id != *d.message_id && !counts_as_context(m)) continue;
      if (!take(m)) break;
    }
  } else if (d.user_id) {
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      const Message& m = *it->second;
      if (m.sender_id != *d.user_id || !counts_as_context(m)) continue;
      if (!take(m)) break;
    }
  }
  // Gathered newest first so that the limit keeps the nearest messages, then turned round to be
  // oldest first.
  std::reverse(taken.begin(), taken.end());
  return taken;
}

// The sender of the reported message, looked for in the window, at the thread's root,
// then among its replies.
std::optional<Uuid> sender_of(const ChatState& state, const Uuid& chat, const Uuid& message) {
  if (auto w = state.windows.find(chat); w != state.windows.end())
    for (const auto& [seq, m] : w->second.messages)
      if (m.id == message) return m.sender_id;
  if (state.open_thread) {
    if (state.open_thread->root.id == message) return state.open_thread->root.sender_id;
    for (const auto& [seq, m] : state.open_thread->replies)
      if (m.id == message) return m.sender_id;
  }
  return std::nullopt;
}

boost::json::object reported_message(const Message& m) {
  boost::json::object o;
  o["message_id"] = m.id.to_string();
  if (m.body && !m.body->empty()) o["body"] = first_chars(*m.body, kReportBodyChars);
  const auto files = message_files(m);
  if (!files.empty()) {
    boost::json::array list;
    for (std::size_t i = 0; i < files.size() && i < kReportFiles; ++i) {
      boost::json::object f;
      f["name"] = first_chars(files[i]->filename.as_received(), kReportFileNameChars);
      if (files[i]->content_type) f["mime"] = files[i]->content_type->as_received();
      f["size"] = files[i]->size_bytes;
      list.push_back(std::move(f));
    }
    o["files"] = std::move(list);
  }
  return o;
}

// Gives a check that fails here the form of a service error with status 422, so callers handle
// both in one way.
ClientError check_failure(std::string code) { return ClientError::server(std::move(code), std::nullopt, 422); }

}  // namespace

Task<std::vector<Message>> collect_report_messages(ChatParts chat, const ReportDraft& draft) {
  auto state = co_await chat.state.lock();
  std::vector<Message> out;
  // The map is a temporary, but the selected pointers lead into the state, which stays locked
  // until every message has been copied.
  for (const Message* m : select_context(candidates(*state, draft.conversation_id), draft)) {
    out.push_back(*m);
    remember_message(chat.out.local_history, chat.out.attachment_index, out.back());
  }
  co_return out;
}

boost::json::object report_body(const ReportDraft& draft, const std::vector<Message>& context) {
  // Indexed by the enumerator's value, so the order must match ReportReason: `hate` is 2 and picks
  // "hate". A reason added there needs its text at the same position here.
  static constexpr std::string_view kReasons[] = {"spam",   "harassment",   "hate",    "violence",
                                                  "sexual", "child_safety", "illegal", "other"};
  boost::json::object o;
  o["conversation_id"] = draft.conversation_id.to_string();
  if (draft.message_id)
    o["message_id"] = draft.message_id->to_string();
  else if (draft.user_id)
    o["user_id"] = draft.user_id->to_string();
  o["reason"] = kReasons[static_cast<std::size_t>(draft.reason)];
  if (draft.comment) {
    // A comment of blanks only is left out instead of being sent as an empty text.
    std::string note = unicode::trim(*draft.comment);
    if (!note.empty()) o["comment"] = std::move(note);
  }
  if (!context.empty()) {
    boost::json::array list;
    for (const auto& m : context) list.push_back(reported_message(m));
    o["messages"] = std::move(list);
  }
  if (draft.block) o["block"] = true;
  return o;
}

Task<Result<void>> send_report(ChatParts chat, const ReportDraft& draft) {
  if (!draft.message_id && !draft.user_id) co_return std::unexpected(check_failure(codes::report_target));
  if (draft.comment && char_count(unicode::trim(*draft.comment)) > kReportCommentChars)
    co_return std::unexpected(check_failure(codes::report_comment_too_long));
  const auto context = co_await collect_report_messages(chat, draft);
  std::optional<Uuid> person = draft.user_id;
  if (draft.message_id) {
    auto state = co_await chat.state.lock();
    // The draft of a reported message may name no user, so the sender is taken from the held
    // messages, before the request gives the state time to change.
    person = sender_of(*state, draft.conversation_id, *draft.message_id);
  }
  const auto body = report_body(draft, context);
  auto sent = co_await with_session_token(chat.session, [&](std::string_view token) {
    auto request = build_api_request(clone_api_context(chat.session.api), HttpMethod::post, "v1/reports", token);
    set_json_body(request, body);
    return send_expect_success(std::move(request));
  });
  // Past this point the report stands at the service, which is why a failed reload below is only
  // logged: returning it would suggest that the report had not been sent.
  if (!sent) co_return sent;
  if (!draft.block) co_return Result<void>{};
  if (person) co_await forget_requests_from(chat, *person);
  if (auto reloaded = co_await refresh_blocked_list(chat); !reloaded)
    logging::logger(kTarget)->info("could not refresh the blocked list code={}", client_error_code(reloaded.error()));
  co_return Result<void>{};
}

}  // namespace murmelo::core
