#pragma once
// What a stored file entry holds beside plain values: its content key, zeroed when
// released, and its thumbnail, itself a file entry (model/stored_content.h).

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"

namespace murmelo::core {

// A file's content key: zeroed when released.
struct FileKeyBytes {
  std::vector<std::uint8_t> bytes;
  FileKeyBytes() = default;
  explicit FileKeyBytes(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
  FileKeyBytes(const FileKeyBytes&) = default;
  FileKeyBytes(FileKeyBytes&&) noexcept = default;
  FileKeyBytes& operator=(const FileKeyBytes& other);
  FileKeyBytes& operator=(FileKeyBytes&& other) noexcept;
  ~FileKeyBytes();
  friend bool operator==(const FileKeyBytes&, const FileKeyBytes&) = default;
};

struct StoredFile;

// The thumbnail of a file entry, itself a file entry; owned, copied deeply.
class StoredThumb {
 public:
  StoredThumb();
  explicit StoredThumb(StoredFile file);
  StoredThumb(const StoredThumb& other);
  StoredThumb(StoredThumb&&) noexcept = default;
  StoredThumb& operator=(const StoredThumb& other);
  StoredThumb& operator=(StoredThumb&&) noexcept = default;
  ~StoredThumb();
  const StoredFile& file() const { return *file_; }
  StoredFile& file() { return *file_; }
  friend bool operator==(const StoredThumb& a, const StoredThumb& b);

 private:
  std::unique_ptr<StoredFile> file_;
};

}  // namespace murmelo::core

namespace murmelo::json {

template <>
struct Codec<core::FileKeyBytes> {
  static constexpr std::string_view expected = Codec<Base64Bytes>::expected;
  template <class Src>
  static Result<void> read(Src& src, core::FileKeyBytes& out) {
    Base64Bytes b;
    if (auto r = Codec<Base64Bytes>::read(src, b); !r) return r;
    out = core::FileKeyBytes(std::move(b.bytes));
    return {};
  }
  static void write(Writer& w, const core::FileKeyBytes& v) { w.string(base64_encode(v.bytes)); }
};

}  // namespace murmelo::json
