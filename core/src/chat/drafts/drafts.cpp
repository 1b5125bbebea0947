/*
 * Saves a composed draft to the service and puts the answered version into the local summary or
 * open thread. A draft with content first has to pass the encryption checks; an empty one skips
 * them, since it only removes what is stored. A change ticket taken before the request decides
 * afterwards whether the answer is still current. The state lock is released while the request
 * runs.
 */
#include "chat/drafts/drafts.h"

#include "api/send.h"
#include "chat/conversation/refresh.h"
#include "chat/drafts/encrypted_chat.h"
#include "chat/state/emit.h"
#include "chat/view/encryption_checks.h"
#include "result/try.h"
#include "session/session_end.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

Task<Result<std::optional<Draft>>> put_draft(HttpRequest request) {
  VY_CO_TRY(auto answer, co_await send_checked(std::move(request)));
  // 204 has no body to decode: the service now holds no draft.
  if (answer.status == 204) co_return std::optional<Draft>{};
  auto draft = json::read_text<Draft>(answer.body, json::Rules::service);
  if (!draft) co_return std::unexpected(ClientError::protocol("could not decode the response"));
  co_return std::optional<Draft>(std::move(*draft));
}

Task<bool> known_locally(ChatParts chat, const Uuid& conversation_id) {
  auto state = co_await chat.state.lock();
  co_return state->summaries.contains(conversation_id) || state->details.contains(conversation_id);
}

}  // namespace

std::string draft_body_json(const DraftRequest& d) {
  std::string out = "{";
  // Each optional part carries its own comma, on the side that keeps the object valid whether or
  // not the part is present.
  if (d.thread_root_id) out += R"("thread_root_id":)" + json::write_text(*d.thread_root_id) + ',';
  out += R"("text":)" + json::write_text(d.text) + R"(,"reply_to_id":)" + json::write_text(d.reply_to_id);
  if (d.reply_quote) out += R"(,"reply_quote":)" + json::write_text(*d.reply_quote);
  return out + '}';
}

Task<Result<void>> chat_save_draft(ChatParts chat, const Uuid& conversation_id, DraftRequest draft) {
  // A quote means nothing without the message it quotes.
  if (!draft.reply_to_id) draft.reply_quote.reset();
  const bool empty = unicode::trim(draft.text).empty() && !draft.reply_to_id;
  if (!empty) {
    if (!co_await known_locally(chat, conversation_id)) {
      // Without the chat's details its encryption is unknown, so a failed lookup ends the save
      // before any text is sent.
      if (auto looked_up = co_await refresh_conversation(chat, conversation_id); !looked_up) co_return looked_up;
    }
    // Staying local is reported as success, because withholding the draft is the intended result.
    if (co_await chat_is_encrypted(chat, conversation_id)) co_return Result<void>{};
    if (co_await check_chat_encryption(chat, conversation_id)) co_return Result<void>{};
  }
  // Stamped before sending: when two saves overlap, the later stamp makes the earlier answer count
  // as outdated.
  ChangeClock::Ticket version = 0;
  {
    auto state = co_await chat.state.lock();
    version = state->changes.stamp(ChangeKind::draft, conversation_id);
  }
  auto stored = co_await with_session_token(chat.session, [&](std::string_view token) {
    auto request = build_api_request(chat.session.api, HttpMethod::put,
                                     "v1/conversations/" + conversation_id.to_string() + "/draft", token);
    request.body(draft_body_json(draft), "application/json");
    return put_draft(std::move(request));
  });
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  auto state = co_await chat.state.lock();
  // A later change of the draft, or the chat forgotten meanwhile, wins.
  if (state->changes.changed_since(version, ChangeKind::draft, conversation_id) ||
      state->changes.changed_since(version, ChangeKind::forgotten, conversation_id))
    co_return Result<void>{};
  if (!draft.thread_root_id) {
    // An unchanged draft emits nothing, so repeated saves do not cause needless updates.
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end() && s->second.draft != *stored) {
      s->second.draft = std::move(*stored);
      emit_conversation(chat.out, s->second);
    }
  } else if (auto& t = state->open_thread; t && t->root.id == *draft.thread_root_id) {
    t->draft = std::move(*stored);
  }
  co_return Result<void>{};
}

}  // namespace murmelo::core
