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

// What tells a picked file apart from another put in its place or rewritten since: a
// file of the same size with other bytes has another modification time or inode.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  std::uint64_t size = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct OutgoingFile {
  UploadMeta meta;
  StagedSource source;
  // A picked file's as it was picked; none for bytes in memory.
  std::optional<FileStamp> stamp;
};

struct UploadSlot {
  OutgoingFile file;
  std::optional<UploadTarget> target;  // set once created; cleared when the service lost it
  bool done = false;                   // every byte is on the service
};

}  // namespace murmelo::core
