/*
 * Exposes the generated command table and looks commands up by name. The first look-up builds an
 * index of pointers into the table, grouped by name length; later ones only search the matching
 * group.
 */
#include "bridge/catalogue.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vy::desktop {
namespace detail {
// In contract.gen.cpp.
extern const CommandEntry kCommandTable[];
extern const std::size_t kCommandCount;
}  // namespace detail

namespace {
using detail::kCommandCount;
using detail::kCommandTable;

constexpr std::size_t kMinName = 8;
// Must not be less than the longest name in the table, because a name's size indexes `by_length`
// unchecked.
constexpr std::size_t kMaxName = 23;

// The names grouped by length, each group sorted, so a look-up compares only names of
// the same length.
struct Index {
  std::array<std::vector<const CommandEntry*>, kMaxName + 1> by_length;
  Index() {
    for (const auto& c : std::span(kCommandTable, kCommandCount)) by_length[c.name.size()].push_back(&c);
    for (auto& group : by_length)
      std::sort(group.begin(), group.end(),
                [](const CommandEntry* a, const CommandEntry* b) { return a->name < b->name; });
  }
};

const Index& index() {
  // Initialization of a local static is thread-safe, so first look-ups may come from several
  // threads.
  static const Index instance;
  return instance;
}
}  // namespace

std::span<const CommandEntry> command_catalogue() { return {kCommandTable, kCommandCount}; }

const CommandEntry* find_command(std::string_view name) {
  if (name.size() < kMinName || name.size() > kMaxName) return nullptr;
  const auto& group = index().by_length[name.size()];
  auto it = std::lower_bound(group.begin(), group.end(), name,
                             [](const CommandEntry* c, std::string_view n) { return c->name < n; });
  // `lower_bound` gives the first name not less than the one sought, which may be a different
  // name.
  if (it == group.end() || (*it)->name != name) return nullptr;
  return *it;
}

}  // namespace vy::desktop
