// The QR image: its size rule, that its dark path draws exactly the encoder's dark
// modules, and the failure for a text no version holds.

#include <gtest/gtest.h>
#include <qrencode.h>

#include <regex>

#include "account/qr.h"
#include "json/base64.h"

namespace murmelo::core {
namespace {

// Uses EXPECT because the fatal ASSERT macros need a function returning void; a failed decode
// therefore yields an empty text, and the caller's checks go on.
std::string decode_uri(const std::string& uri) {
  const std::string prefix = "data:image/svg+xml;base64,";
  EXPECT_TRUE(uri.starts_with(prefix));
  auto bytes = json::base64_decode(std::string_view(uri).substr(prefix.size()));
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Width, height and both viewBox extents must agree, so the image is square and one drawing unit
// is one pixel.
int image_size(const std::string& svg) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(svg, m, std::regex(R"re(<svg[^>]* width="(\d+)" height="(\d+)" viewBox="0 0 (\d+) (\d+)")re")));
  EXPECT_EQ(m[1], m[2]);
  EXPECT_EQ(m[1], m[3]);
  EXPECT_EQ(m[1], m[4]);
  return std::stoi(m[1]);
}

struct SizeCase {
  std::size_t letters;  // lower-case letters: byte mode
  int modules;
  int pixels;
};

// A module is the smallest whole number of pixels that brings the image, with four blank modules
// on each side, to at least 200. For 21 modules: 21 + 8 = 29, 200 / 29 rounds up to 7, and 29 * 7
// = 203.
TEST(Qr, SizeFollowsTheModuleCount) {
  // Versions 1, 3 and 10 at level M.
  for (const SizeCase c : {SizeCase{10, 21, 203}, SizeCase{40, 29, 222}, SizeCase{200, 57, 260}}) {
    SCOPED_TRACE(c.letters);
    const std::string text(c.letters, 'q');
    auto uri = qr_data_uri(text);
    ASSERT_TRUE(uri);
    const std::string svg = decode_uri(*uri);
    EXPECT_TRUE(svg.starts_with("<?xml "));
    EXPECT_EQ(image_size(svg), c.pixels);
    EXPECT_NE(svg.find(R"(fill="#fff" d="M0 0h)" + std::to_string(c.pixels)), std::string::npos);
  }
}

TEST(Qr, DarkPathDrawsExactlyTheDarkModules) {
  const std::string text = "otpauth://totp/Vy:ann?secret=JBFHX9CSUMMI2IFV&issuer=Vy";
  auto svg = qr_svg(text);
  ASSERT_TRUE(svg);
  // The reference needs the same level and mode as the image, since other settings give other
  // modules.
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  ASSERT_NE(code, nullptr);
  const int w = code->width;
  const int module = (200 + w + 8 - 1) / (w + 8);
  std::vector<int> drawn(static_cast<std::size_t>(w * w), 0);
  const auto start = svg->find(R"(fill="#000" d=")");
  ASSERT_NE(start, std::string::npos);
  // 15 is the length of the searched text, so the path starts just after its opening quote.
  const std::string d = svg->substr(start + 15, svg->find('"', start + 15) - start - 15);
  const std::regex rect(R"(M(\d+) (\d+)h(\d+)v(\d+)h-(\d+)z)");
  for (auto it = std::sregex_iterator(d.begin(), d.end(), rect); it != std::sregex_iterator(); ++it) {
    const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), len = std::stoi((*it)[3]);
    ASSERT_EQ(std::stoi((*it)[4]), module);
    ASSERT_EQ(x % module, 0);
    ASSERT_EQ(len % module, 0);
    // Turns pixels back into a module index without the margin: with w = 21 and module = 7, x = 28
    // and y = 35 give column 0, row 1, index 21. Counting instead of setting a flag exposes
    // modules drawn twice.
    for (int i = 0; i < len / module; ++i) ++drawn[static_cast<std::size_t>((y / module - 4) * w + x / module - 4 + i)];
  }
  // The lowest bit of a libqrencode module tells dark from light; the higher bits describe its
  // role.
  for (int i = 0; i < w * w; ++i) ASSERT_EQ(drawn[static_cast<std::size_t>(i)], code->data[i] & 1) << i;
  QRcode_free(code);
}

// Even version 40 holds only 2331 bytes at level M.
TEST(Qr, TooLongForAnyVersion) {
  auto uri = qr_data_uri(std::string(3000, 'q'));
  ASSERT_FALSE(uri);
  EXPECT_EQ(client_error_code(uri.error()), "client.protocol");
  EXPECT_EQ(uri.error().message(), "qr: data too long");
}

TEST(Qr, BytesBeyondAsciiAndNul) {
  EXPECT_TRUE(qr_data_uri("مرحبا 👋"));
  // The explicit length keeps the NUL and the letter after it in the text.
  EXPECT_TRUE(qr_data_uri(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace murmelo::core
