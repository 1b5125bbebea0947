#include "chat/shared/shared.h"

#include <string>

#include "api/address.h"
#include "api/send.h"
#include "chat/lookups/lookups.h"
#include "chat/lookups/summary.h"
#include "session/session_end.h"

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

constexpr std::pair<SharedKind, std::string_view> kWords[] = {
    {SharedKind::media, "media"},
    {SharedKind::files, "files"},
    {SharedKind::voice, "voice"},
    {SharedKind::links, "links"},
};

}  // namespace

std::optional<SharedKind> shared_kind_from(std::string_view word) {
  for (const auto& [kind, w] : kWords)
    if (w == word) return kind;
  return std::nullopt;
}

std::string_view shared_kind_word(SharedKind kind) {
  for (const auto& [k, w] : kWords)
    if (k == kind) return w;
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
  if (!page) co_return std::unexpected(std::move(page.error()));

  SharedResult result;
  result.has_more = page->has_more;
  auto state = co_await chat.state.lock();
  for (const auto& m : page->items) {
    // Only items of the chat asked for: an answer cannot move another chat's files.
    if (m.conversation_id != conversation_id) continue;
    for (const Attachment* a : message_files(m))
      state->attachment_conversations.insert_or_assign(a->id, m.conversation_id);
  }
  for (auto& item : page->items) {
    if (item.deleted_at) continue;
    Message m = fill_editable_until(*state, item);
    remember_message(chat.out.local_history, chat.out.attachment_index, m);
    if (is_sticker_message(m)) continue;
    result.items.push_back(std::move(m));
  }
  co_return result;
}

}  // namespace murmelo::core
