/*
 * Manages the memory behind stored file keys and thumbnails, and reads and writes the content
 * record that nests them. Key bytes are zeroed before they are replaced or destroyed. A thumbnail
 * owns its StoredFile through a pointer, so copying and comparing go to the file behind it.
 */
#include "model/stored_content.h"

#include <string.h>

namespace murmelo::core {

namespace {
void wipe(std::vector<std::uint8_t>& bytes) {
  // A plain memset ahead of a release may be optimised away; explicit_bzero is not.
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}
}  // namespace

FileKeyBytes& FileKeyBytes::operator=(const FileKeyBytes& other) {
  // Without this test, assigning a key to itself would zero it first and then copy the zeros.
  if (this != &other) {
    wipe(bytes);
    bytes = other.bytes;
  }
  return *this;
}

FileKeyBytes& FileKeyBytes::operator=(FileKeyBytes&& other) noexcept {
  if (this != &other) {
    // The vector's move would otherwise release the old buffer with the key still in it.
    wipe(bytes);
    bytes = std::move(other.bytes);
  }
  return *this;
}

FileKeyBytes::~FileKeyBytes() { wipe(bytes); }

StoredThumb::StoredThumb() : file_(std::make_unique<StoredFile>()) {}

StoredThumb::StoredThumb(StoredFile file) : file_(std::make_unique<StoredFile>(std::move(file))) {}

StoredThumb::StoredThumb(const StoredThumb& other)
    : file_(other.file_ ? std::make_unique<StoredFile>(*other.file_) : nullptr) {}

StoredThumb& StoredThumb::operator=(const StoredThumb& other) {
  if (this != &other) file_ = other.file_ ? std::make_unique<StoredFile>(*other.file_) : nullptr;
  return *this;
}

StoredThumb::~StoredThumb() = default;

bool operator==(const StoredThumb& a, const StoredThumb& b) {
  // With either pointer null, the two are equal only if both are null; past this line both can be
  // dereferenced.
  if (!a.file_ || !b.file_) return a.file_ == b.file_;
  return *a.file_ == *b.file_;
}

json::Result<Content> read_content_json(std::string_view text) {
  return json::read_text<Content>(text, json::Rules::stored);
}

std::string write_content_json(const Content& content) { return json::write_text(content); }

}  // namespace murmelo::core
