#pragma once
// The files the service serves for download (GET v1/attachments/{id}, GET v1/files/{id}),
// seeded by tests, with the faults a download can meet.

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

namespace vy::testing::fake {

struct Attachment;
struct World;

struct StoredDownload {
  boost::json::object record;   // the attachment as GET v1/attachments/{id} answers it
  std::string conversation_id;  // members of this chat may fetch it
  std::string bytes;            // what GET v1/files/{id} serves
  // The next `cut_times` answers announce the whole length, send `cut_after` bytes and close.
  std::size_t cut_after = 0;
  int cut_times = 0;
  int served = 0;  // complete or partial answers of v1/files/{id}
};

struct DownloadsWorld {
  std::map<std::string, StoredDownload> files;  // by attachment id
};

// Puts a downloadable file into the service as an upload would have left it.
void seed_download(World& w, const Attachment& attachment, const std::string& conversation_id, std::string bytes);

}  // namespace vy::testing::fake
