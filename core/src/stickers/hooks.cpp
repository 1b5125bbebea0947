/*
 * Keeps file contents in a process-wide cache limited by bytes, sends the authorised file GET, and
 * answers encrypted sends with a fixed failure while remembering a file. In the cache the map
 * finds an entry, the deque gives the eviction order and the byte count tells when to evict, so
 * put and clear change all three under one lock. The remembered file has a mutex of its own.
 */
#include "stickers/hooks.h"

#include <deque>
#include <map>
#include <mutex>

#include "api/api_context.h"
#include "api/send.h"

namespace murmelo::core {
namespace {

constexpr std::size_t kMediaBudget = 128u * 1024 * 1024;

struct MediaMemory {
  std::mutex mutex;
  std::map<std::pair<const void*, Uuid>, CachedContent> entries;
  // Holds the same keys as entries, once each. A get does not move a key, so eviction follows the
  // last put, not the last use.
  std::deque<std::pair<const void*, Uuid>> order;  // oldest first
  std::size_t bytes = 0;
};
MediaMemory& media_memory() {
  static MediaMemory m;
  return m;
}

std::mutex queued_mutex;
std::optional<QueuedStickerFile> queued;

}  // namespace

std::optional<CachedContent> media_memory_get(ChatParts chat, const Uuid& key) {
  auto& m = media_memory();
  std::lock_guard lock(m.mutex);
  auto it = m.entries.find({&chat.session, key});
  if (it == m.entries.end()) return std::nullopt;
  return it->second;
}

void media_memory_put(ChatParts chat, const Uuid& key, CachedContent content) {
  auto& m = media_memory();
  std::lock_guard lock(m.mutex);
  const std::pair<const void*, Uuid> k{&chat.session, key};
  // A replaced key gives back its old size and its old place in the queue; otherwise bytes would
  // count it twice and the key would be queued twice.
  if (auto it = m.entries.find(k); it != m.entries.end()) {
    m.bytes -= it->second.bytes->size();
    m.entries.erase(it);
    std::erase(m.order, k);
  }
  m.bytes += content.bytes->size();
  m.entries.emplace(k, std::move(content));
  m.order.push_back(k);
  // The newest entry stays even when it alone is over the budget: a 130 MiB content evicts the
  // others and is kept.
  while (m.bytes > kMediaBudget && m.order.size() > 1) {
    auto old = m.entries.find(m.order.front());
    m.bytes -= old->second.bytes->size();
    m.entries.erase(old);
    m.order.pop_front();
  }
}

void media_memory_clear() {
  auto& m = media_memory();
  std::lock_guard lock(m.mutex);
  m.entries.clear();
  m.order.clear();
  m.bytes = 0;
}

Task<Result<HttpResponse>> send_transfer_request(ChatParts chat, std::string_view token, std::string path) {
  auto request = build_api_request(chat.session.api, HttpMethod::get, path, token);
  request.header("Tus-Resumable", "1.0.0");
  co_return co_await send_checked(std::move(request));
}

Task<Result<void>> queue_encrypted_send(ChatParts, const Uuid&, const Uuid&, std::string, std::vector<QueuedStickerFile> files,
                                        SendOptions) {
  {
    std::lock_guard lock(queued_mutex);
    // An empty list leaves the file remembered before.
    if (!files.empty()) queued = files.front();
  }
  co_return std::unexpected(ClientError::code("e2e.unavailable"));
}

std::optional<QueuedStickerFile> last_queued_encrypted_file() {
  std::lock_guard lock(queued_mutex);
  return queued;
}

}  // namespace murmelo::core

namespace murmelo::core {

Task<Result<void>> await_attachment_ready(ChatParts, const Uuid&) { co_return Result<void>{}; }

}  // namespace murmelo::core
