#pragma once
// The embedded web assets: a constant table from each file's key ("/index.html",
// "/assets/...") to its brotli-compressed bytes, with the hash lists the page policy
// needs. The generated table (target vy_app_assets) is returned by embedded_assets().

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vy::desktop::config {

struct AssetEntry {
  std::string_view key;     // "/index.html", "/assets/index-XXXXXXXX.js"
  std::string_view stored;  // one complete brotli stream of the file
};

// The inline-script hashes of one page ("'sha256-...'" sources).
struct PageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// References to constant data only.
struct AssetRecord {
  std::span<const AssetEntry> table;
  // "'sha256-<base64>'" of every script asset, in ascending order of the text.
  std::span<const std::string_view> script_hashes;
  std::span<const PageHashes> page_hashes;
};

// The table generated from the web build (defined in the vy_app_assets target).
AssetRecord embedded_assets();

// Looks assets up by exact key and unpacks them. Immutable; any number of threads may
// use one provider at once.
class AssetProvider {
 public:
  explicit AssetProvider(const AssetRecord& record);

  const AssetRecord& record() const { return record_; }
  // The stored (compressed) bytes of the entry with exactly this key.
  std::optional<std::string_view> find(std::string_view key) const;
  // The entry's bytes unpacked into a buffer of their own; nothing for a missing key or
  // an entry that does not decompress.
  std::optional<std::vector<std::byte>> unpack(std::string_view key) const;
  std::span<const std::string_view> script_hashes() const { return record_.script_hashes; }
  std::span<const std::string_view> page_hashes(std::string_view page) const;

 private:
  AssetRecord record_;
  std::vector<std::size_t> sorted_;  // indexes into the table, by key
};

// One complete brotli stream unpacked; nothing when it is damaged or truncated.
std::optional<std::vector<std::byte>> brotli_unpack(std::string_view stored);

}  // namespace vy::desktop::config
