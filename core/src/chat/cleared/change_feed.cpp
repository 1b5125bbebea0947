#include "chat/cleared/change_feed.h"

#include "chat/cleared/cleared.h"
#include "chat/cleared/change_fetch.h"
#include "logging/log.h"
#include "session/session_end.h"

namespace murmelo::core {

namespace {

// Reads the pages of one chat from `after_rev`; stops at the first failure.
Task<void> catch_up(ChatParts chat, const Uuid& conversation_id, std::int64_t after_rev) {
  for (int pages = 1;; ++pages) {
    auto page = co_await with_session_token(chat.session, [&](std::string_view token) {
      return get_message_changes(clone_api_context(chat.session.api), token, conversation_id, after_rev,
                                 kChangePageSize);
    });
    if (!page) {
      logging::logger("murmelo_core::chat::delete")
          ->info("could not read a chat's changes code={}", client_error_code(page.error()));
      co_return;
    }
    co_await apply_hidden_messages(chat, conversation_id, std::move(page->hidden_ids));
    {
      // Only now is the page's revision applied: a later run resumes from here.
      auto state = co_await chat.state.lock();
      raise_to(state->applied_rev, conversation_id, page->last_rev);
    }
    if (!page->has_more || page->last_rev <= after_rev) co_return;
    after_rev = page->last_rev;
    if (pages >= kChangePagesPerRun) co_return;
  }
}

}  // namespace

Task<void> run_change_feed(ChatParts chat, ChangedRevisions changed) {
  for (const auto& [conversation_id, previous] : changed) co_await catch_up(chat, conversation_id, previous);
}

}  // namespace murmelo::core
