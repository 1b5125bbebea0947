/*
 * Writes and reads big-endian integers and length-prefixed blocks. The writer appends a block's
 * content first and inserts the prefix in end_vector(), when the length is known. Reads go through
 * need(), which checks for an earlier error and for the current limit; a failed read returns zero
 * or an empty view and does not advance. begin_vector() narrows that limit and end_vector()
 * restores it, so nested blocks must be closed innermost first.
 */
#include "mls/tls_codec.h"

#include <algorithm>
#include <stdexcept>

namespace murmelo::e2e::mls::tls {

std::string_view to_string(DecodeError e) {
  switch (e) {
    case DecodeError::EndOfStream: return "EndOfStream";
    case DecodeError::TrailingData: return "TrailingData";
    case DecodeError::InvalidVarint: return "InvalidVarint";
    case DecodeError::InvalidValue: return "InvalidValue";
    case DecodeError::TooLarge: return "TooLarge";
    case DecodeError::NonZeroPadding: return "NonZeroPadding";
  }
  return "InvalidValue";
}

Writer::~Writer() {
  if (!wipe_) return;
  // Writing through volatile keeps the compiler from dropping stores to memory that is about to be
  // freed. After take() the buffer is empty, and the bytes are the caller's to wipe.
  volatile std::uint8_t* p = out_.data();
  for (std::size_t i = 0; i < out_.size(); ++i) p[i] = 0;
}

void Writer::grow(std::size_t extra) {
  const std::size_t capacity = std::max({out_.capacity() * 2, out_.size() + extra, std::size_t{64}});
  if (!wipe_) {
    out_.reserve(capacity);
    return;
  }
  // reserve() would free the old block with its content intact, so a wiping writer copies by hand,
  // zeroes the old block and lets it go with `larger` after the swap.
  Bytes larger;
  larger.reserve(capacity);
  larger.assign(out_.begin(), out_.end());
  volatile std::uint8_t* p = out_.data();
  for (std::size_t i = 0; i < out_.size(); ++i) p[i] = 0;
  out_.swap(larger);
}

void Writer::varint(std::size_t n) {
  if (n < 0x40) {
    u8(static_cast<std::uint8_t>(n));
  } else if (n < 0x4000) {
    u16(static_cast<std::uint16_t>(0x4000 | n));
  } else if (n <= kMaxVarint) {
    u32(static_cast<std::uint32_t>(0x80000000u | n));
  } else {
    // No MLS value comes near 1 GiB; building one is a program fault.
    throw std::length_error("TLS vector longer than 2^30-1 bytes");
  }
}

// A content of 300 bytes (0x12c) gets the prefix 0x41 0x2c. The insertion shifts only bytes from
// mark on, so the marks of enclosing blocks stay correct.
void Writer::end_vector(std::size_t mark) {
  const std::size_t len = out_.size() - mark;
  if (len > kMaxVarint) throw std::length_error("TLS vector longer than 2^30-1 bytes");
  // The prefix in its shortest form, as varint() writes it.
  std::uint8_t prefix[4];
  std::size_t width = 1;
  if (len < 0x40) {
    prefix[0] = static_cast<std::uint8_t>(len);
  } else if (len < 0x4000) {
    width = 2;
    prefix[0] = static_cast<std::uint8_t>(0x40 | (len >> 8));
    prefix[1] = static_cast<std::uint8_t>(len);
  } else {
    width = 4;
    prefix[0] = static_cast<std::uint8_t>(0x80 | (len >> 24));
    prefix[1] = static_cast<std::uint8_t>(len >> 16);
    prefix[2] = static_cast<std::uint8_t>(len >> 8);
    prefix[3] = static_cast<std::uint8_t>(len);
  }
  // Growing here first keeps insert() from reallocating on its own, which would skip the wiping.
  room(width);
  out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(mark), prefix, prefix + width);
}

bool Reader::need(std::size_t n) {
  if (error_) return false;
  // Compared by subtraction because pos_ + n could overflow for a huge n.
  if (limit_ - pos_ < n) {
    fail(DecodeError::EndOfStream);
    return false;
  }
  return true;
}

std::uint8_t Reader::u8() {
  if (!need(1)) return 0;
  return data_[pos_++];
}

std::uint16_t Reader::u16() {
  if (!need(2)) return 0;
  std::uint16_t v = static_cast<std::uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
  pos_ += 2;
  return v;
}

std::uint32_t Reader::u32() {
  if (!need(4)) return 0;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | data_[pos_++];
  return v;
}

std::uint64_t Reader::u64() {
  if (!need(8)) return 0;
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | data_[pos_++];
  return v;
}

// The view points into the input and is valid only as long as that data.
BytesView Reader::raw(std::size_t n) {
  if (!need(n)) return {};
  auto b = data_.subspan(pos_, n);
  pos_ += n;
  return b;
}

// The top two bits give the width: 0x41 0x2c has prefix 1, so two bytes and the value 300. 0x40
// 0x3f is refused, as 63 fits in one byte. pos_ moves only after all checks.
std::size_t Reader::varint() {
  if (!need(1)) return 0;
  const std::uint8_t first = data_[pos_];
  const unsigned prefix = first >> 6;
  if (prefix == 3) {
    fail(DecodeError::InvalidVarint);
    return 0;
  }
  const std::size_t width = std::size_t{1} << prefix;
  if (!need(width)) return 0;
  std::size_t v = first & 0x3f;
  for (std::size_t i = 1; i < width; ++i) v = (v << 8) | data_[pos_ + i];
  // The shortest form is required (RFC 9420 section 2.1.2).
  if ((width == 2 && v < 0x40) || (width == 4 && v < 0x4000)) {
    fail(DecodeError::InvalidVarint);
    return 0;
  }
  pos_ += width;
  return v;
}

Bytes Reader::opaque() {
  auto n = varint();
  auto b = raw(n);
  return Bytes(b.begin(), b.end());
}

std::size_t Reader::begin_vector(std::size_t n) {
  const std::size_t saved = limit_;
  // When n runs past the current limit, the limit stays as it was and the error is set, so the
  // matching end_vector() is still harmless.
  if (need(n)) limit_ = pos_ + n;
  return saved;
}

void Reader::end_vector(std::size_t saved_limit) {
  if (ok() && pos_ != limit_) fail(DecodeError::TrailingData);
  limit_ = saved_limit;
}

void Reader::finish() {
  if (ok() && pos_ != limit_) fail(DecodeError::TrailingData);
}

}  // namespace murmelo::e2e::mls::tls
