/*
 * Decodes PNG, JPEG, GIF or WebP bytes to RGBA and makes from them a JPEG small enough to carry
 * inline. make_link_thumbnail drives the work: decode, flatten, scale down, then encode repeatedly
 * until the budget is met. Each decoder passes the declared size through within_limits before it
 * allocates pixels, and yields nothing on failure. libpng and libjpeg report errors here by
 * longjmp, so what must be released after a jump is set up before setjmp. No state is kept between
 * calls.
 */
#include "chat/previews/thumbnail.h"

#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace murmelo::core {
namespace {

// The declared sides bound the work, never the file's length (padding buys nothing):
// a fixed ceiling of pixels. Below it, an image over 16 MiB decoded still needs about
// a byte of file per 4 KiB of pixels (more than the formats pack a real picture into).
constexpr std::uint64_t kFreeDecodeBytes = std::uint64_t{16} << 20;
constexpr std::uint64_t kMaxExpansion = 4096;

// The sides are checked before they are multiplied, so w * h cannot overflow. For example,
// 2048x2048 is exactly 16 MiB decoded and passes with a file of any length; 4096x4096 is 64 MiB
// and needs at least 16384 bytes of file; 8192x8192 fails on the pixel count.
bool within_limits(std::uint64_t w, std::uint64_t h, std::uint64_t file_bytes) {
  if (w == 0 || h == 0 || w > kMaxDecodeSide || h > kMaxDecodeSide || w * h > kMaxDecodePixels) return false;
  const std::uint64_t decoded = w * h * 4;
  return decoded <= kMaxDecodeBytes && (decoded <= kFreeDecodeBytes || decoded / kMaxExpansion <= file_bytes);
}

// ---- PNG

struct PngSource {
  std::string_view bytes;
  std::size_t at = 0;
};

// png_error does not return: it jumps back to the setjmp in decode_png. Since at never passes the
// end, the subtraction cannot wrap.
void png_read_memory(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->bytes.size() - src->at < n) png_error(png, "short read");
  std::memcpy(out, src->bytes.data() + src->at, n);
  src->at += n;
}

void png_quiet(png_structp, png_const_charp) {}

std::optional<Rgba> decode_png(std::string_view bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, png_quiet);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  // On the heap because longjmp skips destructors and leaves changed non-volatile locals
  // indeterminate. The two pointers are not changed after setjmp, so they can still be used and
  // deleted after a jump; ok does change, hence volatile.
  Rgba* out = new Rgba;
  std::vector<png_bytep>* rows = new std::vector<png_bytep>;
  PngSource src{bytes, 0};
  volatile bool ok = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &src, png_read_memory);
    png_set_user_limits(png, kMaxDecodeSide, kMaxDecodeSide);
    png_set_chunk_malloc_max(png, 8u * 1024 * 1024);
    png_read_info(png, info);
    const auto w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (within_limits(w, h, bytes.size())) {
      // Together these bring each PNG kind to four 8-bit channels: palettes, low-depth grey and
      // transparency chunks are expanded, 16-bit samples cut to 8, grey turned to RGB, and opaque
      // alpha added where there is none. They must be set before png_read_update_info, which works
      // out the row layout from them.
      png_set_expand(png);
      png_set_strip_16(png);
      png_set_gray_to_rgb(png);
      png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
      png_set_interlace_handling(png);
      png_read_update_info(png, info);
      out->width = w;
      out->height = h;
      out->pixels.resize(static_cast<std::size_t>(w) * h * 4);
      rows->resize(h);
      for (std::uint32_t y = 0; y < h; ++y) (*rows)[y] = out->pixels.data() + static_cast<std::size_t>(y) * w * 4;
      png_read_image(png, rows->data());
      ok = png_get_rowbytes(png, info) == static_cast<png_size_t>(w) * 4;
    }
  }
  // Reached after success, a rejected size and a jump alike.
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  std::optional<Rgba> result;
  if (ok) result = std::move(*out);
  delete out;
  delete rows;
  return result;
}

