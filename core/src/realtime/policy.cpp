/*
 * Backs the readers of the policy record: while read_client_policy_json walks the text, a strict
 * switch hands a word it does not know to restrictive, and the minimum version goes through
 * parse_app_version. Neither fails the read: the first logs and returns the caller's choice, the
 * second gives none. No state is kept between calls.
 */
#include "realtime/policy.h"

#include <fmt/format.h>

#include "logging/log.h"

namespace murmelo::core {

namespace {

constexpr std::string_view kTarget = "murmelo_core::realtime";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A word from the service as a log field: at most 64 bytes, non-printable bytes escaped.
std::string loggable(std::string_view word) {
  std::string out;
  // Unsigned, so that byte 0xe9 prints as \xe9; a negative char would format with a minus sign.
  for (unsigned char c : word.substr(0, 64)) {
    if (c >= 0x20 && c < 0x7f && c != '\\')
      out += static_cast<char>(c);
    else
      out += fmt::format("\\x{:02x}", c);
  }
  if (word.size() > 64) out += "...";
  return out;
}

}  // namespace

std::optional<AppVersion> parse_app_version(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::uint16_t parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    const std::string_view part = i == 2 ? text : text.substr(0, dot);
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    // Four digits keep value at 9999 or below, so the cast to 16 bits loses nothing.
    if (part.empty() || part.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    parts[i] = static_cast<std::uint16_t>(value);
    if (i < 2) text.remove_prefix(dot + 1);
  }
  return AppVersion{parts[0], parts[1], parts[2]};
}

std::string to_string(const AppVersion& v) { return fmt::format("{}.{}.{}", v.major, v.minor, v.patch); }

namespace policy_words {

bool restrictive(std::string_view key, std::string_view word, bool choice) {
  logging::logger(kTarget)->warn("unknown policy word; taking the restrictive choice key={} word=\"{}\"", key,
                                 loggable(word));
  return choice;
}

}  // namespace policy_words

json::Result<ClientPolicy> read_client_policy_json(std::string_view text) {
  return json::read_text<ClientPolicy>(text, json::Rules::stored);
}

}  // namespace murmelo::core
