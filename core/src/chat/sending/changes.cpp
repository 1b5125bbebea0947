/*
 * Changes messages already sent, by edit, reaction or poll vote, and creates polls. For a change,
 * find_loaded_message picks the road: a chat id means encrypted, and the change is handed over as
 * an EncryptedChange; without one, edits and reactions go to the service and the message it
 * returns is merged into the state. Votes and new polls have no plain road and are refused there.
 * Texts and emoji are trimmed and checked before the first awaited call.
 */
#include "chat/sending/changes.h"

#include <algorithm>

#include "chat/changes/apply.h"
#include "chat/state/encrypted_check.h"
#include "chat/sending/encrypted_road.h"
#include "chat/sending/held.h"
#include "chat/sending/requests.h"
#include "chat/sending/send.h"
#include "chat/sending/text_rules.h"
#include "session/session_end.h"
#include "text/unicode_text.h"

namespace murmelo::core {

Task<Result<void>> edit_message(ChatParts chat, MessageId message_id, std::string body) {
  std::string text = unicode::trim(body);
  if (text.empty() || char_count(text) > kMaxMessageChars) co_return std::unexpected(input_error(codes::message_too_long));
  auto found = co_await find_loaded_message(chat, message_id);
  if (!found) co_return std::unexpected(std::move(found.error()));
  // No chat id means either a plain message or one that is not loaded; the check under the lock
  // below tells the two apart.
  if (auto encrypted_chat = *found) {
    EncryptedChange change;
    change.kind = EncryptedChange::Kind::edit;
    change.text = std::move(text);
    co_return co_await send_encrypted_change(chat, *encrypted_chat, message_id, std::move(change));
  }
  {
    auto state = co_await chat.state.lock();
    if (!find_held_message(*state, message_id)) co_return std::unexpected(input_error(codes::message_not_found));
  }
  auto changed = co_await with_session_token(chat.session, [&](std::string_view token) {
    return patch_message(clone_api_context(chat.session.api), token, message_id, text);
  });
  if (!changed) co_return std::unexpected(std::move(changed.error()));
  co_await apply_message(chat, std::move(*changed));
  co_return Result<void>{};
}

// The count is taken anew from the user ids, so repeating a change does no harm. With users a and
// b, adding b again stays at 2, removing b gives 1, and removing a then drops the whole entry.
void apply_reaction_change(Message& message, const std::string& emoji, UserId user, bool on) {
  const Uuid user_id = user.uuid();
  auto& list = message.reactions;
  auto r = std::find_if(list.begin(), list.end(), [&](const Reaction& x) { return x.emoji == emoji; });
  if (r == list.end()) {
    // Taking away a reaction that is not in the list changes nothing.
    if (on) list.push_back(Reaction{emoji, 1, {user_id}});
    return;
  }
  if (on) {
    if (std::find(r->user_ids.begin(), r->user_ids.end(), user_id) == r->user_ids.end()) r->user_ids.push_back(user_id);
  } else {
    std::erase(r->user_ids, user_id);
  }
  r->count = static_cast<std::int64_t>(r->user_ids.size());
  if (r->count == 0) list.erase(r);
}

Task<Result<void>> react_to_message(ChatParts chat, MessageId message_id, std::string emoji, bool on) {
  std::string e = unicode::trim(emoji);
  // The limit is in bytes, because one visible emoji may be several joined code points: a family
  // of four takes 25 bytes and fits.
  if (e.empty() || e.size() > kMaxReactionBytes || e == "." || e == "..")
    co_return std::unexpected(input_error(codes::reaction_invalid));
  auto found = co_await find_loaded_message(chat, message_id);
  if (!found) co_return std::unexpected(std::move(found.error()));
  if (auto encrypted_chat = *found) {
    EncryptedChange change;
    change.kind = EncryptedChange::Kind::react;
    change.emoji = std::move(e);
    change.on = on;
    co_return co_await send_encrypted_change(chat, *encrypted_chat, message_id, std::move(change));
  }
  // Comes before own_user_id is read. If the id is still unset, the early display is skipped and
  // the reaction shows only with the service's answer.
  co_await note_own_user(chat);
  std::optional<Message> saved;
  std::optional<Uuid> me;
  {
    auto state = co_await chat.state.lock();
    // The copy from before the change, kept for putting back if the request fails.
    if (const auto* m = find_window_copy(*state, message_id)) saved = *m;
    me = state->own_user_id;
  }
  if (saved && me) {
    Message optimistic = *saved;
    apply_reaction_change(optimistic, e, UserId::of(*me), on);
    co_await apply_message(chat, std::move(optimistic));
  }
  auto changed = co_await with_session_token(chat.session, [&](std::string_view token) {
    return set_reaction(clone_api_context(chat.session.api), token, message_id, e, on);
  });
  if (changed) {
    co_await apply_message(chat, std::move(*changed));
    co_return Result<void>{};
  }
  if (saved) {
    bool put_back = true;
    {
      auto state = co_await chat.state.lock();
      // The early display altered only the reactions, so the revision still equals the saved one
      // unless another version arrived. Saved at 7 and now 7 is put back; now 8 is left alone, as
      // the old copy would undo the newer one.
      if (const auto* now = find_window_copy(*state, message_id)) put_back = now->rev == saved->rev;
    }
    if (put_back) co_await apply_message(chat, std::move(*saved));
  }
  co_return std::unexpected(std::move(changed.error()));
}

Result<void> validate_poll(const std::string& question, const std::vector<std::string>& options) {
  if (question.empty() || char_count(question) > 300) return std::unexpected(input_error(codes::poll_question_invalid));
  if (options.size() < 2 || options.size() > 12) return std::unexpected(input_error(codes::poll_options_count));
  for (const auto& o : options)
    if (char_count(o) > 100) return std::unexpected(input_error(codes::poll_option_too_long));
  std::vector<std::string> lowered;
  // Repeats are found regardless of case, so "Yes" and "yes" clash. The work is done on copies,
  // and the options keep their spelling. Sorting comes first because unique compares only
  // neighbours.
  for (const auto& o : options) lowered.push_back(unicode::lower(o));
  std::sort(lowered.begin(), lowered.end());
  if (std::unique(lowered.begin(), lowered.end()) != lowered.end())
    return std::unexpected(input_error(codes::poll_options_repeat));
  return {};
}

Task<Result<void>> send_poll(ChatParts chat, ChatId conversation_id, std::string question,
                             std::vector<std::string> options, bool multi) {
  std::string q = unicode::trim(question);
  std::vector<std::string> kept;
  // Blank options go before the count is checked: "Tea", " " and "Coffee" pass as two, while "Tea"
  // and " " fail.
  for (const auto& o : options)
    if (auto t = unicode::trim(o); !t.empty()) kept.push_back(std::move(t));
  if (auto v = validate_poll(q, kept); !v) co_return v;
  // May start the encryption, so it has to run before the chat is asked whether it is encrypted.
  if (auto r = co_await ensure_chat_encrypted(chat, conversation_id); !r) co_return r;
  auto encrypted = co_await chat_encryption_for_send(chat, conversation_id.uuid());
  if (!encrypted) co_return std::unexpected(std::move(encrypted.error()));
  if (!*encrypted) co_return std::unexpected(input_error(codes::poll_encrypted_only));
  co_return co_await send_encrypted_poll(chat, conversation_id, std::move(q), std::move(kept), multi);
}

Task<Result<void>> vote_in_poll(ChatParts chat, MessageId message_id, std::vector<std::uint8_t> choices) {
  auto found = co_await find_loaded_message(chat, message_id);
  if (!found) co_return std::unexpected(std::move(found.error()));
  const auto& encrypted_chat = *found;
  // A message that is not loaded and one in a plain chat end in the same error.
  if (!encrypted_chat) co_return std::unexpected(input_error(codes::poll_not_found));
  EncryptedChange change;
  change.kind = EncryptedChange::Kind::vote;
  change.choices = std::move(choices);
  co_return co_await send_encrypted_change(chat, *encrypted_chat, message_id, std::move(change));
}

}  // namespace murmelo::core