// ---- JPEG

struct JpegError {
  // Must stay the first member: jpeg_fail gets a pointer to mgr and casts it back to the whole
  // JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which would exit the process.
void jpeg_fail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void jpeg_quiet(j_common_ptr) {}

std::optional<Rgba> decode_jpeg(std::string_view bytes) {
  // Zeroed so that jpeg_destroy_decompress has nothing to release if jpeg_create_decompress itself
  // fails.
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.output_message = jpeg_quiet;
  Rgba* out = new Rgba;
  volatile bool ok = false;
  if (setjmp(err.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (within_limits(cinfo.image_width, cinfo.image_height, bytes.size())) {
      cinfo.out_color_space = JCS_EXT_RGBA;
      jpeg_start_decompress(&cinfo);
      out->width = cinfo.output_width;
      out->height = cinfo.output_height;
      out->pixels.resize(static_cast<std::size_t>(out->width) * out->height * 4);
      while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * out->width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
      }
      jpeg_finish_decompress(&cinfo);
      ok = true;
    }
  }
  jpeg_destroy_decompress(&cinfo);
  std::optional<Rgba> result;
  if (ok) result = std::move(*out);
  delete out;
  return result;
}

// ---- GIF (the first image, on a transparent canvas of the screen's size)

struct GifSource {
  std::string_view bytes;
  std::size_t at = 0;
};

// A short read hands over what is left and returns the smaller count, which giflib takes as a
// failure.
int gif_read_memory(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), src->bytes.size() - src->at);
  std::memcpy(out, src->bytes.data() + src->at, take);
  src->at += take;
  return static_cast<int>(take);
}

std::optional<Rgba> decode_gif(std::string_view bytes) {
  GifSource src{bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, gif_read_memory, &error);
  if (!gif) return std::nullopt;
  std::optional<Rgba> result;
  int transparent = -1;
  const std::uint32_t sw = static_cast<std::uint32_t>(gif->SWidth), sh = static_cast<std::uint32_t>(gif->SHeight);
  if (within_limits(sw, sh, bytes.size())) {
    GifRecordType type;
    while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
        while (ext) {
          // ext[0] is the block length, bit 0 of ext[1] says whether a transparent colour is set,
          // and ext[4] is its index. The block precedes the image it applies to, so the value is
          // known before the first row is drawn.
          if (code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
          if (DGifGetExtensionNext(gif, &ext) != GIF_OK) ext = nullptr;
        }
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
      const auto& d = gif->Image;
      const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
      // The frame must lie wholly inside the screen, since put_row indexes the canvas without a
      // check of its own. On a 100-pixel-wide screen, Left 60 with Width 50 ends at 110 and is
      // refused.
      if (!map || d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 ||
          static_cast<std::uint64_t>(d.Left) + static_cast<std::uint64_t>(d.Width) > sw ||
          static_cast<std::uint64_t>(d.Top) + static_cast<std::uint64_t>(d.Height) > sh)
        break;
      std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
      Rgba img;
      img.width = sw;
      img.height = sh;
      img.pixels.assign(static_cast<std::size_t>(sw) * sh * 4, 0);
      bool ok = true;
      auto put_row = [&](int y) {
        for (int x = 0; x < d.Width; ++x) {
          const int c = line[static_cast<std::size_t>(x)];
          // Skipped pixels keep the canvas's zero alpha and so come out white after flattening.
          // Indices beyond the colour table are skipped too, which keeps the lookup in range.
          if (c == transparent || c >= map->ColorCount) continue;
          auto* p = &img.pixels[(static_cast<std::size_t>(d.Top + y) * sw + static_cast<std::size_t>(d.Left + x)) * 4];
          p[0] = map->Colors[c].Red;
          p[1] = map->Colors[c].Green;
          p[2] = map->Colors[c].Blue;
          p[3] = 255;
        }
      };
      // Interlaced rows are stored in four passes. With a height of 10 they arrive as 0, 8, then
      // 4, then 2, 6, then 1, 3, 5, 7, 9.
      if (d.Interlace) {
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4 && ok; ++pass)
          for (int y = kStart[pass]; y < d.Height && ok; y += kStep[pass]) {
            ok = DGifGetLine(gif, line.data(), d.Width) == GIF_OK;
            if (ok) put_row(y);
          }
      } else {
        for (int y = 0; y < d.Height && ok; ++y) {
          ok = DGifGetLine(gif, line.data(), d.Width) == GIF_OK;
          if (ok) put_row(y);
        }
      }
      // One unreadable row discards the whole image; no partial picture is returned.
      if (ok) result = std::move(img);
      break;
    }
  }
  DGifCloseFile(gif, &error);
  return result;
}

