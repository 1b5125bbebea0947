/*
 * Shows the texts still waiting in the engine's store as pending messages, once per flag. The
 * store is read whole under the engine lock, which is released before the chat's outcomes are
 * called. A read that fails part way shows nothing and leaves the flag clear, so a later call
 * starts over.
 */
#include "e2e_engine/worker/worker.h"

#include <algorithm>
#include <set>

#include "chat/state/encrypted_outcomes.h"
#include "e2e_engine/groups/api_groups.h"
#include "e2e_engine/identity/engine_slot.h"
#include "e2e_engine/identity/group_chat.h"
#include "groups/group_store.h"
#include "payload/padding.h"

namespace murmelo::core {
namespace {

namespace pl = e2e::payload;

struct Candidate {
  std::string body;
  Uuid conversation_id;
  Uuid client_msg_id;
  std::optional<Uuid> reply_to_id;
};

// The journaled texts, in outbox order; none when the outbox could not be read to its end.
Task<std::optional<std::vector<Candidate>>> read_outbox(ChatParts chat) {
  auto slot = co_await open_engine(chat.session);
  if (!slot) co_return std::nullopt;
  auto guard = co_await lock_engine(*slot);
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::nullopt;
  auto listed = e2e::groups::list_outbox_messages(engine->store);
  if (!listed) co_return std::nullopt;
  // A row whose group has no chat, or whose chat id does not parse, carries a null id and is
  // skipped below.
  std::vector<std::pair<std::optional<Uuid>, std::string>> rows;
  for (const auto& [group_id, key] : *listed) {
    auto bound = chat_for_group(engine->store, group_id);
    if (!bound) co_return std::nullopt;
    rows.emplace_back(*bound, key);
  }
  // Kept before their chat's group could take them: they wait the same way.
  auto early = e2e::groups::list_early_messages(engine->store);
  if (!early) co_return std::nullopt;
  for (const auto& [chat_id, key] : *early) rows.emplace_back(Uuid::parse(chat_id), key);
  std::vector<Candidate> out;
  for (const auto& [bound, key] : rows) {
    auto plaintext = e2e::groups::outbox_plaintext(engine->store, key);
    if (!plaintext) co_return std::nullopt;
    // A key without a stored plaintext is passed over, while a failed read drops the whole list.
    if (!*plaintext) continue;
    GroupBytes bytes = std::move(**plaintext);
    const auto& chat_id = bound;
    const auto client_msg_id = Uuid::parse(key);
    if (chat_id && client_msg_id) {
      if (auto decoded = pl::decode_payload(bytes)) {
        // Early rows follow the outbox rows, so a key held in both is listed once, with the outbox
        // row's chat.
        if (const auto* text = std::get_if<pl::Body::Text>(&decoded->b.value);
            text && std::ranges::none_of(out, [&](const Candidate& c) { return c.client_msg_id == *client_msg_id; })) {
          Candidate c{text->text, *chat_id, *client_msg_id, std::nullopt};
          if (text->reply) c.reply_to_id = Uuid(text->reply->bytes);
          out.push_back(std::move(c));
        }
      }
    }
    // Outside the checks above, so the decrypted buffer is zeroed whether or not its row was
    // taken.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  }
  co_return out;
}

}  // namespace

Task<void> show_outbox_pending(ChatParts chat, std::atomic<bool>& outbox_shown) {
  if (outbox_shown) co_return;
  auto candidates = co_await read_outbox(chat);
  if (!candidates) co_return;
  // Two calls can both pass the first check while one awaits its read; the exchange lets only one
  // show its list. An empty list sets the flag too, so the store is not read again.
  if (outbox_shown.exchange(true) || candidates->empty()) co_return;
  std::vector<PendingMessage> waiting;
  for (auto& c : *candidates) {
    PendingMessage entry;
    entry.client_msg_id = c.client_msg_id;
    entry.conversation_id = c.conversation_id;
    entry.body = std::move(c.body);
    entry.reply_to_id = c.reply_to_id;
    entry.no_preview = true;
    entry.state = PendingState{PendingState::Kind::waiting, {}};
    waiting.push_back(std::move(entry));
  }
  if (chat.outcomes) co_await chat.outcomes->outbox_read(chat, std::move(waiting));
}


}  // namespace murmelo::core
