#pragma once
// Recently served file contents in memory, least recently used first out, within a
// budget of content bytes. The content is shared, never copied: a caller keeps what it
// got after the entry has gone.
//
// Threading: not synchronised; each instance lives behind its own mutex (FileMemory).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/uuid.h"

namespace murmelo::core {

using SharedBytes = std::shared_ptr<const std::vector<std::byte>>;

struct MemoryEntry {
  std::string content_type;
  SharedBytes content;
};

class FileMemoryCache {
 public:
  static constexpr std::uint64_t kBudget = std::uint64_t{128} << 20;

  explicit FileMemoryCache(std::uint64_t budget = kBudget) : budget_(budget) {}

  std::optional<MemoryEntry> memory_cache_get(const json::Uuid& id);
  void memory_cache_put(const json::Uuid& id, std::string content_type, SharedBytes content);
  void memory_cache_remove(const json::Uuid& id);
  void memory_cache_clear();

  std::uint64_t total() const { return total_; }
  std::size_t size() const { return entries_.size(); }

 private:
  void drop_from_order(const json::Uuid& id);

  std::uint64_t budget_;
  std::unordered_map<json::Uuid, MemoryEntry> entries_;
  std::deque<json::Uuid> order_;
  std::uint64_t total_ = 0;
};

// An instance with its lock, the account whose bytes it holds (none: not known) and
// the count of forgotten chats it last served under.
struct LockedMemoryCache {
  std::mutex mutex;
  FileMemoryCache cache;
  std::optional<json::Uuid> owner;
  std::uint64_t flushes_seen = 0;
};

}  // namespace murmelo::core
