// Fuzz target over the encrypted attachment format a peer sends: a plaintext from the
// input is sealed, then the sealed stream is cut, extended, changed or has records
// swapped as the input says, and read back. Only the untouched stream opens; whatever
// opens is the plaintext itself, and nothing is ever written beyond the size the
// message declares.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "file_crypto/encrypted_file.h"

namespace fc = murmelo::core::file_crypto;

namespace {

class VectorSink final : public fc::ByteSink {
 public:
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::expected<void, std::error_code> flush() override { return {}; }
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Byte 0: what to do to the stream; bytes 1-2: where; byte 3: how many times the
  // rest is repeated (so that a short input still makes several 64 KiB chunks).
  const std::uint8_t op = data[0] % 6;
  const std::size_t where = static_cast<std::size_t>(data[1]) << 8 | data[2];
  std::vector<std::uint8_t> plain;
  for (unsigned i = 0; i <= data[3] % 4; ++i) plain.insert(plain.end(), data + 4, data + size);
  if (data[3] & 0x80) plain.resize(plain.size() + fc::kChunkBytes * ((data[3] >> 4) & 3), 0x5a);

  const fc::FileKey key{1, 2, 3};
  const fc::NoncePrefix prefix{9, 8, 7};
  fc::MemorySource plain_source(plain);
  VectorSink sealed;
  auto made = fc::seal_stream(plain_source, sealed, key, prefix);
  if (!made) std::abort();
  if (sealed.bytes_.size() != fc::encrypted_size_for(plain.size())) std::abort();

  std::vector<std::uint8_t> stream = sealed.bytes_;
  const std::size_t at = stream.empty() ? 0 : where * 257 % stream.size();
  switch (op) {
    case 0: break;  // untouched
    case 1: stream.resize(at); break;  // cut short
    case 2: stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(at), data + 1, data + 3); break;
    case 3: stream[at] ^= static_cast<std::uint8_t>(data[2] | 1); break;  // one bit or more changed
    case 4:  // two records swapped
      if (stream.size() >= fc::kHeaderBytes + 2 * fc::kRecordBytes)
        std::swap_ranges(stream.begin() + fc::kHeaderBytes, stream.begin() + fc::kHeaderBytes + fc::kRecordBytes,
                         stream.begin() + fc::kHeaderBytes + fc::kRecordBytes);
      else
        stream.push_back(0);
      break;
    case 5: stream.insert(stream.end(), data + 4, data + size); stream.push_back(0); break;  // extended
  }
  const bool touched = stream != sealed.bytes_;

  fc::MemorySource in(stream);
  VectorSink out;
  auto opened = fc::decrypt_stream(in, out, key, made->size, made->sha256);
  if (out.bytes_.size() > made->size) std::abort();
  if (opened.has_value() == touched) std::abort();
  if (opened && out.bytes_ != plain) std::abort();
  // The same stream read as if the message declared one byte less never opens.
  if (made->size > 0) {
    fc::MemorySource again(sealed.bytes_);
    VectorSink short_out;
    if (fc::decrypt_stream(again, short_out, key, made->size - 1, made->sha256)) std::abort();
    if (short_out.bytes_.size() > made->size - 1) std::abort();
  }
  return 0;
}
