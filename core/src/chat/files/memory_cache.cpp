/*
 * Keeps file contents in memory within a byte budget, dropping the least recently used first.
 * entries_ holds the data, order_ the ids from oldest to newest, and total_ the sum of the content
 * sizes; the methods change them together. Nothing here locks, so callers must serialise access,
 * reads included, since a get reorders.
 */
#include "chat/files/memory_cache.h"

#include <algorithm>

namespace murmelo::core {

namespace {
std::uint64_t length(const SharedBytes& b) { return b ? b->size() : 0; }
}  // namespace

void FileMemoryCache::drop_from_order(const json::Uuid& id) {
  order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
}

std::optional<MemoryEntry> FileMemoryCache::memory_cache_get(const json::Uuid& id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  MemoryEntry copy = it->second;
  drop_from_order(id);
  order_.push_back(id);
  return copy;
}

void FileMemoryCache::memory_cache_put(const json::Uuid& id, std::string content_type, SharedBytes content) {
  // Removing the old entry first keeps its bytes from being counted twice and its id from being
  // queued twice.
  memory_cache_remove(id);
  total_ += length(content);
  entries_.emplace(id, MemoryEntry{std::move(content_type), std::move(content)});
  order_.push_back(id);
  // With a budget of 100, holding 60 and 30 and adding 50 makes 140; dropping the 60 leaves 80. An
  // item larger than the whole budget evicts everything, itself last.
  while (total_ > budget_ && !order_.empty()) {
    const json::Uuid oldest = order_.front();
    order_.pop_front();
    auto it = entries_.find(oldest);
    if (it == entries_.end()) continue;
    total_ -= std::min(total_, length(it->second.content));
    entries_.erase(it);
  }
}

void FileMemoryCache::memory_cache_remove(const json::Uuid& id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  // The clamp keeps the unsigned total from wrapping below zero.
  total_ -= std::min(total_, length(it->second.content));
  entries_.erase(it);
  drop_from_order(id);
}

void FileMemoryCache::memory_cache_clear() {
  entries_ = {};
  order_ = {};
  total_ = 0;
}

}  // namespace murmelo::core
