/*
 * Overlays the decrypted row stored on this computer onto a message the service lists as
 * encrypted, so the rest of the program sees plain text, files, polls and reactions. The session
 * overload finds the account, the next one finds the row by message id, and the last one checks
 * and applies it. On each path with an account fill_reply runs once, since a quote can be filled
 * even when the message's own row is absent. A deletion known to one side is applied to the other
 * before any content is copied.
 */
#include "history_store/consistency.h"

#include <cstdio>

#include "history_store/errors.h"
#include "history_store/files.h"
#include "logging/log.h"
#include "model/stored_content.h"
#include "search_key/search_key.h"
#include "text/ascii.h"

namespace murmelo::core {

namespace {

// A wiped row (no body) and a body that does not parse give the same empty answer, so callers
// treat both as having nothing to show.
std::optional<Content> content_of(const LocalMessageRow& row) {
  if (!row.body) return std::nullopt;
  auto c = read_content_json(std::string_view(reinterpret_cast<const char*>(row.body->data()), row.body->size()));
  if (!c) return std::nullopt;
  return std::move(*c);
}

Attachment attachment_of(const StoredFile& f, bool voice, const std::string& created_at) {
  Attachment a;
  a.id = f.upload;
  a.filename = f.name;
  a.content_type = f.mime;
  a.size_bytes = f.size;
  a.sha256 = text::hex_encode(f.sha256.bytes);
  // Clamped before the narrowing cast: a stored duration of 3000000000 ms becomes 2147483647
  // instead of wrapping to a negative number. Width and height follow the same rule.
  if (f.duration_ms) a.duration_ms = static_cast<std::int32_t>(std::min<std::int64_t>(*f.duration_ms, 2147483647));
  if (f.width) a.width = static_cast<std::int32_t>(std::min<std::uint32_t>(*f.width, 2147483647u));
  if (f.height) a.height = static_cast<std::int32_t>(std::min<std::uint32_t>(*f.height, 2147483647u));
  a.kind = voice ? AttachmentKind::voice : AttachmentKind::file;
  a.encrypted = true;
  a.status = AttachmentStatus::ready;
  a.has_thumb = false;
  a.created_at = created_at;
  return a;
}

// Counts code points, not bytes, so the cut cannot fall inside a UTF-8 sequence.
std::string first_chars(const std::string& text, std::size_t n) {
  auto u = utf32_from_utf8(text);
  if (u.size() > n) u.resize(n);
  return utf8_from_utf32(u);
}

void fill_reply(const HistoryAccount& account, Message& message) {
  if (!message.reply_to || message.reply_to->kind != MessageKind::encrypted) return;
  auto& reply = *message.reply_to;
  auto row = local_message_by_id(account, reply.id);
  if (!row || !*row) return;
  auto sender = sender_user_uuid((*row)->sender);
  // The quote is filled only when the stored sender is the one the service names; otherwise words
  // could be shown under another person's name.
  if (!sender || *sender != reply.sender_id) return;
  if ((*row)->deleted) {
    reply.deleted = true;
    return;
  }
  auto c = content_of(**row);
  if (!c) return;
  reply.kind = c->files.empty() ? MessageKind::text : (c->voice ? MessageKind::voice : MessageKind::file);
  // Text wins over a file name, and with several files the first one names the quote.
  std::string snippet = !c->text.empty() ? c->text : (!c->files.empty() ? c->files.front().name.as_received() : "");
  // The mark and its space are two code points and count towards the 120, so a long poll question
  // keeps 118.
  if (c->poll) snippet = "\U0001F4CA " + snippet;
  reply.snippet = first_chars(snippet, 120);
}

}  // namespace

void check_local_consistency(const HistoryAccount& account, Message& message) {
  if (message.kind != MessageKind::encrypted) {
    fill_reply(account, message);
    return;
  }
  auto found = local_message_by_id(account, message.id);
  if (!found || !*found) {
    fill_reply(account, message);
    return;
  }
  check_local_consistency(account, message, **found);
}

void check_local_consistency(const HistoryAccount& account, Message& message, const LocalMessageRow& row) {
  fill_reply(account, message);
  if (message.kind != MessageKind::encrypted || row.id != message.id) return;
  auto sender = sender_user_uuid(row.sender);
  if (!sender || *sender != message.sender_id || row.conversation_id != message.conversation_id) {
    logging::logger(kE2eTarget)->warn("the server lists an encrypted message under another sender message={}", message.id.to_string());
    return;
  }
  bool local_deleted = row.deleted;
  if (message.deleted_at && !row.deleted) {
    // The upload ids that name the files are in the body, so they are taken from the row already
    // read; after the wipe the stored body is NULL and could not supply them.
    if (auto c = content_of(row)) remove_decrypted_copies(account.data_folder, account.account.user, c->files);
    if (auto wiped = wipe_local_body(account, message.id); !wiped)
      logging::logger(kE2eTarget)->warn("a deleted message stayed in the local copy error={}", wiped.error().text());
  }
  if (message.deleted_at || local_deleted) {
    // A deletion known only here has no time from the service, so the creation time fills the
    // field and marks the message deleted.
    if (!message.deleted_at) message.deleted_at = message.created_at;
    message.kind = MessageKind::text;
    message.body.reset();
    message.reactions.clear();
    message.poll.reset();
    message.link_preview.reset();
    return;
  }
  auto c = content_of(row);
  if (!c) return;
  message.kind = MessageKind::text;
  message.body = c->text;
  message.mentions = c->mentions;
  if (!message.reply_to_id && c->reply_to) message.reply_to_id = c->reply_to;
  if (c->edited_at) message.edited_at = c->edited_at;
  message.poll.reset();
  if (c->poll) {
    Poll p;
    p.question = message.body.value_or("");
    for (std::size_t i = 0; i < c->poll->options.size(); ++i) {
      PollOption o;
      o.text = c->poll->options[i];
      // Votes hold option indexes. With votes A: {0, 2} and B: {2}, option 2 lists A and B, option
      // 1 lists nobody, and the voter total below is 2 people, not 3 choices.
      for (const auto& v : c->poll->votes)
        if (std::find(v.choices.begin(), v.choices.end(), static_cast<std::uint8_t>(i)) != v.choices.end())
          o.voters.push_back(v.user);
      p.options.push_back(std::move(o));
    }
    p.multi = c->poll->multi;
    for (const auto& v : c->poll->votes)
      if (v.user == account.account.user) p.my_choices = v.choices;
    p.voters = static_cast<std::uint32_t>(c->poll->votes.size());
    message.poll = std::move(p);
  }
  message.editable_until.reset();
  // 1800000 ms is 30 minutes: a message stored at 12:00 can be edited until 12:30. Other people's
  // messages and polls keep the empty value set above.
  if (message.sender_id == account.account.user && !c->poll) message.editable_until = json::rfc3339_from_unix_ms(row.created_at_ms + 1800000);
  message.link_preview.reset();
  if (c->link_preview) {
    const auto& sp = *c->link_preview;
    LinkPreview lp;
    // The preview takes the message's id, which is also the key stored_preview_image looks the
    // image up by; here only has_image is set.
    lp.id = message.id;
    lp.url = sp.url;
    lp.title = sp.title;
    lp.description = sp.description;
    lp.site_name = sp.site_name;
    if (sp.width) lp.image_width = *sp.width;
    if (sp.height) lp.image_height = *sp.height;
    lp.has_image = sp.image.has_value();
    message.link_preview = std::move(lp);
  }
  if (!c->files.empty()) {
    message.kind = c->voice ? MessageKind::voice : MessageKind::file;
    message.attachments.clear();
    for (const auto& f : c->files) message.attachments.push_back(attachment_of(f, c->voice, message.created_at));
    // The single attachment field mirrors the first list entry, which exists because the file list
    // is not empty.
    message.attachment = message.attachments.front();
  }
  message.reactions.clear();
  for (const auto& r : c->reactions)
    message.reactions.push_back(Reaction{r.emoji, static_cast<std::int64_t>(r.users.size()), r.users});
}

void check_local_consistency(SessionCore& session, Message& message) {
  auto account = history_account(session);
  if (!account) return;
  check_local_consistency(*account, message);
}

}  // namespace murmelo::core
