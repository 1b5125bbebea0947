/*
 * Picks the ids that still lack details under the lock, releases it, then refreshes them in turn,
 * since a refresh takes the same lock itself.
 */
#include "chat/conversation/details.h"

#include <algorithm>

#include "chat/conversation/refresh.h"

namespace murmelo::core {
namespace {

constexpr std::size_t kMaxDetailLoads = 20;

}  // namespace

Task<Result<void>> chat_load_details(ChatParts chat, std::vector<Uuid> conversation_ids) {
  std::vector<Uuid> selected;
  {
    auto state = co_await chat.state.lock();
    for (const auto& id : conversation_ids) {
      if (selected.size() == kMaxDetailLoads) break;
      // Skipped ids do not count toward the 20: of 25 distinct ids with 8 already stored, all 17
      // others load.
      if (state->details.contains(id) || std::find(selected.begin(), selected.end(), id) != selected.end()) continue;
      selected.push_back(id);
    }
  }
  for (const auto& id : selected) {
    if (auto loaded = co_await refresh_conversation(chat, id); !loaded) co_return loaded;
  }
  co_return Result<void>{};
}

}  // namespace murmelo::core
