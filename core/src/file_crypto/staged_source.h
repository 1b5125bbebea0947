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

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct StagedSource {
  std::variant<SharedBytes, std::filesystem::path> data;

  static StagedSource bytes(std::vector<std::uint8_t> b) {
    return {std::make_shared<const std::vector<std::uint8_t>>(std::move(b))};
  }
  static StagedSource path(std::filesystem::path p) { return {std::move(p)}; }
  const SharedBytes* in_memory() const { return std::get_if<SharedBytes>(&data); }
  const std::filesystem::path* on_disk() const { return std::get_if<std::filesystem::path>(&data); }
};

}  // namespace murmelo::core
