/*
 * Keeps the fault rules in the order they were added and matches requests to them segment by
 * segment. One mutex guards the list, so tests can add rules while requests take them.
 */
#include "fake_service/faults.h"

namespace vy::testing::fake {
namespace {

std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // `<=` keeps the empty segment after a final slash: "v1/" gives "v1" and "", so it does not
  // match "v1".
  while (start <= s.size()) {
    const auto slash = s.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(s.substr(start));
      break;
    }
    out.push_back(s.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

}  // namespace

bool path_matches(std::string_view pattern, std::string_view path) {
  const auto p = split(pattern);
  const auto s = split(path);
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == "**" && i + 1 == p.size()) return true;
    if (i >= s.size()) return false;
    if (p[i] != "*" && p[i] != s[i]) return false;
  }
  return p.size() == s.size();
}

void FaultTable::add(HttpFault fault) {
  std::lock_guard lock(mutex_);
  rules_.push_back(std::move(fault));
}

void FaultTable::clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

std::optional<HttpFault> FaultTable::take(std::string_view method, std::string_view path) {
  std::lock_guard lock(mutex_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (!it->method.empty() && it->method != method) continue;
    if (!path_matches(it->path, path)) continue;
    // Copied before the count drops, since erasing the rule would end `it`. With times 2, the
    // second take removes it.
    HttpFault out = *it;
    if (--it->times <= 0) rules_.erase(it);
    return out;
  }
  return std::nullopt;
}

std::size_t FaultTable::size() const {
  std::lock_guard lock(mutex_);
  return rules_.size();
}

}  // namespace vy::testing::fake
