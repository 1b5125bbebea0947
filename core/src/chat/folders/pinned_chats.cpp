#include "chat/folders/pinned_chats.h"

#include <algorithm>

#include "chat/chat_list/refresh.h"
#include "chat/folders/folders.h"
#include "json/time.h"
#include "logging/log.h"
#include "session/authorized.h"

namespace murmelo::core {
namespace {

std::optional<std::int32_t> position_of(const std::vector<Uuid>& ids, const Uuid& id) {
  auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return std::nullopt;
  return static_cast<std::int32_t>(it - ids.begin());
}

// Events go out under the lock, pinned chats in their new order first, then the
// chats that were unpinned, so the list never shows an order that did not exist.
Task<void> update_main_list(ChatParts chat, const std::vector<Uuid>& chat_ids) {
  auto state = co_await chat.state.lock();
  const std::string now = json::format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now()));
  std::vector<ConversationSummary*> changed;
  for (auto& [id, summary] : state->summaries) {
    auto& s = summary.settings;
    const auto position = position_of(chat_ids, id);
    if (position == s.pinned_position) continue;
    if (!position) {
      s.pinned_at.reset();
      s.pinned_position.reset();
    } else {
      if (!s.pinned_at) s.pinned_at = now;
      s.pinned_position = position;
    }
    changed.push_back(&summary);
  }
  std::sort(changed.begin(), changed.end(), [](const ConversationSummary* a, const ConversationSummary* b) {
    const auto pa = a->settings.pinned_position.value_or(INT32_MAX);
    const auto pb = b->settings.pinned_position.value_or(INT32_MAX);
    return pa != pb ? pa < pb : a->id < b->id;
  });
  for (const auto* s : changed) emit_conversation(chat.out, *s);
}

Task<void> update_folder(ChatParts chat, const Uuid& folder_id, const std::vector<Uuid>& chat_ids) {
  auto state = co_await chat.state.lock();
  auto list = stored_folder_list(*state);
  if (!list) co_return;
  auto it = std::find_if(list->folders.begin(), list->folders.end(), [&](const Folder& f) { return f.id == folder_id; });
  if (it == list->folders.end()) co_return;
  it->pinned_chat_ids = chat_ids;
  store_folder_list(*state, chat.out, *list);
}

std::string pins_body(const std::optional<Uuid>& folder_id, const std::vector<Uuid>& chat_ids) {
  json::Writer w;
  w.begin_object();
  w.key("chat_ids");
  json::write(w, chat_ids);
  w.key("folder_id");
  json::write(w, folder_id);
  w.end_object();
  return w.take();
}

}  // namespace

Task<Result<void>> set_pinned_chats(ChatParts chat, std::optional<Uuid> folder_id, const std::vector<Uuid>& chat_ids) {
  if (chat_ids.size() > kMaxPins) co_return std::unexpected(ClientError::config("too many pins"));
  if (folder_id) {
    co_await update_folder(chat, *folder_id, chat_ids);
  } else {
    co_await update_main_list(chat, chat_ids);
  }
  auto sent = co_await authorized_send(chat.session,
                                       ApiCall{HttpMethod::put, "v1/me/pins", JsonBody(pins_body(folder_id, chat_ids))});
  if (!sent) {
    auto reloaded = folder_id ? co_await get_folders(chat) : co_await refresh_chat_list(chat);
    if (!reloaded) {
      logging::logger("murmelo_core::chat::organise")
          ->info("could not reload pins after a refusal code={}", client_error_code(reloaded.error()));
    }
    co_return sent;
  }
  if (folder_id) co_return co_await get_folders(chat);
  co_return Result<void>{};
}

}  // namespace murmelo::core
