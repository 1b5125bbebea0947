#include "links/open_links.h"

#include <unicode/uidna.h>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "prefs/server_file.h"
#include "result/try.h"
#include "text/unicode_text.h"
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
  if (domain.size() > 253 || domain.find('.') == std::string_view::npos) return false;
  if (domain.front() == '.' || domain.back() == '.') return false;
  for (char c : domain)
    if (!ascii_alnum(c) && c != '-' && c != '.') return false;
  return true;
}

// A host in Unicode as its ASCII form (IDNA, as browsers do); ASCII hosts unchanged.
std::optional<std::string> ascii_host(std::string_view host) {
  bool ascii = true;
  for (unsigned char c : host) ascii = ascii && c < 0x80;
  if (ascii) return std::string(host);
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(256, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const std::int32_t n = uidna_nameToASCII_UTF8(idna, host.data(), static_cast<std::int32_t>(host.size()), out.data(),
                                                static_cast<std::int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  if (U_FAILURE(status) || info.errors != 0 || n <= 0 || n > static_cast<std::int32_t>(out.size())) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// What a browser's address parser does before the strict parse: a Unicode host becomes
// its ASCII form, and non-ASCII bytes and the few characters a URL cannot hold as they
// stand are percent-encoded, so links with Arabic paths or a space in the query open.
std::optional<std::string> encode_for_parse(std::string_view text) {
  std::string out;
  std::size_t rest = 0;
  if (auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
    const std::size_t authority = scheme_end + 3;
    const std::size_t end = std::min(text.find_first_of("/?#", authority), text.size());
    std::string_view auth = text.substr(authority, end - authority);
    const std::size_t at = auth.rfind('@');
    std::string_view userinfo = at == std::string_view::npos ? std::string_view{} : auth.substr(0, at + 1);
    std::string_view hostport = at == std::string_view::npos ? auth : auth.substr(at + 1);
    std::string_view port;
    if (auto colon = hostport.rfind(':'); colon != std::string_view::npos && hostport.find(']') == std::string_view::npos) {
      port = hostport.substr(colon);
      hostport = hostport.substr(0, colon);
    }
    auto host = ascii_host(hostport);
    if (!host) return std::nullopt;
    out.append(text.substr(0, authority)).append(userinfo).append(*host).append(port);
    rest = end;
  }
  return out + murmelo::url::percent_encode_unsafe(text.substr(rest));
}

bool phone_ok(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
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
  auto encoded = encode_for_parse(murmelo::unicode::trim_lossy(text));
  if (!encoded) return refused;
  auto parsed = boost::urls::parse_uri(*encoded);
  if (!parsed) return refused;
  boost::urls::url url(*parsed);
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
  std::string language = lang == "ar" ? "ar" : "en";
  if (config_dir.empty()) return std::unexpected(ClientError::config("no app folders"));
  VY_TRY(auto base, load_api_base(config_dir, compiled_default));
  boost::urls::url url = base;
  url.set_encoded_path(std::string(url.encoded_path()) + std::string(page));
  url.set_encoded_query("lang=" + language);
  return std::string(url.buffer());
}

}  // namespace vy::desktop
