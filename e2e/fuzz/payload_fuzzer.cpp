// Fuzz target over payload opening: any input either fails with a malformed
// payload or opens to a payload that pads back to exactly the input. The
// input's first byte picks whether it is opened as given or padded to a bucket
// first, so the fuzzer reaches the CBOR reader without finding the padding.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "payload/padding.h"

using namespace murmelo::e2e;
using namespace murmelo::e2e::payload;

namespace {

void open_and_check(BytesView in) {
  auto opened = decode_payload(in);
  if (!opened) {
    if (!opened.error().is<E2eError::Malformed>()) std::abort();
    return;
  }
  // One accepted byte form per payload: the writer's encoding, the marker and
  // zeros (any bucket may carry it).
  Bytes again = encode_body(*opened);
  again.push_back(kPaddingMarker);
  if (again.size() > in.size()) std::abort();
  again.resize(in.size(), 0);
  if (!std::equal(again.begin(), again.end(), in.begin(), in.end())) std::abort();
  // What opens also passes the sender's checks and fits its own bucket.
  // (A link preview is padded to at least 32768 bytes, yet opens from any bucket.)
  auto padded = pad_payload(*opened);
  if (!padded) std::abort();
  if (!std::holds_alternative<Body::LinkPreview>(opened->b.value) &&
      (padded->size() > in.size() || !std::equal(padded->begin(), padded->end(), again.begin())))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    open_and_check({});
    return 0;
  }
  const BytesView rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    open_and_check(rest);
  } else if (auto bucket = bucket_for(rest.size() + 1)) {
    Bytes padded(rest.begin(), rest.end());
    padded.push_back(kPaddingMarker);
    padded.resize(*bucket, 0);
    open_and_check(padded);
  }
  return 0;
}
