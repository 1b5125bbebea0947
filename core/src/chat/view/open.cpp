#include "chat/view/open.h"

#include <algorithm>

#include "chat/conversation/refresh.h"
#include "chat/history/pages.h"
#include "chat/pending/pending.h"
#include "chat/pending/unsent_sends.h"
#include "chat/pins/pins.h"
#include "chat/sending/unsent_restore.h"
#include "chat/view/encryption_checks.h"
#include "logging/log.h"

namespace murmelo::core {

Task<Result<void>> chat_open(ChatParts chat, const Uuid& conversation_id) {
  if (co_await counts_as_encrypted(chat, conversation_id)) co_await emit_outbox_pending(chat);
  // The file sends the last run did not finish show as not sent: the session's start
  // brings them in, but a chat may open before it (offline) and must show them too.
  co_await restore_unsent_sends(chat);

  bool had_window = false;
  // A chat with no window and no pending sends has its empty `pending` go out with its
  // first page: sent apart, it would take the window's next delivery, a frame before
  // the page's.
  bool pending_with_page = false;
  {
    auto state = co_await chat.state.lock();
    state->open_conversation = conversation_id;
    // Only the open chat's page can be scrolled back.
    std::erase_if(state->view_floors, [&](const auto& f) { return f.first != conversation_id; });
    pending_with_page = !state->windows.contains(conversation_id) &&
                        std::ranges::none_of(state->pending, [&](const PendingMessage& p) {
                          return p.conversation_id == conversation_id;
                        });
    if (!pending_with_page) emit_pending_messages(chat.out, state->pending, conversation_id);
    if (auto w = state->windows.find(conversation_id); w != state->windows.end()) {
      had_window = true;
      std::vector<Message> items;
      items.reserve(w->second.messages.size());
      for (const auto& [seq, m] : w->second.messages) items.push_back(m);
      emit_messages(chat.out, conversation_id, std::move(items), true, w->second.has_more_before,
                    w->second.has_more_after);
      if (auto d = state->details.find(conversation_id); d != state->details.end())
        emit_event(chat.out, events::Details{{json::write_text(d->second)}});
    }
  }
  bool was_restored = false;
  {
    auto state = co_await chat.state.lock();
    was_restored = state->restored_windows.erase(conversation_id) > 0;
  }
  if (!had_window || was_restored) {
    if (auto r = co_await load_history_page(chat, conversation_id, pending_with_page); !r) {
      if (pending_with_page) {
        auto state = co_await chat.state.lock();
        emit_pending_messages(chat.out, state->pending, conversation_id);
      }
      if (was_restored) {
        auto state = co_await chat.state.lock();
        state->restored_windows.insert(conversation_id);
      }
      co_return r;
    }
  }
  // An unsent send the page shows as sent (accepted before the last run ended) is done with.
  co_await settle_unsent_sends(chat);
  if (auto r = co_await refresh_conversation(chat, conversation_id); !r) co_return r;
  if (auto r = co_await load_pins(chat, conversation_id); !r)
    logging::logger("murmelo_core::chat")->info("could not load pinned messages code={}", client_error_code(r.error()));
  co_return Result<void>{};
}

Task<void> chat_close(ChatParts chat) {
  auto state = co_await chat.state.lock();
  state->open_conversation.reset();
  state->view_floors.clear();
}

Task<Result<void>> chat_view_moved(ChatParts chat, const Uuid& conversation_id,
                                   std::optional<std::int64_t> oldest_seq) {
  auto state = co_await chat.state.lock();
  // Only the open chat's page can stand anywhere; a late word from a chat left behind
  // would hold a window no page shows.
  if (state->open_conversation != conversation_id) co_return std::unexpected(ClientError::wrong_state());
  if (!oldest_seq) {
    state->view_floors.erase(conversation_id);
    co_return Result<void>{};
  }
  // The page shows rows of the window: a seq outside it is not where any page stands.
  auto w = state->windows.find(conversation_id);
  if (w == state->windows.end() || w->second.messages.empty() || *oldest_seq < w->second.messages.begin()->first ||
      *oldest_seq > w->second.messages.rbegin()->first)
    co_return std::unexpected(ClientError::code("request.invalid"));
  state->view_floors[conversation_id] = *oldest_seq;
  co_return Result<void>{};
}

}  // namespace murmelo::core
