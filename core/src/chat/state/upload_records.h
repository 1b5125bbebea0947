#pragma once
// The records that carry a file from the staging tray to the service: what is told
// about a file when its upload is created, where the created upload lives, a file
// ready for upload and one upload slot of a pending file send.

#include <cstdint>
#include <optional>
#include <string>

#include "file_crypto/staged_source.h"
#include "json/uuid.h"

namespace murmelo::core {

struct UploadMeta {
  std::string name;
  std::string content_type;
  std::optional<std::int32_t> duration_ms;
  std::uint64_t size = 0;  // of what is uploaded (an encrypted upload: the sealed file)
  bool voice = false;
  bool encrypted = false;
};

// A created upload: its checked absolute address and the attachment id it becomes.
struct UploadTarget {
  std::string url;
  json::Uuid attachment_id;
  friend bool operator==(const UploadTarget&, const UploadTarget&) = default;
};

struct OutgoingFile {
  UploadMeta meta;
  StagedSource source;
};

struct UploadSlot {
  OutgoingFile file;
  std::optional<UploadTarget> target;  // set once created; cleared when the service lost it
  bool done = false;                   // every byte is on the service
};

}  // namespace murmelo::core
