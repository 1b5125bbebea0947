/*
 * Finds embedded files by exact key and unpacks them on demand. The constructor sorts a list of
 * indexes once, lookups search that list by halves, and unpacking hands the stored bytes to a
 * streaming brotli decoder. Nothing is cached, so each unpack decodes again.
 */
#include "config/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace vy::desktop::config {

// Sorts indexes rather than entries because the table is constant data; that data must outlive the
// provider.
AssetProvider::AssetProvider(const AssetRecord& record) : record_(record) {
  sorted_.resize(record_.table.size());
  for (std::size_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
  std::sort(sorted_.begin(), sorted_.end(), [&](std::size_t a, std::size_t b) {
    return record_.table[a].key < record_.table[b].key;
  });
}

std::optional<std::string_view> AssetProvider::find(std::string_view key) const {
  // Gives the first entry not below the key, which may be a different, larger one, hence the
  // equality test that follows.
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), key,
                             [&](std::size_t i, std::string_view k) { return record_.table[i].key < k; });
  if (it == sorted_.end() || record_.table[*it].key != key) return std::nullopt;
  return record_.table[*it].stored;
}

std::optional<std::vector<std::byte>> AssetProvider::unpack(std::string_view key) const {
  auto stored = find(key);
  if (!stored) return std::nullopt;
  return brotli_unpack(*stored);
}

std::span<const std::string_view> AssetProvider::page_hashes(std::string_view page) const {
  for (const auto& p : record_.page_hashes)
    if (p.page == page) return p.hashes;
  return {};
}

std::optional<std::vector<std::byte>> brotli_unpack(std::string_view stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // The unpacked size is not known beforehand, so the buffer doubles when full: 100 stored bytes
  // that unpack to 350 use 100, 200 and then 400 bytes, cut to 350 at the end.
  std::vector<std::byte> out(std::max<std::size_t>(stored.size(), 64));
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
  std::size_t avail_in = stored.size();
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) out.resize(out.size() * 2);
    // Recomputed on each turn, since resize may have moved the buffer.
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
    std::size_t avail_out = out.size() - produced;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    produced = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0) return std::nullopt;  // bytes after the stream's end
      out.resize(produced);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // damaged, or the stream ends early
  }
}

}  // namespace vy::desktop::config
