/*
 * Finds the first web link in free text and brings it to a normal form. find_first_link looks for
 * a prefix, cuts the candidate at a blank, quote or similar character, trims its end and passes it
 * to normalize_link_url. That function has encode_link_for_parse make the text parseable, then
 * accepts only http and https URLs with a host and no userinfo. A candidate that fails is skipped
 * and the search goes on behind it.
 */
#include "url/link_detect.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>

#include "text/ascii.h"
#include "text/unicode_text.h"
#include "url/percent.h"

namespace murmelo::url {
namespace {

bool is_directional(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool ends_candidate(std::int32_t c) {
  // An ill-formed byte has a negative code point and does not end the candidate.
  if (c < 0) return false;
  const auto u = static_cast<char32_t>(c);
  return unicode::is_white_space(u) || is_directional(u) || u == '"' || u == '\'' || u == '<' || u == '>' || u == '`';
}

bool letter_or_digit(std::int32_t c) {
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto cat = u_charType(c);
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

bool trailing_punctuation(std::int32_t c) {
  static constexpr std::array<char32_t, 14> kSet = {'!',    '*',    ',',    '.',    ':',    ';',    '?',
                                                    0x00BB, 0x060C, 0x061B, 0x061F, 0x2019, 0x201D, 0x2026};
  return c >= 0 && std::find(kSet.begin(), kSet.end(), static_cast<char32_t>(c)) != kSet.end();
}

// The last character of text: its start and code point.
std::pair<std::size_t, std::int32_t> last_char(std::string_view text) {
  std::pair<std::size_t, std::int32_t> out{0, -1};
  unicode::each_char(text, [&](std::size_t start, std::size_t, std::int32_t c) { out = {start, c}; });
  return out;
}

std::string_view trim_end(std::string_view c) {
  while (!c.empty()) {
    auto [start, ch] = last_char(c);
    if (trailing_punctuation(ch)) {
      c = c.substr(0, start);
      continue;
    }
    char open = 0;
    if (ch == ')') open = '(';
    if (ch == ']') open = '[';
    if (ch == '}') open = '{';
    if (open == 0) break;
    const auto opens = std::count(c.begin(), c.end(), open);
    const auto closes = std::count(c.begin(), c.end(), static_cast<char>(ch));
    if (closes <= opens) break;
    c = c.substr(0, start);
  }
  return c;
}

using text::ascii_lower;

// A host in Unicode as its ASCII form (IDNA, as browsers do); ASCII hosts unchanged.
std::optional<std::string> ascii_host(std::string_view host) {
  bool ascii = true;
  for (unsigned char c : host) ascii = ascii && c < 0x80;
  if (ascii) return std::string(host);
  UErrorCode status = U_ZERO_ERROR;
  // Nontransitional processing keeps characters such as the German sharp s distinct instead of
  // mapping them to "ss".
  UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(256, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const std::int32_t n = uidna_nameToASCII_UTF8(idna, host.data(), static_cast<std::int32_t>(host.size()), out.data(),
                                                static_cast<std::int32_t>(out.size()), &info, &status);
  // Closed before the result is checked, so each path below has released it.
  uidna_close(idna);
  // Problems with the name itself are reported in info.errors while status still says success, so
  // both need checking.
  if (U_FAILURE(status) || info.errors != 0 || n <= 0 || n > static_cast<std::int32_t>(out.size())) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

std::optional<std::string> encode_link_for_parse(std::string_view text) {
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
    // A bracketed IPv6 host contains colons itself, so "[::1]:8080" is not split; being ASCII, it
    // passes through ascii_host unchanged.
    if (auto colon = hostport.rfind(':'); colon != std::string_view::npos && hostport.find(']') == std::string_view::npos) {
      port = hostport.substr(colon);
      hostport = hostport.substr(0, colon);
    }
    auto host = ascii_host(hostport);
    if (!host) return std::nullopt;
    out.append(text.substr(0, authority)).append(userinfo).append(*host).append(port);
    rest = end;
  }
  return out + url::percent_encode_unsafe(text.substr(rest));
}

std::optional<std::string> normalize_link_url(std::string_view candidate) {
  if (candidate.size() > kMaxLinkBytes) return std::nullopt;
  // The fragment goes (everything from the first "#").
  // Bytes the URL grammar does not take are percent-encoded first, as a browser would.
  // A Unicode host takes its ASCII form, as opening the link does.
  const auto encoded = encode_link_for_parse(candidate.substr(0, candidate.find('#')));
  if (!encoded) return std::nullopt;
  // The absolute-URI grammar has no fragment, so this relies on the cut at "#" above.
  auto parsed = boost::urls::parse_absolute_uri(*encoded);
  if (!parsed) return std::nullopt;
  boost::urls::url url(*parsed);
  const std::string scheme = ascii_lower(url.scheme());
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (!url.has_authority() || url.encoded_host().empty()) return std::nullopt;
  if (url.has_userinfo()) return std::nullopt;
  url.normalize_scheme();
  url.set_encoded_host(ascii_lower(url.encoded_host()));
  // The scheme's own port is dropped, as the URL standard serialises it.
  if (url.has_port() && ((scheme == "http" && url.port() == "80") || (scheme == "https" && url.port() == "443") ||
                         url.port().empty()))
    url.remove_port();
  if (url.encoded_path().empty()) url.set_path_absolute(true);
  std::string out(url.buffer());
  // Checked again because encoding can lengthen the text: one escaped byte takes three characters.
  if (out.size() > kMaxLinkBytes) return std::nullopt;
  return out;
}

std::optional<std::string> find_first_link(std::string_view text) {
  // Lower-casing keeps the byte length, so positions found here are valid in text as well.
  const std::string lower = ascii_lower(text);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = std::string::npos;
    // npos is the largest value, so a prefix that is not found never wins the minimum.
    for (std::string_view p : {"https://", "http://", "www."}) start = std::min(start, lower.find(p, pos));
    if (start == std::string::npos) return std::nullopt;
    std::size_t end = text.size();
    unicode::each_char(text.substr(start), [&](std::size_t off, std::size_t, std::int32_t c) {
      if (end == text.size() && ends_candidate(c)) end = start + off;
    });
    // Set before the checks below, so that each continue moves on past this candidate.
    pos = std::max(end, start + 1);
    if (start > 0) {
      auto [_, before] = last_char(text.substr(0, start));
      if (letter_or_digit(before)) continue;
    }
    std::string_view cand = trim_end(text.substr(start, end - start));
    if (cand.empty()) continue;
    std::string link(cand);
    if (ascii_lower(link.substr(0, 4)) == "www.") link = "https://" + link;
    if (auto n = normalize_link_url(link)) return n;
  }
  return std::nullopt;
}

}  // namespace murmelo::url
