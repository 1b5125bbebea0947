// SecretBytes: a move-only byte buffer for keys, seeds and shared secrets. Its whole
// allocation is overwritten with zeros whenever it is released (destruction,
// assignment, growth, clear). It never converts to plain bytes by itself: read it
// through view(); make a public copy only with an explicit Bytes(v.begin(), v.end()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/bytes.h"

namespace murmelo::e2e::crypto {

class SecretBytes {
 public:
  SecretBytes() = default;
  // n zero bytes.
  explicit SecretBytes(std::size_t n);
  static SecretBytes copy_of(BytesView v);

  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& o) noexcept;
  SecretBytes& operator=(SecretBytes&& o) noexcept;
  ~SecretBytes();

  [[nodiscard]] SecretBytes clone() const { return copy_of(view()); }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] const std::uint8_t* data() const { return data_; }
  [[nodiscard]] std::uint8_t* data() { return data_; }
  [[nodiscard]] BytesView view() const { return {data_, size_}; }
  [[nodiscard]] std::span<std::uint8_t> span() { return {data_, size_}; }
  // A sub-range view; out-of-range parts are cut off.
  [[nodiscard]] BytesView view(std::size_t offset, std::size_t count) const;

  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }

  void append(BytesView v);
  // Grows with zeros or shrinks (the cut-off bytes are zeroed).
  void resize(std::size_t n);
  // Zeroes and frees everything.
  void clear();

  // Constant-time in the contents (not in the lengths).
  friend bool operator==(const SecretBytes& a, const SecretBytes& b);

 private:
  void reserve(std::size_t cap);
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Compares two byte strings in time that depends only on their lengths.
[[nodiscard]] bool constant_time_equal(BytesView a, BytesView b);

// Overwrites a range with zeros in a way the compiler cannot drop.
void secure_zero(std::span<std::uint8_t> s);

}  // namespace murmelo::e2e::crypto
