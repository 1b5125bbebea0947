/*
 * Parses a version text into three numbers and optional pre-release and build identifiers, or
 * returns a message saying why it is malformed. parse_semver cuts the build part off first, then
 * the pre-release part, and checks what is left as the numeric core.
 */
#include "config/semver.h"

#include <charconv>

#include "result/try.h"

namespace vy::desktop::config {
namespace {

bool is_alnum_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // Empty text does not count as digits, so number rejects "1..3" instead of reading a zero.
  return !s.empty();
}

std::expected<std::uint64_t, std::string> number(std::string_view s) {
  if (!all_digits(s)) return std::unexpected("not a number: \"" + std::string(s) + "\"");
  if (s.size() > 1 && s.front() == '0') return std::unexpected("leading zero in \"" + std::string(s) + "\"");
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Digits alone do not guarantee a fit: 18446744073709551616 is one more than 64 bits hold and
  // ends here.
  if (ec != std::errc{} || p != s.data() + s.size()) return std::unexpected("number too large");
  return v;
}

std::expected<std::vector<std::string>, std::string> identifiers(std::string_view s, bool numeric_rule) {
  std::vector<std::string> out;
  for (;;) {
    std::size_t dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty()) return std::unexpected("empty identifier");
    for (char c : id)
      if (!is_alnum_hyphen(c)) return std::unexpected("invalid character in identifier");
    // Applies to wholly numeric identifiers: "01" fails, "0" and "0a" pass. Build identifiers skip
    // the rule.
    if (numeric_rule && all_digits(id) && id.size() > 1 && id.front() == '0')
      return std::unexpected("leading zero in pre-release identifier");
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // The plus sign goes first because build text may contain hyphens: "1.0.0+a-b" has no
  // pre-release part.
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      return std::unexpected("a version has three numbers: \"" + std::string(text) + "\"");
    VY_TRY(auto n, number(core.substr(0, dot)));
    *parts[i] = n;
    core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
  }
  // The flag, not the text, decides: "1.0.0-" has an empty part that must be refused.
  if (has_pre) {
    VY_TRY(auto ids, identifiers(pre, true));
    v.pre = std::move(ids);
  }
  if (has_build) {
    VY_TRY(auto ids, identifiers(build, false));
    v.build = std::move(ids);
  }
  return v;
}

}  // namespace vy::desktop::config