// ---- WebP

std::optional<Rgba> decode_webp(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  if (!within_limits(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                     bytes.size()))
    return std::nullopt;
  Rgba img;
  img.width = static_cast<std::uint32_t>(features.width);
  img.height = static_cast<std::uint32_t>(features.height);
  img.pixels.resize(static_cast<std::size_t>(img.width) * img.height * 4);
  // The simple decoder handles still images only; animations need the WebPAnimDecoder below for
  // their first frame.
  if (!features.has_animation) {
    if (!WebPDecodeRGBAInto(data, bytes.size(), img.pixels.data(), img.pixels.size(), static_cast<int>(img.width) * 4))
      return std::nullopt;
    return img;
  }
  WebPData wd{data, bytes.size()};
  WebPAnimDecoderOptions opts;
  if (!WebPAnimDecoderOptionsInit(&opts)) return std::nullopt;
  opts.color_mode = MODE_RGBA;
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&wd, &opts);
  if (!dec) return std::nullopt;
  WebPAnimInfo info;
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  // The canvas must match the size that passed the limits, because the copy below takes
  // img.pixels.size() bytes from the frame. The decoder owns that frame, so it is copied before
  // the decoder is deleted.
  bool ok = WebPAnimDecoderGetInfo(dec, &info) && info.canvas_width == img.width && info.canvas_height == img.height &&
            WebPAnimDecoderGetNext(dec, &frame, &timestamp);
  if (ok) std::memcpy(img.pixels.data(), frame, img.pixels.size());
  WebPAnimDecoderDelete(dec);
  if (!ok) return std::nullopt;
  return img;
}

// ---- scaling and encoding

struct Rgb {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Blends each channel with white by alpha: value 100 at alpha 128 gives (12800 + 127 * 255) / 255
// = 177. Alpha 0 gives 255 and alpha 255 keeps the value.
Rgb flatten_on_white(const Rgba& img) {
  Rgb out{img.width, img.height, std::vector<std::uint8_t>(static_cast<std::size_t>(img.width) * img.height * 3)};
  const std::size_t n = static_cast<std::size_t>(img.width) * img.height;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned a = img.pixels[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = img.pixels[i * 4 + static_cast<std::size_t>(c)];
      out.pixels[i * 3 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((v * a + (255 - a) * 255) / 255);
    }
  }
  return out;
}

// Averages the source pixels that fall into each target pixel.
Rgb box_scale(const Rgb& src, std::uint32_t w, std::uint32_t h) {
  Rgb out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  for (std::uint32_t y = 0; y < h; ++y) {
    // Each run ends where the next begins, so no source row is missed or counted twice when
    // shrinking. From 1000 to 320, the first runs are 0-2 and 3-5, and now and then one has four
    // rows.
    const std::uint64_t y0 = static_cast<std::uint64_t>(y) * src.height / h;
    std::uint64_t y1 = static_cast<std::uint64_t>(y + 1) * src.height / h;
    // An empty run arises only when enlarging; one row is then taken, so count below is never
    // zero.
    if (y1 <= y0) y1 = y0 + 1;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint64_t x0 = static_cast<std::uint64_t>(x) * src.width / w;
      std::uint64_t x1 = static_cast<std::uint64_t>(x + 1) * src.width / w;
      if (x1 <= x0) x1 = x0 + 1;
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::uint64_t sy = y0; sy < y1; ++sy)
        for (std::uint64_t sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 3; ++c) sum[c] += src.pixels[(sy * src.width + sx) * 3 + static_cast<std::uint64_t>(c)];
      const std::uint64_t count = (y1 - y0) * (x1 - x0);
      for (int c = 0; c < 3; ++c)
        out.pixels[(static_cast<std::size_t>(y) * w + x) * 3 + static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>((sum[c] + count / 2) / count);
    }
  }
  return out;
}

