#pragma once
// What the file protocol serves from the core: an attachment's whole content for the
// web view (bounded by its type's inline ceiling), thumbnails, link-preview images and
// photos kept in media memory, and videos as streams of a file on disk.

#include <filesystem>
#include <string>
#include <variant>

#include "chat/files/download.h"

namespace murmelo::core {

struct WholeItem {
  std::string content_type;
  SharedBytes content;
};

struct VideoStream {
  std::string content_type;  // a canonical video type
  std::filesystem::path path;
  std::uint64_t total = 0;   // plaintext bytes
  std::optional<FileKey> key;  // a sealed copy's; none for a plain file; zeroed when it goes
  VideoStream() = default;
  VideoStream(std::string type, std::filesystem::path file, std::uint64_t size, std::optional<FileKey> k)
      : content_type(std::move(type)), path(std::move(file)), total(size), key(k) {}
  VideoStream(const VideoStream&) = default;
  VideoStream& operator=(const VideoStream&) = default;
  ~VideoStream();
};

// Bytes [start, start + length) of the stream (clipped to its end); of a sealed copy
// only the chunks the window covers are decrypted. Blocking.
Result<std::vector<std::uint8_t>> read_stream_window(const VideoStream& video, std::uint64_t start,
                                                     std::uint64_t length);

// The decrypted copy, file memory, or a download of v1/files/{id} into file memory.
Task<Result<WholeItem>> fetch_inline_file(FileParts files, Uuid attachment_id);

// kind 't' (v1/files/{id}/thumbnail), 'l' (v1/link-previews/{id}/image) or 'g'
// (v1/photos/{id}?size=256), kept in media memory.
Task<Result<WholeItem>> fetch_media_image(FileParts files, char kind, Uuid id);

// The decrypted copy of an encrypted video, or the complete file in the file cache.
Task<Result<VideoStream>> video_stream_source(FileParts files, Uuid attachment_id);

}  // namespace murmelo::core
