// Fuzz target over the page scan of link previews: any bytes, read under one of a few
// charsets, give fields within their limits, in well-formed UTF-8.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chat/previews/page_parse.h"
#include "text/unicode_text.h"

namespace {

void check(const std::optional<std::string>& field, std::size_t max_chars) {
  if (!field) return;
  auto chars = murmelo::unicode::decode_utf8(*field);
  if (!chars || chars->empty() || chars->size() > max_chars) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<std::string_view, 4> kTypes = {
      "text/html", "text/html; charset=windows-1251", "text/html; charset=shift_jis", "text/html; charset=utf-16le"};
  if (size == 0) return 0;
  const std::string_view type = kTypes[data[0] % kTypes.size()];
  const std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto fields = murmelo::core::parse_preview_html(murmelo::core::decode_page_text(page, type));
  check(fields.title, 200);
  check(fields.description, 300);
  check(fields.site_name, 80);
  if (fields.image && (fields.image->empty() || fields.image->size() > 2048)) std::abort();
  return 0;
}