std::optional<std::string> encode_jpeg(const Rgb& img, int quality) {
  jpeg_compress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.output_message = jpeg_quiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  volatile bool ok = false;
  if (setjmp(err.jump) == 0) {
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = img.width;
    cinfo.image_height = img.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Derives its settings from in_color_space, so it comes after that field and before the
    // quality and sampling changes, which it would overwrite.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Factors of 1 keep colour at full resolution, with no chroma subsampling.
    for (int c = 0; c < 3; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.write_JFIF_header = TRUE;
    cinfo.optimize_coding = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<std::uint8_t*>(img.pixels.data()) + static_cast<std::size_t>(cinfo.next_scanline) * img.width * 3;
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    ok = true;
  }
  jpeg_destroy_compress(&cinfo);
  std::optional<std::string> out;
  if (ok && buffer) out = std::string(reinterpret_cast<const char*>(buffer), size);
  // jpeg_mem_dest allocates the buffer with malloc and leaves freeing it to the caller; out
  // already holds its own copy.
  std::free(buffer);
  return out;
}

// Very narrow images would otherwise round to nothing: 8192x1 fitted into 320 gives a height of
// 0.04, raised to 1.
std::uint32_t round_side(double v) {
  const double r = std::round(v);
  return r < 1 ? 1u : static_cast<std::uint32_t>(r);
}

}  // namespace

std::optional<Rgba> decode_preview_image(std::string_view b) {
  std::optional<Rgba> img;
  // The leading bytes choose the decoder, not the declared content type. For WebP the length is
  // tested first, because substr(8, 4) throws on a shorter view.
  if (b.starts_with("\x89PNG\r\n\x1a\n")) img = decode_png(b);
  else if (b.starts_with("\xFF\xD8\xFF")) img = decode_jpeg(b);
  else if (b.starts_with("GIF89a") || b.starts_with("GIF87a")) img = decode_gif(b);
  else if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") img = decode_webp(b);
  if (img && (img->width == 0 || img->height == 0)) return std::nullopt;
  return img;
}

std::optional<Thumbnail> make_link_thumbnail(std::string_view bytes) {
  auto img = decode_preview_image(bytes);
  if (!img) return std::nullopt;
  const Rgb flat = flatten_on_white(*img);
  // Frees the RGBA copy before scaling and encoding, which need only the flattened one.
  img.reset();
  for (std::uint32_t box : {320u, 240u, 160u}) {
    Rgb scaled;
    const Rgb* use = &flat;
    // Images are only shrunk, always from the full-size copy, so losses do not add up. 1200x630
    // becomes 320x168, then 240x126, then 160x84.
    if (std::max(flat.width, flat.height) > box) {
      const double ratio = std::min(static_cast<double>(box) / flat.width, static_cast<double>(box) / flat.height);
      scaled = box_scale(flat, round_side(flat.width * ratio), round_side(flat.height * ratio));
      use = &scaled;
    }
    // Quality falls before size does, and the first result within the budget is returned. An
    // encoder failure ends the search at once, while nine results over budget give none.
    for (int q : {78, 65, 50}) {
      auto jpeg = encode_jpeg(*use, q);
      if (!jpeg) return std::nullopt;
      if (jpeg->size() <= kThumbnailBudget)
        return Thumbnail{std::move(*jpeg), static_cast<std::uint16_t>(use->width), static_cast<std::uint16_t>(use->height)};
    }
  }
  return std::nullopt;
}

}  // namespace murmelo::core
