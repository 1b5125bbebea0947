// TGS stickers for the web view: the inflation ceiling, the Lottie head's limits and
// hostile files (a gzip bomb, nesting without end) answered within bounded memory.

#include "chat/stickers/tgs.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace murmelo::core {
namespace {

// gzip of the text, or of `repeat` copies of it fed in chunks (for large inputs).
std::string gzip(std::string_view text, std::size_t repeat = 1) {
  // Zeroed allocator fields make zlib use its own allocation functions.
  z_stream z{};
  // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own
  // wrapper.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out;
  char buffer[64 * 1024];
  // Runs one pass more than `repeat`: the last feeds no input and finishes the stream, which
  // writes what is still held back and the trailer. With 256 copies of 1 MiB the whole text is
  // never in memory at once.
  for (std::size_t k = 0; k <= repeat; ++k) {
    const bool last = k == repeat;
    // The cast only satisfies zlib's non-const pointer type; deflate does not write to its input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = last ? 0 : static_cast<uInt>(text.size());
    // A completely filled buffer may mean that more output is waiting, so the call repeats until
    // some space is left over.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

std::string head(std::string members) {
  return "{" + members + "}";
}
// Sits on the limits: 183 frames at 60 per second last 3.05 s, and both sides are 512. One frame
// more is refused in HeadLimits.
const std::string kGood = R"("v":"5.7.4","fr":60,"ip":0,"op":183,"w":512,"h":512,"layers":[{"ty":4}])";

std::string code_of(const Result<InlineData>& r) { return r ? "ok" : client_error_code(r.error()); }

std::string answer(std::string json) { return code_of(tgs_inline_json("application/x-tgsticker", gzip(json))); }

TEST(TgsInline, ServesTheDocumentUnchanged) {
  const std::string doc = head(kGood + R"(,"assets":[{"id":"a","p":"x.png"}],"markers":[],"meta":{"g":"x"})");
  // The type is matched without regard to case, and its parameters are ignored.
  auto r = tgs_inline_json("Application/X-TGSticker; charset=binary", gzip(doc));
  ASSERT_TRUE(r) << client_error_code(r.error());
  EXPECT_EQ(r->content_type, "application/json");
  // Members the check does not need, such as "assets" and "meta", are still in the output.
  EXPECT_EQ(r->bytes, doc);
  // Another type is refused before the data is looked at.
  EXPECT_EQ(code_of(tgs_inline_json("application/gzip", gzip(doc))), "file.not_inline");
  EXPECT_EQ(code_of(tgs_inline_json("application/gzip", "not gzip")), "file.not_inline");
}

TEST(TgsInline, HeadLimits) {
  struct Case {
    std::string members;
    std::string expected;
  };
  // Leaves out "v" and "fr" so that a case can vary them. At 30 frames per second these 60 frames
  // last 2 s, and at 61 less than one, so the length is not what refuses those cases.
  const std::string rest = R"("ip":0,"op":60,"w":100,"h":100,"layers":[1])";
  // "fr" may be a fraction, but "w" must be written as a whole number, since even 512.0 is
  // refused. An "op" equal to "ip" leaves no playing time, and 1e999 is beyond the range of a
  // double.
  const Case cases[] = {
      {kGood, "ok"},
      {R"("v":"5","fr":60,"ip":0,"op":184,"w":512,"h":512,"layers":[{}])", "sticker.unreadable"},  // 3.066 s
      {R"("v":"5","fr":0,)" + rest, "sticker.unreadable"},
      {R"("v":"5","fr":61,)" + rest, "sticker.unreadable"},
      {R"("v":"5","fr":30,"ip":0,"op":60,"w":0,"h":100,"layers":[1])", "sticker.unreadable"},
      {R"("v":"5","fr":30,"ip":0,"op":60,"w":-5,"h":100,"layers":[1])", "sticker.unreadable"},
      {R"("v":"5","fr":30,"ip":0,"op":60,"w":100,"h":513,"layers":[1])", "sticker.unreadable"},
      {R"("v":"5","fr":30,"ip":0,"op":60,"w":100,"h":100,"layers":[])", "sticker.unreadable"},
      {R"("v":"5","fr":30,"ip":0,"op":60,"w":100,"h":100,"layers":null)", "sticker.unreadable"},
      {R"("fr":30,)" + rest, "sticker.unreadable"},
      {R"("v":null,"fr":30,)" + rest, "sticker.unreadable"},
      {R"("v":5,"fr":30,)" + rest, "sticker.unreadable"},
      {R"("v":"5","fr":30,"ip":60,"op":60,"w":100,"h":100,"layers":[1])", "sticker.unreadable"},
      {R"("v":"5","fr":30,"ip":0,"op":60,"w":512.0,"h":100,"layers":[1])", "sticker.unreadable"},
      {R"("v":"5","fr":30,"ip":0,"op":1e999,"w":100,"h":100,"layers":[1])", "sticker.unreadable"},
      {R"("v":"5","fr":29.97,"ip":0,"op":60,"w":100,"h":100,"layers":[1])", "ok"},
      {R"("v":"5","fr":30,"fr":30,)" + rest, "sticker.unreadable"},  // a member twice
      {R"("v":"5","fr":30,"ip":0,"op":60,"w":100,"h":100)", "sticker.unreadable"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(head(c.members)), c.expected) << c.members;
}

TEST(TgsInline, DocumentForms) {
  EXPECT_EQ(answer(head(kGood) + " \n\t\r"), "ok");
  EXPECT_EQ(answer(head(kGood) + " x"), "sticker.unreadable");
  EXPECT_EQ(answer(""), "sticker.unreadable");
  // An array is taken as well, with the values in the order v, fr, ip, op, w, h, layers; the next
  // case lacks the last one.
  EXPECT_EQ(answer(R"(["5",30,0,60,100,100,[{}]])"), "ok");
  EXPECT_EQ(answer(R"(["5",30,0,60,100,100])"), "sticker.unreadable");
  // The bad JSON sits in a member that is otherwise ignored, so skipped values must be well formed
  // too.
  EXPECT_EQ(answer(head(kGood + R"(,"x":[1,2,{"a":[}]})")), "sticker.unreadable");
}

TEST(TgsInline, BrokenGzip) {
  const auto whole = gzip(head(kGood));
  EXPECT_EQ(code_of(tgs_inline_json("application/x-tgsticker", head(kGood))), "sticker.unreadable");
  // The cut falls within gzip's 8-byte trailer: the compressed text is complete, yet the file is
  // refused.
  EXPECT_EQ(code_of(tgs_inline_json("application/x-tgsticker", whole.substr(0, whole.size() - 6))),
            "sticker.unreadable");
  auto corrupt = whole;
  // The trailer holds four bytes of CRC-32 and then four of length, so the fifth byte from the end
  // is the last one of the CRC.
  corrupt[corrupt.size() - 5] ^= 0x55;  // the checksum
  EXPECT_EQ(code_of(tgs_inline_json("application/x-tgsticker", corrupt)), "sticker.unreadable");
}

TEST(TgsInline, CeilingOnTheInflatedSize) {
  // Padding inside an ignored member brings the document to the exact size.
  auto sized = [](std::size_t total) {
    std::string base = head(kGood + R"(,"pad":"")");
    std::string doc = base;
    // The base ends in a quote and a brace, so two before the end is between the quotes of "pad".
    // `total` must not be below the base's size, or the unsigned subtraction wraps.
    doc.insert(doc.size() - 2, std::string(total - base.size(), 'a'));
    return doc;
  };
  EXPECT_EQ(answer(sized(kTgsMaxJsonBytes)), "ok");
  EXPECT_EQ(answer(sized(kTgsMaxJsonBytes + 1)), "sticker.too_large");
  // A bomb: 256 MiB of white space in under a megabyte; refused after the ceiling.
  const auto bomb = gzip(std::string(1024 * 1024, ' '), 256);
  ASSERT_LT(bomb.size(), 1024u * 1024);
  // White space alone is no document either, but the ceiling is reported and not the missing JSON.
  EXPECT_EQ(code_of(tgs_inline_json("application/x-tgsticker", bomb)), "sticker.too_large");
}

TEST(TgsInline, DeepNestingIsSkippedWithoutRecursion) {
  // Makes 800,000 bytes of brackets, still under the ceiling as the first case passes. One call
  // per level at this depth could exhaust the stack.
  const std::size_t depth = 400'000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(answer(head(R"("v":"5","fr":30,"ip":0,"op":60,"w":100,"h":100,"layers":[)" + deep + "]")), "ok");
  EXPECT_EQ(answer(head(R"("v":"5","fr":30,"ip":0,"op":60,"w":100,"h":100,"layers":[)" + std::string(depth, '['))),
            "sticker.unreadable");
  // One closing bracket is missing, so the object's own brace arrives while an array is still
  // open.
  EXPECT_EQ(answer(head(kGood + R"(,"meta":)" + std::string(depth, '[') + std::string(depth - 1, ']'))),
            "sticker.unreadable");
}

}  // namespace
}  // namespace murmelo::core
