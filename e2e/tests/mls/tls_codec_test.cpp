#include <gtest/gtest.h>

#include "mls/framing.h"
#include "mls/node.h"
#include "mls/tls_codec.h"
#include "mls/vectors.h"

namespace murmelo::e2e::mls {
namespace {

using testing::hex;

TEST(Deserialization, VectorLengthHeaders) {
  MLS_LOAD_VECTORS(all, "deserialization.json");
  ASSERT_FALSE(all.empty());
  for (const auto& v : all) {
    const auto& c = v.as_object();
    const Bytes header = testing::hex_field(c, "vlbytes_header");
    const auto length = c.at("length").to_number<std::size_t>();
    tls::Reader r(header);
    EXPECT_EQ(r.varint(), length) << c;
    r.finish();
    EXPECT_TRUE(r.ok()) << c;
    tls::Writer w;
    w.varint(length);
    EXPECT_EQ(w.bytes(), header) << c;
    // A block written first and prefixed at its end gets the same header, after
    // what came before it, in both kinds of writer.
    if (length > (std::size_t{1} << 17)) continue;
    Bytes expected{0xaa};
    expected.insert(expected.end(), header.begin(), header.end());
    expected.resize(expected.size() + length, 0);
    tls::Writer plain;
    tls::Writer wiping{tls::Writer::Wiping{}};
    for (tls::Writer* b : {&plain, &wiping}) {
      b->u8(0xaa);
      const auto mark = b->begin_vector();
      b->zeros(length);
      b->end_vector(mark);
      EXPECT_EQ(b->bytes(), expected) << c;
    }
  }
}

TEST(TlsCodec, VarintMustBeMinimalAndKnown) {
  struct Case {
    const char* hex;
    tls::DecodeError error;
  } cases[] = {
      {"4000", tls::DecodeError::InvalidVarint},      // 0 in two bytes
      {"403f", tls::DecodeError::InvalidVarint},      // 63 in two bytes
      {"80003fff", tls::DecodeError::InvalidVarint},  // 16383 in four bytes
      {"c0", tls::DecodeError::InvalidVarint},        // reserved 8-byte form
      {"40", tls::DecodeError::EndOfStream},
      {"80ffff", tls::DecodeError::EndOfStream},
  };
  for (const auto& k : cases) {
    auto b = hex(k.hex);
    tls::Reader r(b);
    (void)r.varint();
    ASSERT_EQ(r.error(), k.error) << k.hex;
  }
}

TEST(TlsCodec, VectorsStayInsideTheirLength) {
  // A vector of two uint16 whose length says 3: the second element runs past it.
  auto v = tls::decode<std::vector<std::uint16_t>>(hex("03000100"));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), tls::DecodeError::EndOfStream);
  // A length past the end of the data.
  auto o = tls::decode<Bytes>(hex("05aabb"));
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error(), tls::DecodeError::EndOfStream);
  // Bytes after the value.
  auto t = tls::decode<Bytes>(hex("01aabb"));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), tls::DecodeError::TrailingData);
  // Nested vectors round-trip.
  std::vector<Bytes> nested{{1, 2}, {}, {3}};
  auto enc = tls::encode(nested);
  EXPECT_EQ(testing::to_hex(enc), "06020102000103");
  auto back = tls::decode<std::vector<Bytes>>(enc);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, nested);
}

TEST(TlsCodec, OptionalAndUnionTagsAreChecked) {
  auto bad_optional = tls::decode<std::optional<std::uint8_t>>(hex("0201"));
  ASSERT_FALSE(bad_optional);
  EXPECT_EQ(bad_optional.error(), tls::DecodeError::InvalidValue);
  // Sender type 7 does not exist.
  auto bad_sender = tls::decode<Sender>(hex("07"));
  ASSERT_FALSE(bad_sender);
  EXPECT_EQ(bad_sender.error(), tls::DecodeError::InvalidValue);
  auto member = tls::decode<Sender>(hex("0100000005"));
  ASSERT_TRUE(member);
  EXPECT_EQ(std::get<SenderMember>(member->sender).leaf_index.value, 5u);
  // A long vector length prefix round-trips through the writer's back-patching.
  Bytes big(20000, 7);
  auto enc = tls::encode(big);
  ASSERT_EQ(enc.size(), big.size() + 4);
  EXPECT_EQ(enc[0], 0x80);
  auto back = tls::decode<Bytes>(enc);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, big);
}

// One-byte elements that decode into large records are capped by the budget.
TEST(TlsCodec, DecodedSizeIsBudgeted) {
  const std::size_t n = 400000;  // blank tree nodes, about 300 bytes each in memory
  Bytes wire{0x80, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  wire.resize(wire.size() + n, 0);
  auto nodes = tls::decode<RatchetTreeNodes>(wire);
  ASSERT_FALSE(nodes);
  EXPECT_EQ(nodes.error(), tls::DecodeError::TooLarge);
  // Small element types stay within the same budget.
  auto shorts = tls::decode<std::vector<std::uint16_t>>(Bytes{0x04, 0, 1, 0, 2});
  ASSERT_TRUE(shorts);
  EXPECT_EQ(*shorts, (std::vector<std::uint16_t>{1, 2}));
  const Bytes two{0x04, 0, 1, 0, 2};
  tls::Reader tight(two, sizeof(std::uint16_t));
  std::vector<std::uint16_t> v;
  tls::read(tight, v);
  EXPECT_EQ(tight.error(), tls::DecodeError::TooLarge);
}

TEST(TlsCodec, PrivateContentPaddingMustBeZero) {
  Content c = ApplicationData{{1, 2, 3}};
  FramedContentAuthData auth{{9, 9}, std::nullopt};
  auto plain = encode_private_content(c, auth, 5);
  auto ok = decode_private_content(plain, ContentType::application);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::get<ApplicationData>(ok->first).application_data, (Bytes{1, 2, 3}));
  plain.back() = 1;
  auto bad = decode_private_content(plain, ContentType::application);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), tls::DecodeError::NonZeroPadding);
}

}  // namespace
}  // namespace murmelo::e2e::mls
