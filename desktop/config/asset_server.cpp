/*
 * Turns a page request into a response in stages: the request is reduced to a decoded path, the
 * path to a normalised key, and the key to a list of candidates tried in order against the
 * provider. The first candidate that unpacks decides the content type, the policy header and the
 * body. Decoding comes before the split into segments, so an escaped separator still counts as a
 * separator. The server keeps no changing state between calls; what a call builds lives in its own
 * locals and its response.
 */
#include "config/asset_server.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "text/ascii.h"
#include "url/percent.h"

namespace vy::desktop::config {
namespace {

// Last candidate of a navigation, written as a finished key because it does not pass through
// asset_key.
constexpr std::string_view kIndexKey = "/index.html";

using murmelo::text::ascii_iequals;

// Length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  // The cast keeps bytes from 0x80 up from comparing as negative where char is signed.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  // Bounds for the second byte alone; later bytes take the full 0x80 to 0xBF. E0 and F0 raise the
  // lower bound to refuse overlong forms, ED lowers the upper one to refuse surrogates, and F4
  // stops at U+10FFFF. So ED A0 80 gives 0.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte, C0 or C1 (which could only start an overlong form), or F5 and
    // above.
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

// A bad byte costs one U+FFFD and the scan resumes at the very next byte: E2 82 41 becomes two
// U+FFFD and then "A".
std::string percent_decode_utf8(std::string_view in) {
  const std::string raw = murmelo::url::percent_decode(in);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t n = utf8_sequence(raw, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw, i, n);
      i += n;
    }
  }
  return out;
}

