/*
 * Cleans the options of a send, builds the pending entry from them, and decides from such an entry
 * whether its prepared link preview still fits. The functions work on their arguments alone and
 * need no chat-state lock. text_entry copies options as given, so they have to be normalised
 * first.
 */
#include "chat/sending/send_options.h"

#include "chat/sending/text_rules.h"
#include "text/unicode_text.h"
#include "url/link_detect.h"

namespace murmelo::core {

SendOptions normalize_send_options(SendOptions options) {
  // Taken out first, so the quote ends as none unless the test below puts it back.
  auto quote = std::exchange(options.reply_quote, std::nullopt);
  if (quote && options.reply_to_id && !unicode::trim(*quote).empty())
    options.reply_quote = first_chars(*quote, kReplyQuoteChars);
  options.also_in_chat = options.also_in_chat && options.thread_root_id.has_value();
  return options;
}

std::optional<LinkPreviewDraft> link_preview_for_send(const PendingMessage& entry) {
  if (!entry.link_preview) return std::nullopt;
  const LinkPreviewDraft& draft = *entry.link_preview;
  const auto first = url::find_first_link(entry.body);
  // An exact compare: a draft whose link is no longer the first one in the body is dropped.
  if (!first || *first != draft.url) return std::nullopt;
  if (entry.no_preview || entry.sticker || entry.attachment) return std::nullopt;
  if (!draft.title && !draft.description && !draft.image) return std::nullopt;
  return draft;
}

PendingMessage text_entry(ChatId conversation_id, MessageId client_msg_id, std::string body,
                          const SendOptions& options) {
  PendingMessage e;
  e.client_msg_id = client_msg_id.uuid();
  e.conversation_id = conversation_id.uuid();
  e.body = std::move(body);
  e.reply_to_id = options.reply_to_id;
  e.reply_quote = options.reply_quote;
  e.silent = options.silent;
  e.no_preview = options.no_preview;
  e.link_preview = options.link_preview;
  e.send_at = options.send_at;
  e.thread_root_id = options.thread_root_id;
  e.also_in_chat = options.also_in_chat;
  e.state.kind = PendingState::Kind::sending;
  return e;
}

}  // namespace murmelo::core
