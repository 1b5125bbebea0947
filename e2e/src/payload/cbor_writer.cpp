/*
 * Appends CBOR items to the caller's buffer, with one shared helper producing each integer or
 * length head. Map and array calls write only the head, so the caller must follow with exactly
 * that many entries or elements.
 */
#include "payload/cbor_writer.h"

#include <cbor.h>

#include <array>

namespace murmelo::e2e::payload {
namespace {

// libcbor's head encoders write the shortest form of their argument.
template <class F, class... A>
void put(Bytes& out, F encode, A... args) {
  // Nine bytes hold the longest head, an initial byte and a 64-bit argument. 500 encodes as 19 01
  // f4, so n is 3 and only those bytes are appended.
  std::array<unsigned char, 9> head{};
  const std::size_t n = encode(args..., head.data(), head.size());
  out.insert(out.end(), head.begin(), head.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

void CborWriter::uint(std::uint64_t v) { put(out_, cbor_encode_uint, v); }

void CborWriter::integer(std::int64_t v) {
  if (v >= 0) {
    put(out_, cbor_encode_uint, static_cast<std::uint64_t>(v));
  } else {
    // -1 - n == v, so n == -(v + 1), which never overflows.
    put(out_, cbor_encode_negint, static_cast<std::uint64_t>(-(v + 1)));
  }
}

void CborWriter::bytes(BytesView v) {
  put(out_, cbor_encode_bytestring_start, v.size());
  out_.insert(out_.end(), v.begin(), v.end());
}

void CborWriter::text(std::string_view v) {
  put(out_, cbor_encode_string_start, v.size());
  out_.insert(out_.end(), v.begin(), v.end());
}

void CborWriter::boolean(bool v) { out_.push_back(v ? 0xf5 : 0xf4); }

void CborWriter::map(std::size_t entries) { put(out_, cbor_encode_map_start, entries); }

void CborWriter::array(std::size_t elements) { put(out_, cbor_encode_array_start, elements); }

}  // namespace murmelo::e2e::payload
