#pragma once
// Semantic versions: major.minor.patch with optional "-" pre-release and "+" build
// identifiers.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vy::desktop::config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace vy::desktop::config
