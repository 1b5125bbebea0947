// The value types of payload fields: ids kept apart by kind, the file key as a
// secret, and peer-given file names as untrusted text.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "crypto/secret.h"
#include "ids/id.h"

namespace murmelo::e2e::payload {

using ids::Id;
using MessageId = Id<struct MessageIdKind>;
using UserId = Id<struct UserIdKind>;
using UploadId = Id<struct UploadIdKind>;

// A SHA-256 digest.
struct Digest {
  std::array<std::uint8_t, 32> bytes{};
  friend bool operator==(const Digest&, const Digest&) = default;
};

// A file's 32-byte encryption key: move-only, zeroed when dropped.
class FileKey {
 public:
  FileKey() = default;
  explicit FileKey(std::span<const std::uint8_t, 32> key) { std::copy(key.begin(), key.end(), bytes_.begin()); }
  FileKey(const FileKey&) = delete;
  FileKey& operator=(const FileKey&) = delete;
  FileKey(FileKey&& o) noexcept : bytes_(o.bytes_) { crypto::secure_zero(o.bytes_); }
  FileKey& operator=(FileKey&& o) noexcept {
    if (this != &o) {
      bytes_ = o.bytes_;
      crypto::secure_zero(o.bytes_);
    }
    return *this;
  }
  ~FileKey() { crypto::secure_zero(bytes_); }

  [[nodiscard]] FileKey clone() const { return FileKey(std::span<const std::uint8_t, 32>(bytes_)); }
  [[nodiscard]] std::span<const std::uint8_t, 32> view() const { return bytes_; }
  friend bool operator==(const FileKey& a, const FileKey& b) { return crypto::constant_time_equal(a.bytes_, b.bytes_); }

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

// A file name as the sender wrote it. It is shown, never used as a path: it
// does not convert to a string or a path by itself.
class UntrustedName {
 public:
  UntrustedName() = default;
  explicit UntrustedName(std::string text) : text_(std::move(text)) {}
  // The text for display and for the wire.
  [[nodiscard]] const std::string& display_text() const { return text_; }
  friend bool operator==(const UntrustedName&, const UntrustedName&) = default;

 private:
  std::string text_;
};

// An optional value owned through a pointer, for a record that holds itself.
// Compares by value.
template <class T>
class OptionalBox {
 public:
  OptionalBox() = default;
  explicit OptionalBox(T v) : p_(std::make_unique<T>(std::move(v))) {}
  [[nodiscard]] bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* operator->() const { return p_.get(); }
  T* operator->() { return p_.get(); }
  void reset() { p_.reset(); }
  friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace murmelo::e2e::payload
