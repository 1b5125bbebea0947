/*
 * Decides whether a file may be sent and turns refusals and read failures into client errors with
 * status 400. The name rules work on the last path component, and take the text after its last dot
 * as the extension. Two readings of that extension live here: the blocking rule first strips
 * trailing dots and blanks, the content type guess does not. The functions share no state and can
 * be called in any order.
 */
#include "chat/files/checks.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text/ascii.h"
#include "text/unicode_text.h"

namespace murmelo::core {

namespace {

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};
// The lookup is a binary search, so the entries must be sorted by extension in byte order and
// written in lower case; one out of place may not be found.
constexpr ExtensionType kExtensionTable[] = {
#include "chat/files/extension_table.inc"
};

using text::ascii_lower;

// Both separators cut, whatever the platform: "a/b\c.txt" gives "c.txt", and a name ending in a
// separator gives an empty view.
std::string_view last_component(std::string_view name) {
  auto cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

ClientError file_error(std::string_view code) { return ClientError::server(std::string(code), std::nullopt, 400); }

constexpr std::uint64_t kMiB = 1024 * 1024;

}  // namespace

std::optional<UploadCheck> check_upload(const UploadLimits& limits, std::string_view name, std::uint64_t size,
                                        bool voice) {
  // An empty file is refused before the voice rule, so this holds for voice notes too. A size
  // equal to the limit passes.
  if (size == 0) return UploadCheck::empty;
  if (voice) return size > limits.max_voice_bytes ? std::optional(UploadCheck::too_large) : std::nullopt;
  if (size > limits.max_file_bytes) return UploadCheck::too_large;
  if (has_listed_extension(limits.blocked_extensions, name)) return UploadCheck::type_blocked;
  return std::nullopt;
}

ClientError upload_check_error(UploadCheck check) {
  switch (check) {
    case UploadCheck::empty: return file_error(codes::file_empty);
    case UploadCheck::too_large: return file_error(codes::file_too_large);
    case UploadCheck::type_blocked: break;
  }
  return file_error(codes::file_type_blocked);
}

std::optional<std::string> file_extension(std::string_view name) {
  // "docs/Setup.EXE. ." loses its trailing ". ." and gives "exe"; ".profile" has its only dot at 0
  // and gives none.
  std::string_view base = last_component(name);
  while (!base.empty() && (base.back() == '.' || base.back() == ' ')) base.remove_suffix(1);
  auto dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return unicode::lower(base.substr(dot + 1));
}

// The comparison is exact against a lower-cased extension, so an entry of the list with capitals
// or a leading dot matches nothing.
bool has_listed_extension(const std::vector<std::string>& list, std::string_view name) {
  auto ext = file_extension(name);
  return ext && std::find(list.begin(), list.end(), *ext) != list.end();
}

std::string guess_content_type(std::string_view name) {
  const std::string fallback = "application/octet-stream";
  std::string_view base = last_component(name);
  if (base.empty() || base == "..") return fallback;
  auto dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fallback;
  // Trailing dots are kept here: "a.pdf." has an empty extension and gets the fallback.
  std::string ext = ascii_lower(base.substr(dot + 1));
  if (ext.empty()) return fallback;
  if (unicode::decode_utf8(ext)) {
    if (ext == "m4a" || ext == "m4b") return "audio/mp4";
    if (ext == "tgs") return "application/x-tgsticker";
  }
  auto it = std::lower_bound(std::begin(kExtensionTable), std::end(kExtensionTable), ext,
                             [](const ExtensionType& e, const std::string& x) { return e.extension < x; });
  if (it != std::end(kExtensionTable) && it->extension == ext) return std::string(it->type);
  return fallback;
}

std::optional<std::uint64_t> inline_size_limit(std::string_view content_type) {
  static constexpr std::pair<std::string_view, std::uint64_t> kInline[] = {
      {"image/png", 20 * kMiB},       {"image/gif", 20 * kMiB},       {"image/jpeg", 20 * kMiB},
      {"image/webp", 20 * kMiB},      {"audio/mp4", 25 * kMiB},       {"audio/aac", 25 * kMiB},
      {"audio/ogg", 25 * kMiB},       {"audio/wav", 25 * kMiB},       {"audio/mpeg", 25 * kMiB},
      {"audio/webm", 25 * kMiB},      {"audio/wave", 25 * kMiB},      {"audio/x-wav", 25 * kMiB},
      {"application/ogg", 25 * kMiB}, {"video/mp4", 25 * kMiB},       {"video/webm", 25 * kMiB},
      {"application/x-tgsticker", 128 * 1024},
  };
  // Parameters are cut before the comparison: "Audio/OGG; codecs=opus" is looked up as "audio/ogg"
  // and gives 25 MiB. Without a ';' the whole text is taken.
  std::string_view bare = content_type.substr(0, content_type.find(';'));
  std::string type = ascii_lower(unicode::trim(bare));
  for (const auto& [t, ceiling] : kInline)
    if (t == type) return ceiling;
  return std::nullopt;
}

ClientError map_upload_io_error(const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory) return file_error(codes::file_missing);
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return file_error(codes::file_no_access);
  if (error == file_ended_early()) return file_error(codes::file_changed);
  return file_error(codes::file_unreadable);
}

Result<std::string> trimmed_caption(const std::optional<std::string>& text) {
  if (!text) return std::string();
  std::string trimmed = unicode::trim(*text);
  // The limit counts characters of the trimmed text, not bytes: 4000 pass, 4001 do not.
  std::size_t chars = 0;
  unicode::each_char(trimmed, [&](std::size_t, std::size_t, auto) { ++chars; });
  if (chars > 4000) return std::unexpected(file_error(codes::message_too_long));
  return trimmed;
}

}  // namespace murmelo::core
