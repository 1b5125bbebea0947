/*
 * Builds one page of a chat's shared content from two sources: the service's answer and the
 * decrypted history on this computer. The service is asked first, then the local rows are read on
 * the blocking pool, and only then is the chat state locked for the merge. Along the way the
 * attachments found are recorded with their chat and message, for later lookups. The merged list
 * is ordered by seq and cut to one page.
 */
#include "chat/shared/shared.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>

#include "api/address.h"
#include "api/send.h"
#include "history_store/consistency.h"
#include "chat/lookups/lookups.h"
#include "chat/lookups/summary.h"
#include "history_store/rows.h"
#include "runtime/runtime.h"
#include "session/session_end.h"
#include "url/link_detect.h"

namespace murmelo::core {

namespace {

struct SharedPage {
  std::vector<Message> items;
  bool has_more = false;
};
constexpr auto json_record(json::Tag<SharedPage>) {
  return json::record("SharedPage", json::required("items", &SharedPage::items),
                      json::required("has_more", &SharedPage::has_more));
}

// Both lookups below read this table, and its words also go to the service as the `type` of the
// query.
constexpr std::pair<SharedKind, std::string_view> kWords[] = {
    {SharedKind::media, "media"},
    {SharedKind::files, "files"},
    {SharedKind::voice, "voice"},
    {SharedKind::links, "links"},
};

// A file without a content type is no media, so its message can fall under files. The compare is
// case-sensitive.
bool is_media_type(const Attachment& a) {
  if (!a.content_type) return false;
  const std::string& t = a.content_type->as_received();
  return t.starts_with("image/") || t.starts_with("video/");
}

// The service's own rule, applied where it cannot see: to a message completed from its
// decrypted copy.
bool of_kind(const Message& m, SharedKind kind) {
  // Still sealed, so there is no content to sort by: it belongs to no kind.
  if (m.kind == MessageKind::encrypted) return false;
  const auto files = message_files(m);
  switch (kind) {
    case SharedKind::voice:
      return m.kind == MessageKind::voice;
    case SharedKind::links:
      return !m.links.empty();
    case SharedKind::media:
      return m.kind != MessageKind::voice && std::any_of(files.begin(), files.end(), [](const Attachment* a) { return is_media_type(*a); });
    case SharedKind::files:
      // The reverse of the media test: a message with a photo and a PDF is listed under media
      // only.
      return m.kind != MessageKind::voice && !files.empty() &&
             std::none_of(files.begin(), files.end(), [](const Attachment* a) { return is_media_type(*a); });
  }
  return false;
}

struct LocalShared {
  std::vector<Message> items;  // newest first
  bool has_more = false;
};

// An encrypted chat's messages reach the service as ciphertext it cannot sort by kind:
// what they share is read from this computer's decrypted copies, newest first, below
// `before`, a page at most.
LocalShared local_shared(SessionCore& session, const Uuid& conversation_id, SharedKind kind, std::int64_t before) {
  LocalShared out;
  auto account = history_account(session);
  if (!account) return out;
  constexpr std::int64_t kBatch = 200;
  // Moves down the history batch by batch, since many rows may have to be passed over before a
  // page is full.
  std::int64_t below = before;
  for (bool full = false; !full;) {
    auto rows = load_local_history(*account, conversation_id, below, kBatch);
    if (!rows || rows->empty()) break;
    for (auto it = rows->rbegin(); it != rows->rend() && !full; ++it) {
      if (it->deleted) continue;
      auto m = message_from_local_row(*it);
      if (!m) continue;
      check_local_consistency(*account, *m, *it);
      if (m->deleted_at || is_sticker_message(*m)) continue;
      // A copy without a links list gets one link at most: the preview's url, or else the first
      // link in the body.
      if (m->links.empty() && m->body) {
        if (m->link_preview && !m->link_preview->url.empty()) m->links.push_back(m->link_preview->url);
        else if (auto link = url::find_first_link(*m->body)) m->links.push_back(std::move(*link));
      }
      if (!of_kind(*m, kind)) continue;
      // The 61st match is not kept, it only proves that there is more; with exactly 60 the scan
      // runs on to the end and has_more stays false.
      if (out.items.size() == kSharedPageSize) {
        out.has_more = true;
        full = true;
        break;
      }
      out.items.push_back(std::move(*m));
    }
    // The batch is walked backwards for newest first, so its front is the oldest row: after rows
    // 301 to 500 the next batch is read below 301.
    below = rows->front().seq;
    if (static_cast<std::int64_t>(rows->size()) < kBatch) break;
  }
  // Each way out of the loop ends here. A return added inside it would leave the account's key in
  // memory.
  account->account.key.wipe();
  return out;
}

}  // namespace

std::optional<SharedKind> shared_kind_from(std::string_view word) {
  for (const auto& [kind, w] : kWords)
    if (w == word) return kind;
  return std::nullopt;
}

std::string_view shared_kind_word(SharedKind kind) {
  for (const auto& [k, w] : kWords)
    if (k == kind) return w;
  // Reached only by a value outside the enum, as the table holds all four kinds.
  return "media";
}

Task<Result<SharedResult>> chat_shared(ChatParts chat, const Uuid& conversation_id, SharedKind kind,
                                       std::optional<std::int64_t> before_seq) {
  auto page = co_await with_session_token(chat.session, [&](std::string_view token) {
    HttpRequest request = build_api_request(clone_api_context(chat.session.api), HttpMethod::get,
                                            "v1/conversations/" + conversation_id.to_string() + "/shared", token);
    QueryPairs query{{"type", std::string(shared_kind_word(kind))}, {"limit", std::to_string(kSharedPageSize)}};
    if (before_seq) query.emplace_back("before_seq", std::to_string(*before_seq));
    add_query(request, query);
    return send_json<SharedPage>(std::move(request));
  });
  // A failed request ends the call here: local copies are not shown alone in its place.
  if (!page) co_return std::unexpected(std::move(page.error()));

  auto local = co_await run_blocking(chat.session.blocking, [&] {
    // Without before_seq the local scan starts from the newest row.
    return local_shared(chat.session, conversation_id, kind, before_seq.value_or(std::numeric_limits<std::int64_t>::max()));
  });

  SharedResult result;
  result.has_more = page->has_more || local.has_more;
  auto state = co_await chat.state.lock();
  // Runs over the whole answer before anything is filtered, so attachments of messages left out
  // below are recorded too.
  for (const auto& m : page->items) {
    // Only items of the chat asked for: an answer cannot move another chat's files.
    if (m.conversation_id != conversation_id) continue;
    for (const Attachment* a : message_files(m))
      state->attachment_conversations.insert_or_assign(a->id, m.conversation_id);
  }
  std::unordered_set<Uuid> seen;
  for (auto& item : page->items) {
    if (item.deleted_at) continue;
    // Noted from the item as it came, because the steps below may leave `m` with the kind of its
    // decrypted copy.
    const bool came_encrypted = item.kind == MessageKind::encrypted;
    Message m = fill_editable_until(*state, item);
    remember_message(chat.out.local_history, chat.out.attachment_index, m);
    if (is_sticker_message(m)) continue;
    // The service chose an encrypted message by its sealed parts: its decrypted copy
    // (or none) decides, as for the local ones below.
    if (came_encrypted && !of_kind(m, kind)) continue;
    seen.insert(m.id);
    result.items.push_back(std::move(m));
  }
  for (auto& m : local.items) {
    // For a message found in both sources the service's item is kept and the local one dropped.
    if (m.conversation_id != conversation_id || seen.contains(m.id)) continue;
    const auto files = message_files(m);
    {
      // Taken while the chat-state lock is held, so code needing both must keep this order. The
      // block releases it before the next step.
      std::lock_guard lock(chat.out.attachment_index.mutex);
      for (std::size_t i = 0; i < files.size(); ++i)
        chat.out.attachment_index.entries[files[i]->id] = AttachmentPlace{m.id, i};
    }
    for (const Attachment* a : files) state->attachment_conversations.insert_or_assign(a->id, m.conversation_id);
    fill_editable_until_in_place(*state, m);
    result.items.push_back(std::move(m));
  }
  // Both lists newest first by seq, one page at most.
  std::stable_sort(result.items.begin(), result.items.end(), [](const Message& a, const Message& b) { return a.seq > b.seq; });
  if (result.items.size() > kSharedPageSize) {
    result.items.resize(kSharedPageSize);
    // What was cut is still to come, even when neither source had more: 40 items and 35 local ones
    // make 75, and the oldest 15 go.
    result.has_more = true;
  }
  co_return result;
}

}  // namespace murmelo::core
