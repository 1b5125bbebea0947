/*
 * Checks sticker files and pack titles on this side, so a bad one gets an error of the service's
 * form without a request, and shapes sticker data for encrypted chats by padding its size and
 * naming it by id and type. The helpers keep no state between calls; the one that reports a failed
 * Telegram request also logs it, with the addresses it finds taken out first.
 */
#include "chat/stickers/checks.h"

#include <algorithm>
#include <array>
#include <optional>

#include "logging/log.h"
#include "chat/stickers/file_access.h"
#include "text/ascii.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

constexpr std::array<std::string_view, 4> kStickerTypes{"image/png", "image/webp", "video/webm",
                                                        "application/x-tgsticker"};
// Ascending, because pad_sticker_data takes the first size that fits; the last one equals
// kStickerMaxBytes.
constexpr std::array<std::size_t, 6> kBuckets{16'384, 32'768, 65'536, 131'072, 262'144, 524'288};
constexpr std::size_t kVoidHead = 9;  // ID, the 0x01 size marker and seven length bytes

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

using text::ascii_lower;

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

ClientError sticker_error(std::string_view code) { return ClientError::server(std::string(code), std::nullopt, 400); }

bool content_type_is(std::string_view content_type, std::string_view type) {
  // Parameters are cut off before the comparison: "image/png; charset=x" compares as "image/png".
  auto essence = trim_ascii(content_type.substr(0, content_type.find(';')));
  if (essence.size() != type.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i)
    if (ascii_lower(essence[i]) != ascii_lower(type[i])) return false;
  return true;
}

Result<std::string> check_sticker_upload(std::string_view file_name, std::uint64_t size) {
  std::string type = guess_content_type(file_name);
  bool accepted = false;
  for (auto t : kStickerTypes) accepted = accepted || type == t;
  if (!accepted) return std::unexpected(sticker_error(codes::sticker_format_invalid));
  // The type is judged before the size, so an empty file of a foreign type is reported as a wrong
  // format.
  if (size == 0) return std::unexpected(sticker_error(codes::sticker_unreadable));
  if (size > kStickerMaxBytes) return std::unexpected(sticker_error(codes::sticker_too_large));
  return type;
}

Result<std::string> clean_pack_title(std::string_view title) {
  std::string kept;
  kept.reserve(title.size());
  unicode::each_char(title, [&](std::size_t start, std::size_t length, std::int32_t c) {
    if (c >= 0 && is_control(static_cast<char32_t>(c))) return;
    kept.append(title.substr(start, length));
  });
  // Trimmed only after the control characters are gone, since removing one can leave a space at
  // the edge.
  std::string out = unicode::trim(kept);
  std::size_t count = 0;
  unicode::each_char(out, [&](std::size_t, std::size_t, std::int32_t) { ++count; });
  if (count == 0 || count > 64) return std::unexpected(sticker_error(codes::sticker_pack_title_invalid));
  return out;
}

std::string pad_sticker_data(std::string_view data, std::string_view content_type) {
  const std::size_t n = data.size();
  const bool webm = content_type == "video/webm";
  std::optional<std::size_t> bucket;
  for (auto b : kBuckets) {
    // WebM needs an exact fit or room for the nine-byte head: 16,380 bytes plus 9 pass 16,384, so
    // they go to 32,768, whereas a PNG of that size stays in the first bucket.
    if (webm ? (n == b || n + kVoidHead <= b) : n <= b) {
      bucket = b;
      break;
    }
  }
  if (!bucket) return std::string(data);
  std::string out;
  out.reserve(*bucket);
  out.append(data);
  if (n == *bucket) return out;
  if (webm) {
    // For those 16,380 WebM bytes the payload is 32,768 - 16,380 - 9 = 16,379, written below as
    // seven bytes, highest first.
    const std::uint64_t payload = *bucket - n - kVoidHead;
    out.push_back(static_cast<char>(0xEC));
    out.push_back(static_cast<char>(0x01));
    for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<char>((payload >> shift) & 0xFF));
  }
  // Fills the payload of the Void element, or the whole padding of another type.
  out.resize(*bucket, '\0');
  return out;
}

namespace {
// Every address in the text, up to the next white space or quote, replaced by "<url>".
std::string without_urls(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    auto http = text.find("http://", at);
    auto https = text.find("https://", at);
    // npos is the largest value, so the minimum is the nearer address, or npos when neither is
    // left.
    auto start = std::min(http, https);
    if (start == std::string_view::npos) break;
    out.append(text.substr(at, start - at));
    out += "<url>";
    // The character that ends the address stays in the text; an address running to the end leaves
    // nothing more to copy.
    at = text.find_first_of(" \t\r\n'\"", start);
    if (at == std::string_view::npos) return out;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

ClientError telegram_request_failed(TransportFailure error) {
  auto log = logging::logger("murmelo_core::chat::telegram");
  if (log->should_log(spdlog::level::info)) {
    std::string text;
    for (const auto& part : error.chain) text += (text.empty() ? "" : ": ") + without_urls(part);
    if (text.empty()) text = "curl code " + std::to_string(error.curl_code);
    log->info("telegram request failed error={}", text);
  }
  return sticker_error(codes::telegram_unreachable);
}

std::string sticker_file_name(const Uuid& id, std::string_view content_type) {
  std::string_view ext = content_type == "application/x-tgsticker" ? "tgs"
                         : content_type == "video/webm"            ? "webm"
                         : content_type == "image/png"             ? "png"
                                                                   : "webp";
  return "sticker." + id.to_string() + "." + std::string(ext);
}

}  // namespace murmelo::core
