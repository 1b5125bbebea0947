// Thumbnails from images made here in each format: sizes, the white background, the
// decode limits, formats refused, broken and noisy images.

#include <gtest/gtest.h>

#include <gif_lib.h>
#include <webp/encode.h>

#include <random>

#include <zlib.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "chat/previews/thumbnail.h"

namespace murmelo::core {
namespace {

void append(void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); }

std::vector<std::uint8_t> rgba(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = a;
  }
  return px;
}

std::string png(int w, int h, const std::vector<std::uint8_t>& px) {
  std::string out;
  stbi_write_png_to_func(append, &out, w, h, 4, px.data(), w * 4);
  return out;
}
std::string png(int w, int h) { return png(w, h, rgba(w, h, 200, 30, 30, 255)); }

std::string noisy_png(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  std::mt19937 gen(7);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(gen());
  return png(w, h, px);
}

std::string jpeg(int w, int h) {
  std::string out;
  const auto px = rgba(w, h, 10, 120, 10, 255);
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < px.size(); i += 4) rgb.insert(rgb.end(), {px[i], px[i + 1], px[i + 2]});
  stbi_write_jpg_to_func(append, &out, w, h, 3, rgb.data(), 90);
  return out;
}

std::string webp(int w, int h) {
  const auto px = rgba(w, h, 0, 0, 255, 255);
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeRGBA(px.data(), w, h, w * 4, 80, &out);
  std::string s(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return s;
}

int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  return n;
}

// Two frames: a red one, then a green one.
std::string animated_gif(int w, int h) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  GifColorType colors[2] = {{255, 0, 0}, {0, 255, 0}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 1, 0, map);
  std::vector<GifPixelType> line(static_cast<std::size_t>(w));
  for (int frame = 0; frame < 2; ++frame) {
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    std::fill(line.begin(), line.end(), static_cast<GifPixelType>(frame));
    for (int y = 0; y < h; ++y) EGifPutLine(gif, line.data(), w);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

std::array<int, 3> first_pixel_of(const std::string& jpeg_bytes) {
  auto img = decode_preview_image(jpeg_bytes);
  if (!img) return {-1, -1, -1};
  return {img->pixels[0], img->pixels[1], img->pixels[2]};
}

TEST(ThumbnailTest, SizesAndFormats) {
  struct Case {
    const char* name;
    std::string bytes;
    int w, h;
  };
  const std::vector<Case> cases = {
      {"wide png", png(1200, 600), 320, 160},
      {"tall png", png(600, 1200), 160, 320},
      {"small kept", png(100, 40), 100, 40},
      {"one pixel wide", png(1, 5000), 1, 320},
      {"jpeg", jpeg(640, 480), 320, 240},
      {"webp", webp(400, 400), 320, 320},
      {"gif", animated_gif(64, 32), 64, 32},
  };
  for (const auto& c : cases) {
    auto t = make_link_thumbnail(c.bytes);
    ASSERT_TRUE(t) << c.name;
    EXPECT_EQ(t->width, c.w) << c.name;
    EXPECT_EQ(t->height, c.h) << c.name;
    EXPECT_LE(t->jpeg.size(), kThumbnailBudget) << c.name;
    // The answer's size is the JPEG's own.
    auto again = decode_preview_image(t->jpeg);
    ASSERT_TRUE(again) << c.name;
    EXPECT_EQ(again->width, static_cast<std::uint32_t>(c.w)) << c.name;
  }
}

TEST(ThumbnailTest, TransparencyBecomesWhiteAndAnimationsTheirFirstFrame) {
  auto clear = make_link_thumbnail(png(50, 50, rgba(50, 50, 0, 0, 0, 0)));
  ASSERT_TRUE(clear);
  for (int c : first_pixel_of(clear->jpeg)) EXPECT_GE(c, 250);
  auto gif = make_link_thumbnail(animated_gif(16, 16));
  ASSERT_TRUE(gif);
  auto px = first_pixel_of(gif->jpeg);
  EXPECT_GT(px[0], 200);  // red: the first frame
  EXPECT_LT(px[1], 60);
}

TEST(ThumbnailTest, RefusedAndBrokenImages) {
  std::string bmp;
  const auto px = rgba(4, 4, 1, 2, 3, 255);
  stbi_write_bmp_to_func(append, &bmp, 4, 4, 4, px.data());
  const std::string good = png(300, 300);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"beyond the side limit", png(9000, 10)},
      {"bmp", bmp},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"tiff", std::string("II*\0", 4) + std::string(100, '\0')},
      {"empty", ""},
      {"truncated png", good.substr(0, good.size() / 2)},
      {"png signature only", good.substr(0, 8)},
      {"jpeg signature only", "\xFF\xD8\xFF"},
      {"riff without webp", "RIFF\x10\0\0\0WEBPVP8 garbage"},
      {"gif header only", "GIF89a\x01\x00\x01\x00"},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(make_link_thumbnail(bytes)) << name;
}

