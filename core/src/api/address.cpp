/*
 * Checks the configured server address and builds the other addresses from it. The parser leaves a
 * base whose path ends in a slash, and the join relies on that, since it keeps the base path only
 * up to its last slash. The realtime address is an ordinary API address with its scheme changed
 * and a ticket added. White space is recognized by its UTF-8 bytes, and identifiers are brought to
 * one spelling before they name a folder.
 */
#include "api/address.h"

#include <boost/url/parse.hpp>

#include <stdexcept>

#include "api/http_client.h"
#include "text/ascii.h"
#include "url/percent.h"

namespace murmelo::core {
namespace {

constexpr std::string_view not_a_url = "server address is not a valid URL";
constexpr std::string_view must_use_https = "server address must use https";
constexpr std::string_view no_extras = "server address must not carry credentials, a query or a fragment";

// Length of a Unicode white-space character at the start (or end) of s, else 0.
std::size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  static constexpr std::string_view wide[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
      "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto w : wide) {
    if (s.starts_with(w)) return w.size();
  }
  // U+2000..U+200A
  if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A) {
    // The range ends at U+200A, so the zero-width space U+200B is not trimmed.
    return 3;
  }
  return 0;
}

std::size_t space_at_back(std::string_view s) {
  // Tries endings of one to three bytes and takes one only if all of it is a single white-space
  // character. A final "à" (C3 A0) stays, since its last byte alone does not match and the pair is
  // not C2 A0.
  for (std::size_t n : {1u, 2u, 3u}) {
    if (s.size() >= n && space_at_front(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

std::string_view trim_unicode(std::string_view s) {
  while (auto n = space_at_front(s)) s.remove_prefix(n);
  while (auto n = space_at_back(s)) s.remove_suffix(n);
  return s;
}

// Removes "." and ".." segments (RFC 3986 5.2.4) from an absolute path.
std::string remove_dot_segments(std::string_view path) {
  // "/a/./b/../c/" keeps "a", "c" and a last empty segment, giving "/a/c/". The loop also runs
  // when start equals the path's size, which is what yields that empty segment and so keeps the
  // final slash.
  std::vector<std::string_view> kept;
  std::size_t start = 1;  // past the leading "/"
  bool trailing_slash = false;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto seg = path.substr(start, end - start);
    bool last = end == path.size();
    if (seg == ".") {
      // A dot segment at the end names a folder, so "/a/b/.." becomes "/a/" and not "/a".
      trailing_slash = last;
    } else if (seg == "..") {
      // At the root there is nothing to remove and ".." is simply dropped.
      if (!kept.empty()) kept.pop_back();
      trailing_slash = last;
    } else {
      kept.push_back(seg);
      trailing_slash = false;
    }
    start = end + 1;
  }
  std::string out;
  for (auto seg : kept) {
    out.push_back('/');
    out.append(seg);
  }
  if (trailing_slash || out.empty()) out.push_back('/');
  return out;
}

// Boost.URL 1.81 writes a lone "/" path as "/./"; an empty absolute path is "/".
void set_path(Url& url, const std::string& path) {
  if (path == "/") {
    url.set_encoded_path("");
    url.set_path_absolute(true);
  } else {
    url.set_encoded_path(path);
  }
}

}  // namespace

Result<Url> parse_server_address(std::string_view text) {
  auto trimmed = trim_unicode(text);
  // A scheme is required here, so a bare host name is reported as not being a URL rather than as
  // lacking https.
  auto parsed = boost::urls::parse_uri(trimmed);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) {
    return std::unexpected(ClientError::config(std::string(not_a_url)));
  }
  Url url(*parsed);
  url.normalize_scheme();
  if (url.scheme() != "https") return std::unexpected(ClientError::config(std::string(must_use_https)));
  if (!url.encoded_user().empty() || !url.encoded_password().empty() || url.has_query() || url.has_fragment()) {
    return std::unexpected(ClientError::config(std::string(no_extras)));
  }
  // An "@" with an empty user and password passes the check above, and is taken out here.
  url.remove_userinfo();
  url.normalize_authority();
  std::string path = url.encoded_path().empty() ? std::string("/") : remove_dot_segments(url.encoded_path());
  // Without the final slash, a base of "/api" would lose "api" in the join, which cuts after the
  // last slash.
  if (!path.ends_with('/')) path.push_back('/');
  set_path(url, path);
  return url;
}

Url api_url(const Url& base, std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::optional<std::string_view> query;
  // The fragment is cut before the "?" is looked for, so a "?" behind a "#" does not start a
  // query.
  if (auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  if (auto q = path.find('?'); q != std::string_view::npos) {
    query = path.substr(q + 1);
    path = path.substr(0, q);
  }
  std::string base_path(base.encoded_path());
  auto last = base_path.rfind('/');
  base_path = last == std::string::npos ? std::string("/") : base_path.substr(0, last + 1);
  if (!base_path.starts_with('/')) base_path.insert(0, "/");
  Url url = base;
  url.remove_query();
  url.remove_fragment();
  try {
    // A base path of "/api/" and "v1/me" give "/api/v1/me". Dot segments are resolved after the
    // join, over the combined path.
    set_path(url, remove_dot_segments(base_path + murmelo::url::percent_encode_path(path)));
    if (query) url.set_encoded_query(murmelo::url::percent_encode_query(*query));
  } catch (const std::exception&) {
    // The return type has no room for an error, so a failed join is thrown as a programming error.
    throw std::logic_error("static API paths always join");
  }
  return url;
}

Url realtime_url(const Url& base, std::string_view ticket) {
  Url url = api_url(base, "v1/realtime");
  url.set_scheme(url.scheme() == "https" ? "wss" : "ws");
  std::string query(url.encoded_query());
  if (url.has_query() && !query.empty()) query.push_back('&');
  // Encoded so that a "&" or "+" inside the ticket stays part of its value.
  query += "ticket=" + form_encode(ticket);
  url.set_encoded_query(query);
  return url;
}

QueryPairs list_query_params(std::string_view query, std::optional<std::string_view> cursor) {
  QueryPairs pairs;
  // Trimming only decides whether the query is blank; the text is sent with its spaces.
  if (!trim_unicode(query).empty()) pairs.emplace_back("q", std::string(query));
  if (cursor) pairs.emplace_back("cursor", std::string(*cursor));
  return pairs;
}

std::optional<std::string> canonical_uuid(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    // The hyphens sit between groups of 8, 4, 4, 4 and 12 digits; every other position must hold a
    // hex digit.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
      continue;
    }
    if (!text::is_hex_digit(c)) return std::nullopt;
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Result<std::filesystem::path> path_with_id(const std::filesystem::path& folder, std::string_view uuid) {
  auto id = canonical_uuid(uuid);
  if (!id) return std::unexpected(ClientError::protocol("identifier is not a UUID"));
  // The canonical text has only hex digits and hyphens, so it adds exactly one path component, and
  // the same UUID in upper or lower case leads to the same entry.
  return folder / *id;
}

}  // namespace murmelo::core
