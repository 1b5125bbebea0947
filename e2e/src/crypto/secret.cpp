/*
 * Manages one heap allocation per SecretBytes through a pointer, a size and a capacity. Growth
 * goes through reserve, and each path that gives memory up goes through release, which wipes
 * before freeing. Bytes between size_ and capacity_ stay zero, which the constructor and resize
 * rely on.
 */
#include "crypto/secret.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace murmelo::e2e::crypto {

namespace {
// Takes the capacity, not the size, so the whole allocation is wiped; the wipe has to come before
// delete[].
void release(std::uint8_t* p, std::size_t cap) {
  if (p == nullptr) return;
  OPENSSL_cleanse(p, cap);
  delete[] p;
}
}  // namespace

// Setting size_ is enough, since reserve zero-fills. With n = 0 nothing is allocated and data_
// stays null.
SecretBytes::SecretBytes(std::size_t n) {
  reserve(n);
  size_ = n;
}

SecretBytes SecretBytes::copy_of(BytesView v) {
  SecretBytes s;
  s.append(v);
  return s;
}

SecretBytes::SecretBytes(SecretBytes&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      capacity_(std::exchange(o.capacity_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& o) noexcept {
  // Without this test a self-move would free the buffer and then store the dangling pointer back
  // into data_.
  if (this != &o) {
    release(data_, capacity_);
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
  }
  return *this;
}

SecretBytes::~SecretBytes() { release(data_, capacity_); }

BytesView SecretBytes::view(std::size_t offset, std::size_t count) const {
  // A view of 10 bytes at offset 30 of a 32-byte buffer gives 2 bytes; offset 32 or more gives an
  // empty view.
  if (offset >= size_) return {};
  return {data_ + offset, std::min(count, size_ - offset)};
}

void SecretBytes::reserve(std::size_t cap) {
  if (cap <= capacity_) return;
  // Allocated before the old buffer is released, so a throwing new leaves the object as it was.
  auto* fresh = new std::uint8_t[cap]();
  if (size_ > 0) std::memcpy(fresh, data_, size_);
  release(data_, capacity_);
  data_ = fresh;
  capacity_ = cap;
}

void SecretBytes::append(BytesView v) {
  if (v.empty()) return;
  if (size_ + v.size() > capacity_) {
    // v may be a view of this buffer, which growing frees: keep it by offset.
    const bool inside = data_ != nullptr && v.data() >= data_ && v.data() < data_ + size_;
    const std::size_t offset = inside ? static_cast<std::size_t>(v.data() - data_) : 0;
    // At least doubles, so repeated small appends rarely reallocate: at 32 of 32 bytes, adding 1
    // gives capacity 64, adding 100 gives 132.
    reserve(std::max(size_ + v.size(), capacity_ * 2));
    if (inside) v = BytesView(data_ + offset, v.size());
  }
  std::memmove(data_ + size_, v.data(), v.size());
  size_ += v.size();
}

void SecretBytes::resize(std::size_t n) {
  if (n > capacity_) reserve(n);
  if (n < size_) OPENSSL_cleanse(data_ + n, size_ - n);
  // Bytes between the old and the new size are zero: reserve zero-fills, and
  // shrinking zeroes what it drops.
  size_ = n;
}

// Unlike resize(0), this gives up the capacity as well.
void SecretBytes::clear() {
  release(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

bool operator==(const SecretBytes& a, const SecretBytes& b) { return constant_time_equal(a.view(), b.view()); }

bool constant_time_equal(BytesView a, BytesView b) {
  if (a.size() != b.size()) return false;
  // Two empty inputs are equal; returning here keeps their possibly null pointers away from
  // CRYPTO_memcmp.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void secure_zero(std::span<std::uint8_t> s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

}  // namespace murmelo::e2e::crypto
