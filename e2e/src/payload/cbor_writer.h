// The canonical CBOR writer of payloads: definite lengths, shortest heads, no
// tags, floats or nulls. It appends straight to one growable buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace murmelo::e2e::payload {

using Bytes = std::vector<std::uint8_t>;
using BytesView = std::span<const std::uint8_t>;

class CborWriter {
 public:
  explicit CborWriter(Bytes& out) : out_(out) {}

  void uint(std::uint64_t v);
  // Major type 0 for v >= 0, major type 1 (-1 - n) below.
  void integer(std::int64_t v);
  void bytes(BytesView v);
  void text(std::string_view v);
  void boolean(bool v);
  void map(std::size_t entries);
  void array(std::size_t elements);

 private:
  Bytes& out_;
};

}  // namespace murmelo::e2e::payload
