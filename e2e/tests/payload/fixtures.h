// Payload fixtures: hexadecimal with blanks, the ids of the worked examples, a
// sample of each variant and the padding of raw encodings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "payload/padding.h"

namespace murmelo::e2e::payload::test {

// Blanks are skipped wherever they stand, and two digits make a byte. Capitals and other
// characters record a test failure and count as 0, so the conversion still runs to the end.
inline Bytes unhex(std::string_view s) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    ADD_FAILURE() << "bad hex digit " << c;
    return 0;
  };
  Bytes out;
  // -1 means that no first digit is waiting; 0 cannot serve for this, being a valid digit.
  int high = -1;
  for (char c : s) {
    if (c == ' ') continue;
    if (high < 0) {
      high = nibble(c);
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + nibble(c)));
      high = -1;
    }
  }
  // A digit left without a partner is not in the result, so it is reported here.
  EXPECT_LT(high, 0) << "odd hex length";
  return out;
}

// Writes lower case with single blanks between bytes and none at the end, the form the expected
// strings use.
inline std::string hex(BytesView b) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) out += ' ';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

template <class T>
T id_from(std::uint8_t first) {
  // Bytes count up from first and wrap past 0xff: 0x20 gives 20 to 2f for 16 bytes.
  T id;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = static_cast<std::uint8_t>(first + i);
  return id;
}

// The ids of the worked examples: 00..0f for the message, 10..1f for the target.
inline const MessageId kId = id_from<MessageId>(0x00);
inline const MessageId kTarget = id_from<MessageId>(0x10);
// Must spell the bytes of kId. Tests cut it by characters: 15 bytes are 15 pairs and 14 blanks,
// hence 44.
inline constexpr std::string_view kIdHex = "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f";
inline constexpr std::string_view kTargetHex = "10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f";
inline constexpr std::string_view kIdText = "00010203-0405-0607-0809-0a0b0c0d0e0f";

// The version keeps its default, which the worked examples show as 01.
inline Payload payload_of(Body::Variant body, std::int64_t at = 1000) {
  Payload p;
  p.id = kId;
  p.at = at;
  p.b.value = std::move(body);
  return p;
}

// The optional fields stay unset. The hexadecimal forms in the codec tests repeat these values,
// 1234 as 04 d2, so both must change together.
inline FileRef file(std::string name = "report.pdf", std::string mime = "application/pdf") {
  FileRef f;
  f.upload = id_from<UploadId>(0x20);
  std::array<std::uint8_t, 32> key{};
  key.fill(0x42);
  f.key = FileKey(std::span<const std::uint8_t, 32>(key));
  f.size = 1234;
  f.sha256.bytes.fill(0x33);
  f.name = UntrustedName(std::move(name));
  f.mime = std::move(mime);
  return f;
}

inline Body::Files files_of(std::size_t n, bool voice = false) {
  Body::Files b;
  for (std::size_t i = 0; i < n; ++i) b.files.push_back(file());
  b.voice = voice;
  return b;
}

inline Body::LinkPreview preview() {
  Body::LinkPreview p;
  p.target = kTarget;
  p.url = "https://example.org/a";
  p.title = "A page";
  return p;
}

// The encoding, the marker and zeros up to the smallest bucket.
inline Bytes padded(BytesView encoding) {
  Bytes out(encoding.begin(), encoding.end());
  // The marker goes in before the bucket is chosen, so that it is counted: 66 bytes need a bucket
  // for 67.
  out.push_back(kPaddingMarker);
  const auto bucket = bucket_for(out.size());
  EXPECT_TRUE(bucket);
  // Without a bucket the size stays as it is and the test carries on after the recorded failure.
  out.resize(bucket.value_or(out.size()), 0);
  return out;
}

inline E2eResult<Payload> open_hex(std::string_view h) { return decode_payload(padded(unhex(h))); }

// The detail text of a malformed payload, or "ok".
template <class T>
std::string detail_of(const E2eResult<T>& r) {
  if (r) return "ok";
  // For other failures the whole message is returned, so a comparison with a payload detail shows
  // what happened instead.
  if (const auto* m = r.error().template get<E2eError::Malformed>()) return m->what == "payload" ? m->detail : r.error().message();
  return r.error().message();
}

}  // namespace murmelo::e2e::payload::test
