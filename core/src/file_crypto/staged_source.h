#pragma once
// Where the bytes of a file to be sent are: held in memory (pasted, recorded) or in a
// local file (picked, dropped). Shared, so a staging entry and an upload read the
// same bytes without copying them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <variant>
#include <vector>

namespace murmelo::core {

// Bytes staged in memory, shared by the staging store and the upload that reads them.
using StagedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct StagedSource {
  std::variant<StagedBytes, std::filesystem::path> data;

  static StagedSource bytes(std::vector<std::uint8_t> b) {
    return {std::make_shared<const std::vector<std::uint8_t>>(std::move(b))};
  }
  static StagedSource path(std::filesystem::path p) { return {std::move(p)}; }
  const StagedBytes* in_memory() const { return std::get_if<StagedBytes>(&data); }
  const std::filesystem::path* on_disk() const { return std::get_if<std::filesystem::path>(&data); }
};

}  // namespace murmelo::core
