#pragma once
// What sealing and opening a stream share: the wiped buffers the plaintext lies in,
// their ring, and the threads that work beside the caller's.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "file_crypto/encrypted_file.h"

namespace murmelo::core::file_crypto {

// A buffer for plaintext, filled only by read_into and wiped as far as it was ever
// filled, on every way out. It starts unfilled, and the pages of a small file's
// buffer past its end are never touched, neither zeroed first nor wiped. It starts on
// a page: the kernel copies a read into a buffer a few bytes past a page boundary at a
// fraction of its speed on some CPUs (a fifth, reading 256 KiB on AMD's Zen 3).
class WipedBuffer {
 public:
  explicit WipedBuffer(std::size_t n)
      : storage_(static_cast<std::uint8_t*>(::operator new[](n, kPageAlignment))), bytes_(storage_.get(), n) {}
  ~WipedBuffer() { wipe_filled(); }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;

  // Reads up to n bytes at `offset` (read_full); the part read.
  std::expected<std::span<std::uint8_t>, std::error_code> read_into(ByteSource& source, std::size_t offset,
                                                                    std::size_t n) {
    auto place = bytes_.subspan(offset, std::min(n, bytes_.size() - offset));
    auto got = read_full(source, place);
    if (!got) return std::unexpected(got.error());
    filled_ = std::max(filled_, offset + *got);
    return place.first(*got);
  }
  std::span<std::uint8_t> first(std::size_t n) const { return bytes_.first(n); }
  std::size_t size() const { return bytes_.size(); }
  void wipe_filled() {
    wipe(bytes_.first(filled_));
    filled_ = 0;
  }

 private:
  static constexpr std::align_val_t kPageAlignment{4096};
  struct Free {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, kPageAlignment); }
  };
  std::unique_ptr<std::uint8_t[], Free> storage_;
  std::span<std::uint8_t> bytes_;
  std::size_t filled_ = 0;
};

// The buffers of a stream's pieces, piece n in slot n % Slots: each is made on its
// first use and wiped when it is freed or the ring goes. Its owner declares it before
// the threads that use it, which then end first.
template <std::size_t Slots>
class PieceRing {
 public:
  explicit PieceRing(std::size_t piece_bytes) : piece_bytes_(piece_bytes) {}

  // The slot of piece n, made if it is not yet.
  WipedBuffer& slot(std::uint64_t n) {
    auto& s = slots_[n % Slots];
    if (!s) s.emplace(piece_bytes_);
    return *s;
  }
  // The slot of piece n, already made.
  WipedBuffer& made(std::uint64_t n) { return *slots_[n % Slots]; }
  void free(std::uint64_t n) { slots_[n % Slots].reset(); }

 private:
  std::size_t piece_bytes_;
  std::optional<WipedBuffer> slots_[Slots];
};

// Runs `work` on `thread`. What it throws (a source or sink out of memory, say) goes to
// `thrown`, for the call to throw it from the caller's thread as it would have done
// there, not ending the process. False when no thread can be had.
template <typename Work, typename Thrown>
bool start_thread(std::jthread& thread, Work work, Thrown thrown) {
  try {
    thread = std::jthread([work = std::move(work), thrown = std::move(thrown)]() mutable {
      try {
        work();
      } catch (...) {
        thrown(std::current_exception());
      }
    });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// A seal or an open of this much or more takes threads beside the caller's (a seal
// from a stream: one whose first piece is full).
inline constexpr std::size_t kThreadedFrom = 16 * kChunkBytes;

}  // namespace murmelo::core::file_crypto
