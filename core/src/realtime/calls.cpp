/*
 * Looks up each name as a CallSourceKind and keeps hits only, so the result may be shorter.
 */
#include "realtime/calls.h"

namespace murmelo::core {

std::vector<CallSourceKind> call_sources_from_names(const std::vector<std::string>& names) {
  std::vector<CallSourceKind> kinds;
  for (const auto& name : names) {
    if (auto kind = json::enum_from_text<CallSourceKind>(name)) kinds.push_back(*kind);
  }
  return kinds;
}

}  // namespace murmelo::core
