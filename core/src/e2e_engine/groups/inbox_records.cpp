/*
 * Decodes the inbox reply, builds the string keys its records are known by, and filters lists
 * against sets of such keys. The two functors hold references and a position between calls, so the
 * containers they were given must outlive them and stay unchanged. The member lookup at the end
 * talks to the service and hides whether a chat's members come in one reply or in pages.
 */
#include "e2e_engine/groups/inbox_records.h"

#include "chat/conversation/conversation_fetch.h"

namespace murmelo::core {

Result<Inbox> decode_inbox(std::string_view body) {
  auto inbox = json::read_text<Inbox>(body, json::Rules::service);
  if (!inbox) return std::unexpected(ClientError::protocol("could not decode the response"));
  return std::move(*inbox);
}

std::string item_key(const Uuid& conversation_id, std::int64_t seq) {
  return conversation_id.to_string() + ":" + std::to_string(seq);
}
std::string item_key(const Item& item) { return item_key(item.conversation_id, item.seq); }
std::string welcome_key(const Welcome& welcome) { return "w:" + welcome.id.to_string(); }

bool check_inbox_item_key(const std::set<std::string>& keep, const std::set<std::string>& drop, const Item& item) {
  const std::string key = item_key(item);
  if (!keep.empty() && keep.contains(key)) return true;
  if (!drop.empty() && drop.contains(key)) return false;
  return true;
}

std::optional<std::string> next_id_not_in_set::operator()() {
  while (at_ < list_.size()) {
    // The position moves on before the test, so no entry is looked at twice: for the list a, b, c
    // with b in the set, the calls give a, then c, then nothing.
    const auto& id = list_[at_++];
    if (!set_.contains(id)) return id;
  }
  return std::nullopt;
}

std::optional<std::string> next_key_not_in_set::operator()() {
  // `at_` goes back to 0 only when the map entry changes; a call after a returned id resumes
  // inside the same list.
  for (; key_ != map_.end(); ++key_, at_ = 0) {
    const auto& list = key_->second;
    while (at_ < list.size()) {
      const auto& id = list[at_++];
      if (!set_.contains(id)) return id;
    }
  }
  return std::nullopt;
}

Task<Result<std::vector<Uuid>>> chat_member_ids(const ApiContext& api, std::string_view token, const Uuid& chat_id) {
  auto chat = co_await get_conversation(api, token, chat_id);
  if (!chat) co_return std::unexpected(std::move(chat.error()));
  std::vector<Uuid> ids;
  if (!chat->large) {
    for (const auto& m : chat->members) ids.push_back(m.user.id);
    co_return ids;
  }
  std::optional<std::string> cursor;
  for (;;) {
    // The view points into `cursor`, which is replaced only after the page has been read.
    const std::optional<std::string_view> at = cursor ? std::optional<std::string_view>(*cursor) : std::nullopt;
    auto page = co_await get_conversation_members(api, token, "", chat_id, at);
    if (!page) co_return std::unexpected(std::move(page.error()));
    for (const auto& m : page->items) ids.push_back(m.user.id);
    if (!page->next_cursor) co_return ids;
    cursor = std::move(page->next_cursor);
  }
}

}  // namespace murmelo::core
