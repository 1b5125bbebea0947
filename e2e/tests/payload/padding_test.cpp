// Padding to the ten buckets on sending, and the strict opening's first checks.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "payload/padding.h"

namespace murmelo::e2e::payload::test {
namespace {

// A files payload whose encoding is exactly `length` bytes (a waveform fills it).
Payload files_payload_of_length(std::size_t length) {
  // Lengthens the waveform by one byte a round until the encoding fits exactly. Starting 300 below
  // the target saves rounds, but presumes that the rest of the payload takes no more than 300
  // bytes. If it took more, or if a step jumped over the wanted length, the size would pass the
  // target, and the test fails there instead of looping on.
  for (std::size_t guess = length > 300 ? length - 300 : 0;; ++guess) {
    Body::Files b = files_of(1);
    b.files[0].waveform = Bytes(guess, 7);
    Payload p = payload_of(std::move(b));
    const std::size_t got = encode_body(p).size();
    if (got == length) return p;
    if (got > length) {
      ADD_FAILURE() << "no payload of " << length << " bytes";
      return p;
    }
  }
}

TEST(PayloadPadding, TheTextExampleFillsTheFirstBucket) {
  auto out = pad_payload(payload_of(Body::Text{"hi", {}, {}}, -1));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 256u);
  // The encoding takes bytes 0 to 45, the marker is byte 46, and the remaining 256 - 47 = 209
  // bytes are zero.
  EXPECT_EQ((*out)[46], 0x80);
  EXPECT_EQ(std::count(out->begin() + 47, out->end(), 0), 209);
}

TEST(PayloadPadding, EncodingsGoToTheSmallestBucketThatHoldsTheMarker) {
  // The marker needs a byte of its own, so a bucket of n bytes holds an encoding of at most n - 1:
  // 255 + 1 fills 256, while 256 + 1 needs 512. Above 32768 the sizes stop doubling and grow by
  // 16384.
  const struct {
    std::size_t encoding;
    std::size_t bucket;
  } cases[] = {{255, 256}, {256, 512}, {511, 512}, {512, 1024}, {16383, 16384}, {16384, 32768},
               {32767, 32768}, {32768, 49152}, {49151, 49152}, {49152, 65536}, {65535, 65536}};
  for (const auto& c : cases) {
    const Payload p = files_payload_of_length(c.encoding);
    auto out = pad_payload(p);
    ASSERT_TRUE(out) << c.encoding << ": " << out.error().message();
    EXPECT_EQ(out->size(), c.bucket) << c.encoding;
    EXPECT_EQ((*out)[c.encoding], 0x80) << c.encoding;
    auto opened = decode_payload(*out);
    ASSERT_TRUE(opened) << c.encoding << ": " << opened.error().message();
    EXPECT_EQ(*opened, p);
  }
  // With its marker this would need 65537 bytes, one more than the largest bucket.
  EXPECT_EQ(detail_of(pad_payload(files_payload_of_length(65536))),
            "too large");
}

TEST(PayloadPadding, LinkPreviewsNeverGoBelow32768ButOpenFromAnyBucket) {
  const Payload p = payload_of(preview());
  auto out = pad_payload(p);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 32768u);
  // The floor is a rule for sending; opening returns an equal payload without asking for it.
  auto small = decode_payload(padded(encode_body(p)));
  ASSERT_TRUE(small) << small.error().message();
  EXPECT_EQ(*small, p);
}

TEST(PayloadPadding, ASenderRefusesAnInvalidPayloadBeforeEncoding) {
  EXPECT_EQ(detail_of(pad_payload(payload_of(Body::Text{" \n", {}, {}}))),
            "text empty or too long");
}

TEST(PayloadOpening, SizeAndPaddingAreCheckedFirst) {
  const Bytes valid = encode_body(payload_of(Body::Delete{kTarget}));
  // Copies no more than marker_at bytes of the encoding, so a marker at 0 leaves none of it. A
  // marker_at equal to total writes no marker at all.
  const auto with = [&](std::size_t total, std::size_t marker_at, std::uint8_t marker) {
    Bytes b(total, 0);
    std::copy(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(std::min(valid.size(), marker_at)), b.begin());
    if (marker_at < total) b[marker_at] = marker;
    return b;
  };
  const struct {
    const char* name;
    Bytes bytes;
    std::string detail;
  } cases[] = {
      {"Empty", {}, "not padded to a bucket"},
      {"Length255", with(255, valid.size(), 0x80), "not padded to a bucket"},
      {"Length257", with(257, valid.size(), 0x80), "not padded to a bucket"},
      {"Length24576", with(24576, valid.size(), 0x80), "not padded to a bucket"},
      {"Length65537", with(65537, valid.size(), 0x80), "not padded to a bucket"},
      {"Length131072", with(131072, valid.size(), 0x80), "not padded to a bucket"},
      {"AllZeros", Bytes(256, 0), "all zeros"},
      {"MarkerNot0x80", with(256, valid.size(), 0x01), "bad padding"},
      {"EncodingEndsWithoutMarker", with(256, 256, 0x80), "bad padding"},
      {"OnlyTheMarker", with(256, 0, 0x80), "unexpected end of data"},
      {"Bucket49152", with(49152, valid.size(), 0x80), "ok"},
      {"Bucket65536", with(65536, valid.size(), 0x80), "ok"},
      {"MarkerLast", with(256, 255, 0x80), "not in canonical form"},  // zeros before the marker are items
  };
  // The size is judged before the content: the wrong lengths carry a correct encoding and marker
  // and still fail. A bucket larger than needed is accepted, as the two large "ok" rows show. With
  // only the marker the padding passes, and it is the decoder that finds no data.
  for (const auto& c : cases) EXPECT_EQ(detail_of(decode_payload(c.bytes)), c.detail) << c.name;
}

TEST(PayloadOpening, ValidationRunsAfterTheCanonicalCheck) {
  std::string long_text(8001, 'a');
  const Payload p = payload_of(Body::Text{long_text, {}, {}});
  EXPECT_EQ(detail_of(decode_payload(padded(encode_body(p)))), "text empty or too long");
  Payload v2 = payload_of(Body::Delete{kTarget});
  // encode_body does not validate, which is what lets these tests build well-formed bytes of a
  // payload that must be refused.
  v2.v = 2;
  EXPECT_EQ(detail_of(decode_payload(padded(encode_body(v2)))), "unknown version");
  const auto error = decode_payload(padded(encode_body(v2))).error();
  EXPECT_EQ(error.message(), "malformed payload: unknown version");
}

}  // namespace
}  // namespace murmelo::e2e::payload::test
