// Fuzz target over MLSMessage decoding: any input either fails with a decoder
// error or decodes to a message that re-encodes to exactly the input.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise
// replay_main.cpp runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mls/mls_message.h"
#include "mls/node.h"

using namespace murmelo::e2e::mls;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BytesView in(data, size);
  if (auto m = decode_mls_message(in)) {
    // Strict decoding admits one encoding per value.
    if (encode_mls_message(*m) != Bytes(in.begin(), in.end())) std::abort();
  }
  // The ratchet tree extension is read from the same untrusted peers.
  if (auto t = tls::decode<RatchetTreeNodes>(in)) {
    if (tls::encode(*t) != Bytes(in.begin(), in.end())) std::abort();
  }
  return 0;
}
