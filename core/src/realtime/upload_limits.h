#pragma once
// The service's upload limits and the limits update pushed over the realtime
// connection. Values are kept exactly as sent; normalising them is the consumer's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace murmelo::core {

// The member initialisers are the defaults a key that is absent takes.
struct UploadLimits {
  std::uint64_t max_file_bytes = 524288000;   // 500 MiB
  std::uint64_t max_voice_bytes = 26214400;   // 25 MiB
  std::uint32_t min_voice_ms = 1000;
  std::uint32_t max_voice_ms = 900000;
  std::vector<std::string> blocked_extensions = {"app", "bat", "cmd", "com", "dmg", "exe", "jar",
                                                 "js",  "msi", "pkg", "ps1", "scr", "sh",  "vbs"};
  std::vector<std::string> voice_types;  // content types of voice recordings
  std::uint32_t max_pending_uploads = 20;
  std::uint64_t max_pending_bytes = 2147483648;  // 2 GiB
  friend bool operator==(const UploadLimits&, const UploadLimits&) = default;
};
constexpr auto json_record(json::Tag<UploadLimits>) {
  using L = UploadLimits;
  return json::record("UploadLimits", json::defaulted("max_file_bytes", &L::max_file_bytes),
                      json::defaulted("max_voice_bytes", &L::max_voice_bytes),
                      json::defaulted("min_voice_ms", &L::min_voice_ms),
                      json::defaulted("max_voice_ms", &L::max_voice_ms),
                      json::defaulted("blocked_extensions", &L::blocked_extensions),
                      json::defaulted("voice_types", &L::voice_types),
                      json::defaulted("max_pending_uploads", &L::max_pending_uploads),
                      json::defaulted("max_pending_bytes", &L::max_pending_bytes));
}

inline UploadLimits default_upload_limits() { return UploadLimits{}; }

// The data of "limits.updated": the upload limits lie flat beside the two chat
// limits in one object; each upload limit that is absent takes its default.
struct LimitsUpdate {
  std::optional<std::int64_t> edit_window_seconds;  // taken over only when above 0
  std::optional<std::int64_t> large_chat_threshold;  // read, not acted on
  UploadLimits upload;
  friend bool operator==(const LimitsUpdate&, const LimitsUpdate&) = default;
};
constexpr auto json_record(json::Tag<LimitsUpdate>) {
  return json::record("LimitsUpdate", json::optional("edit_window_seconds", &LimitsUpdate::edit_window_seconds),
                      json::optional("large_chat_threshold", &LimitsUpdate::large_chat_threshold),
                      json::flattened(&LimitsUpdate::upload));
}

}  // namespace murmelo::core