bool starts_with_bytes(std::span<const std::byte> b, std::size_t at, std::string_view sig) {
  if (b.size() < at + sig.size()) return false;
  return std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

// An empty result means that no signature matched, which sends content_type_for on to the second
// extension table.
std::string_view sniff(std::span<const std::byte> b) {
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (starts_with_bytes(b, 0, "wOF2") || starts_with_bytes(b, 0, "wOFF")) return "application/font-woff";
  if (starts_with_bytes(b, 0, "ID3")) return "audio/mpeg";
  // An MPEG audio frame: eleven sync bits set and the layer bits not zero. JPEG's FF D8 fails
  // here, since D8 & E0 is C0, and so reaches its own check below.
  if (b.size() >= 2 && u(0) == 0xFF && (u(1) & 0xE0) == 0xE0 && (u(1) & 0x06) != 0) return "audio/mpeg";
  if (starts_with_bytes(b, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with_bytes(b, 0, "GIF87a") || starts_with_bytes(b, 0, "GIF89a")) return "image/gif";
  if (b.size() >= 3 && u(0) == 0xFF && u(1) == 0xD8 && u(2) == 0xFF) return "image/jpeg";
  if (starts_with_bytes(b, 0, "RIFF") && starts_with_bytes(b, 8, "WEBP")) return "image/webp";
  if (starts_with_bytes(b, 0, "RIFF") && starts_with_bytes(b, 8, "WAVE")) return "audio/wav";
  if (starts_with_bytes(b, 0, "OggS")) return "audio/ogg";
  // The explicit length is needed: a literal measured up to its first zero byte would have length
  // 0 here and match every buffer.
  if (starts_with_bytes(b, 0, std::string_view("\0asm", 4))) return "application/wasm";
  if (starts_with_bytes(b, 0, "\x1a\x45\xdf\xa3")) return "video/webm";
  // The box size takes the first four bytes, so the mark sits at offset 4.
  if (starts_with_bytes(b, 4, "ftyp")) return "video/mp4";
  if (starts_with_bytes(b, 0, "%PDF-")) return "application/pdf";
  if (starts_with_bytes(b, 0, std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  return {};
}

std::string extension_of(std::string_view key) {
  std::size_t slash = key.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  // A leading dot does not start an extension, so "/.hidden" has none and counts as a navigation,
  // while "/a.tar.GZ" gives "gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  return murmelo::text::ascii_lower(name.substr(dot + 1));
}

struct TypeByExtension {
  std::string_view ext;
  std::string_view type;
};

// Consulted before the signatures, so these extensions settle the type whatever the first bytes
// are.
constexpr std::array kTextTypes{
    TypeByExtension{"css", "text/css"},          TypeByExtension{"csv", "text/csv"},
    TypeByExtension{"html", "text/html"},        TypeByExtension{"js", "text/javascript"},
    TypeByExtension{"mjs", "text/javascript"},   TypeByExtension{"json", "application/json"},
    TypeByExtension{"jsonld", "application/ld+json"}, TypeByExtension{"svg", "image/svg+xml"},
    TypeByExtension{"txt", "text/plain"},
};

// Consulted only when sniff finds nothing: a .woff2 file with its usual signature goes out as
// application/font-woff, not font/woff2.
constexpr std::array kOtherTypes{
    TypeByExtension{"bin", "application/octet-stream"}, TypeByExtension{"png", "image/png"},
    TypeByExtension{"jpg", "image/jpeg"},    TypeByExtension{"jpeg", "image/jpeg"},
    TypeByExtension{"gif", "image/gif"},     TypeByExtension{"webp", "image/webp"},
    TypeByExtension{"ico", "image/x-icon"},  TypeByExtension{"woff", "font/woff"},
    TypeByExtension{"woff2", "font/woff2"},  TypeByExtension{"ttf", "font/ttf"},
    TypeByExtension{"otf", "font/otf"},      TypeByExtension{"mp3", "audio/mpeg"},
    TypeByExtension{"ogg", "audio/ogg"},     TypeByExtension{"wav", "audio/wav"},
    TypeByExtension{"webm", "video/webm"},   TypeByExtension{"mp4", "video/mp4"},
    TypeByExtension{"wasm", "application/wasm"}, TypeByExtension{"map", "application/json"},
};

template <std::size_t N>
std::string_view lookup(const std::array<TypeByExtension, N>& table, std::string_view ext) {
  for (const auto& t : table)
    if (t.ext == ext) return t.type;
  return {};
}

// A request for a file (under /assets/, or with an extension other than .html) gets a
// 404 when the file is missing; only navigations fall back to the page.
bool is_navigation(std::string_view key) {
  if (key.starts_with("/assets/")) return false;
  std::string ext = extension_of(key);
  return ext.empty() || ext == "html";
}

}  // namespace

// Compares names without regard to ASCII case and takes the first match. The view points into this
// response, so it must not outlive the response or a change to its headers.
std::optional<std::string_view> AssetResponse::header(std::string_view name) const {
  for (const auto& h : headers)
    if (ascii_iequals(h.name, name)) return h.value;
  return std::nullopt;
}

std::string asset_request_path(std::string_view request) {
  // Cut first, so that a "://" inside a query is not taken for the end of a scheme.
  request = request.substr(0, request.find_first_of("?#"));
  if (std::size_t scheme = request.find("://"); scheme != std::string_view::npos) {
    std::size_t path = request.find('/', scheme + 3);
    request = path == std::string_view::npos ? std::string_view{} : request.substr(path);
  }
  // Done before decoding, so a final "%2F" is not removed here. For "/settings/?tab=1" the steps
  // give "/settings/", "/settings" and then "settings".
  if (request.ends_with('/')) request.remove_suffix(1);
  std::string path = percent_decode_utf8(request);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // Each turn handles one segment; the last one sets start to size + 1, which ends the loop.
  // "a//./b\c" becomes "/a/b/c".
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    if (!seg.empty() && seg != ".") {
      key += '/';
      key += seg;
    }
    start = end + 1;
  }
  if (key.empty()) key.push_back('/');
  return key;
}

std::string content_type_for(std::string_view key, std::span<const std::byte> bytes) {
  std::string ext = extension_of(key);
  if (auto t = lookup(kTextTypes, ext); !t.empty()) return std::string(t);
  if (auto t = sniff(bytes); !t.empty()) return std::string(t);
  if (auto t = lookup(kOtherTypes, ext); !t.empty()) return std::string(t);
  return "text/html";
}

AssetServer::AssetServer(std::shared_ptr<const AssetProvider> assets,
                         std::optional<ContentSecurityPolicy> policy, bool complete_per_page)
    : assets_(std::move(assets)), policy_(std::move(policy)), complete_per_page_(complete_per_page) {}

AssetResponse AssetServer::serve(std::string_view request) const {
  const std::string path = asset_request_path(request);
  const std::string key = asset_key(path);

  // The exact key goes first. For "settings" the list is "/settings", "/settings.html",
  // "/settings/index.html" and "/index.html"; a file request such as "/logo.png" has just its own
  // key.
  std::vector<std::string> candidates{key};
  if (is_navigation(key)) {
    candidates.push_back(asset_key(path + ".html"));
    candidates.push_back(asset_key(path + "/index.html"));
    candidates.emplace_back(kIndexKey);
  }

  for (const auto& candidate : candidates) {
    auto bytes = assets_->unpack(candidate);
    if (!bytes) continue;  // missing, or does not decompress: try the next one
    AssetResponse response;
    // Typed by the candidate that was found, not by the requested key, so a fallback to the page
    // is sent as text/html.
    response.headers.push_back({"Content-Type", content_type_for(candidate, *bytes)});
    if (candidate.ends_with(".html") && policy_) {
      // complete_policy writes the nonces into this copy, so the copy must go back into the body
      // below; otherwise the header would name nonces that the page does not carry.
      std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      std::string value = complete_per_page_
                              ? complete_policy(*policy_, text, assets_->script_hashes(),
                                                assets_->page_hashes(candidate))
                              : policy_->header_value();
      response.headers.push_back({"Content-Security-Policy", std::move(value)});
      const auto* p = reinterpret_cast<const std::byte*>(text.data());
      bytes->assign(p, p + text.size());
    }
    response.body = std::move(*bytes);
    return response;
  }

  AssetResponse missing;
  // A navigation that finds not even the page is the program's fault, not the page's.
  missing.status = is_navigation(key) ? 500 : 404;
  missing.headers.push_back({"Content-Type", "text/plain"});
  std::string text = "asset not found: " + path;
  const auto* p = reinterpret_cast<const std::byte*>(text.data());
  missing.body.assign(p, p + text.size());
  return missing;
}

}  // namespace vy::desktop::config
