#pragma once
// What the file protocol serves from the core: an attachment's whole content for the
// web view (bounded by its type's inline ceiling), thumbnails, link-preview images and
// photos kept in media memory, and videos as streams of a file on disk.

#include <filesystem>
#include <string>
#include <variant>

#include "downloads/download.h"

namespace murmelo::core {

struct WholeItem {
  std::string content_type;
  SharedBytes content;
};

struct VideoStream {
  std::string content_type;  // a canonical video type
  std::filesystem::path path;
  std::uint64_t total = 0;
};

// The decrypted copy, file memory, or a download of v1/files/{id} into file memory.
Task<Result<WholeItem>> fetch_inline_file(FileParts files, Uuid attachment_id);

// kind 't' (v1/files/{id}/thumbnail), 'l' (v1/link-previews/{id}/image) or 'g'
// (v1/photos/{id}?size=256), kept in media memory.
Task<Result<WholeItem>> fetch_media_image(FileParts files, char kind, Uuid id);

// The decrypted copy of an encrypted video, or the complete file in the file cache.
Task<Result<VideoStream>> video_stream_source(FileParts files, Uuid attachment_id);

}  // namespace murmelo::core
