#pragma once
// The staging store: files the user picked, dropped, pasted or recorded, kept under
// random tokens until a send takes them, the user removes them or an hour has passed
// (swept when the next file is staged); at most 50 at once. Also where saved
// attachments were written, for revealing them later.

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "file_crypto/staged_source.h"
#include "json/uuid.h"
#include "realtime/upload_limits.h"

namespace vy::desktop {

struct StagedFile {
  std::string name;
  murmelo::core::StagedSource source;
  std::chrono::steady_clock::time_point staged_at;
  std::uint64_t size = 0;
  // A voice note still as the microphone's samples (mono, big-endian 16-bit at this
  // rate): the send encodes it, off the thread that staged it.
  std::optional<int> pcm_rate;
};

struct StagedFileInfo {
  murmelo::json::Uuid token;
  std::string name;
  std::uint64_t size = 0;
  std::string content_type;
  bool preview = false;
};

class StagingStore {
 public:
  static constexpr std::size_t kMaxStaged = 50;
  static constexpr std::chrono::seconds kMaxAge{3600};

  // "file.too_many_staged" when 50 fresh entries are held.
  murmelo::core::Result<StagedFileInfo> stage(std::string name, murmelo::core::StagedSource source, std::uint64_t size,
                                              std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now(),
                                              std::optional<int> pcm_rate = std::nullopt);
  std::optional<StagedFile> take(const murmelo::json::Uuid& token);
  std::optional<StagedFile> peek(const murmelo::json::Uuid& token) const;
  // Puts a taken entry back under its token (a send that failed before it was pending).
  void put_back(const murmelo::json::Uuid& token, StagedFile file);

  void remember_saved(const murmelo::json::Uuid& attachment_id, std::filesystem::path path);
  std::optional<std::filesystem::path> saved_path(const murmelo::json::Uuid& attachment_id) const;

 private:
  mutable std::mutex files_mutex_;
  std::map<murmelo::json::Uuid, StagedFile> files_;
  mutable std::mutex saved_mutex_;
  std::map<murmelo::json::Uuid, std::filesystem::path> saved_;
};

// Local files picked or dropped: staged when they pass the upload checks, refused
// with the check's code, or skipped (unreadable, a folder, a link, a full store).
struct RefusedFile {
  std::string name;
  std::string code;
  std::uint64_t size = 0;
};
struct StagingOutcome {
  std::vector<StagedFileInfo> items;
  std::vector<RefusedFile> refused;
  std::uint64_t skipped = 0;
};
StagingOutcome stage_paths(const std::vector<std::filesystem::path>& paths, const murmelo::core::UploadLimits& limits,
                           StagingStore& staging);
// {"items":[...],"skipped":n,"refused":[{name,size,code}...]}.
std::string staging_outcome_json(const StagingOutcome& outcome);

// {token, name, size, content_type, preview}, in this order.
std::string staged_file_json(const StagedFileInfo& info);

// "%xx" escapes decoded; invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view text);

}  // namespace vy::desktop
