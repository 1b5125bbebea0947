/*
 * Builds the address strings for web links, contacts and legal pages, or returns a config error
 * instead. A web link is checked, trimmed and encoded before Boost.URL parses it, and the result
 * is the normalised URL, not the caller's text. Contacts are matched byte by byte, and a legal
 * page is derived from the configured API base. The functions share no state and open nothing
 * themselves.
 */
#include "links/open_links.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "prefs/server_file.h"
#include "result/try.h"
#include "text/unicode_text.h"
#include "url/link_detect.h"
#include "url/percent.h"

namespace vy::desktop {
namespace {

using murmelo::core::ClientError;

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool email_ok(std::string_view value) {
  auto at = value.find('@');
  if (at == std::string_view::npos) return false;
  auto local = value.substr(0, at), domain = value.substr(at + 1);
  if (local.empty() || local.size() > 64) return false;
  for (char c : local)
    if (!ascii_alnum(c) && c != '.' && c != '_' && c != '%' && c != '+' && c != '-') return false;
  // The search for a dot also refuses an empty domain, so front() and back() below have a
  // character to read. A second '@' lands in the domain and fails the byte check.
  if (domain.size() > 253 || domain.find('.') == std::string_view::npos) return false;
  if (domain.front() == '.' || domain.back() == '.') return false;
  for (char c : domain)
    if (!ascii_alnum(c) && c != '-' && c != '.') return false;
  return true;
}

bool phone_ok(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  // The length is counted without the plus: "+1234567" has seven digits and passes, "+123456" has
  // six and fails.
  if (value.size() < 7 || value.size() > 15) return false;
  for (char c : value)
    if (!ascii_digit(c)) return false;
  return true;
}

}  // namespace

murmelo::core::Result<std::string> link_to_open(std::string_view text) {
  auto refused = std::unexpected(ClientError::config("link"));
  // Decoding first: invalid UTF-8 is refused, not repaired.
  if (!murmelo::unicode::decode_utf8(text)) return refused;
  auto encoded = murmelo::url::encode_link_for_parse(murmelo::unicode::trim_lossy(text));
  if (!encoded) return refused;
  auto parsed = boost::urls::parse_uri(*encoded);
  if (!parsed) return refused;
  boost::urls::url url(*parsed);
  // Lower-cases the scheme first, so "HTTPS" passes the exact comparison below.
  url.normalize_scheme();
  if (url.scheme() != "http" && url.scheme() != "https") return refused;
  if (!url.has_authority() || url.encoded_host().empty()) return refused;
  url.normalize_authority();
  if (url.encoded_path().empty()) url.set_path_absolute(true);
  return std::string(url.buffer());
}

murmelo::core::Result<std::string> contact_to_open(std::string_view kind, std::string_view value) {
  if (kind == "email" && email_ok(value)) return "mailto:" + std::string(value);
  if (kind == "phone" && phone_ok(value)) return "tel:" + std::string(value);
  return std::unexpected(ClientError::config("contact"));
}

murmelo::core::Result<std::string> legal_page_to_open(std::string_view page, std::string_view lang,
                                                      const std::filesystem::path& config_dir,
                                                      std::string_view compiled_default) {
  if (page != "terms" && page != "privacy") return std::unexpected(ClientError::config("legal page"));
  // Only the exact text "ar" selects Arabic; "ar-EG" or an empty text gives English.
  std::string language = lang == "ar" ? "ar" : "en";
  if (config_dir.empty()) return std::unexpected(ClientError::config("no app folders"));
  VY_TRY(auto base, load_api_base(config_dir, compiled_default));
  boost::urls::url url = base;
  // No separator is added, so the join relies on the base path ending in '/': "/v1/" gives
  // "/v1/terms".
  url.set_encoded_path(std::string(url.encoded_path()) + std::string(page));
  url.set_encoded_query("lang=" + language);
  return std::string(url.buffer());
}

}  // namespace vy::desktop