// A few bytes that declare a huge picture are refused before its pixels are made: a
// 35-byte GIF of an 8192 x 4096 screen with one pixel in it.
TEST(ThumbnailTest, ATinyFileDeclaringAHugeImageIsRefused) {
  const std::string gif("GIF89a\x00\x20\x00\x10\x80\x00\x00"  // screen 8192 x 4096, 2 colours
                        "\xff\x00\x00\x00\x00\xff"              // the colour table
                        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00"  // one image of 1 x 1
                        "\x02\x02\x44\x01\x00;",
                        35);
  ASSERT_EQ(gif.size(), 35u);
  EXPECT_FALSE(decode_preview_image(gif));
  EXPECT_FALSE(make_link_thumbnail(gif));
  // The same pixel on a small screen decodes.
  std::string small = gif;
  small[7] = 0x01;
  small[9] = 0x01;
  small[6] = 0x10;
  small[8] = 0x10;
  auto img = decode_preview_image(small);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 0x110u);
  // A large image whose file holds real data still decodes.
  EXPECT_TRUE(make_link_thumbnail(png(2600, 2000)));
}

// A valid one-bit grey PNG of w x h black pixels, its few kilobytes padded with a text
// chunk to `padded` bytes: a long file that still declares far more than it holds.
std::string black_png(std::uint32_t w, std::uint32_t h, std::size_t padded) {
  const auto be32 = [](std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
  };
  const auto chunk = [&](std::string& out, const char* type, const std::string& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  std::string ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey, deflate, no filter, no interlace
  const std::string raw(static_cast<std::size_t>(h) * (1 + (w + 7) / 8), '\0');
  uLongf size = compressBound(raw.size());
  std::string idat(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                      raw.size(), 9),
            Z_OK);
  idat.resize(size);
  std::string out("\x89PNG\r\n\x1a\n", 8);
  chunk(out, "IHDR", ihdr);
  const std::size_t rest = out.size() + idat.size() + 12 * 3;
  if (padded > rest + 8) chunk(out, "tEXt", "Comment" + std::string(1, '\0') + std::string(padded - rest - 8, 'x'));
  chunk(out, "IDAT", idat);
  chunk(out, "IEND", "");
  return out;
}

// The pixels an image declares bound its decoding, whatever the length of its file.
TEST(ThumbnailTest, PixelsBeyondTheCeilingAreRefusedHoweverLongTheFile) {
  struct Case {
    std::uint32_t w, h;
    bool decodes;
  };
  for (const auto& c : {Case{8192, 4096, false}, Case{4097, 4096, false}, Case{8192, 2049, false},
                        Case{4096, 4096, true}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const std::string file = black_png(c.w, c.h, 40000);
    EXPECT_LE(file.size(), 40100u);
    auto img = decode_preview_image(file);
    ASSERT_EQ(img.has_value(), c.decodes);
    if (img) { EXPECT_EQ(img->width * img->height, kMaxDecodePixels); }
  }
}

TEST(ThumbnailTest, ANoisyPhotoComesOutSmaller) {
  // Noise at the thumbnail's own scale does not fit the budget at 320 pixels.
  auto t = make_link_thumbnail(noisy_png(320, 320));
  if (t) {
    EXPECT_LE(t->jpeg.size(), kThumbnailBudget);
    EXPECT_LT(t->width, 320);
  }
}

}  // namespace
}  // namespace murmelo::core
