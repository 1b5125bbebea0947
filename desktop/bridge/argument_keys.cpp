/*
 * Streams through a command's argument text looking for a key repeated within one object. The top
 * level is walked apart from the nested values, so the answer can name the argument that holds the
 * repeat as well as the repeated key. Text that cannot be read gives no answer.
 */
#include "bridge/argument_keys.h"

#include <functional>
#include <set>

#include "json/text_reader.h"

namespace vy::desktop {
namespace {

// Walks one value of `src`; false when the text does not read (the parse says why).
// The first key given twice in one object, at any depth, lands in `twice`.
bool find_twice(murmelo::json::TextReader& src, std::string& twice) {
  using murmelo::json::Kind;
  auto kind = src.peek();
  if (!kind) return false;
  if (*kind == Kind::object) {
    if (!src.begin_object()) return false;
    // Each object has its own set, so `{"a":{"a":1}}` passes, while `{"a":{"b":1,"b":2}}` answers
    // `a` with "duplicate field `b`".
    std::set<std::string, std::less<>> seen;
    for (;;) {
      auto key = src.next_key();
      if (!key) return false;
      if (!*key) return true;
      if (!seen.emplace(**key).second) {
        twice = std::string(**key);
        return true;
      }
      if (!find_twice(src, twice)) return false;
      if (!twice.empty()) return true;
    }
  }
  if (*kind == Kind::array) {
    if (!src.begin_array()) return false;
    for (;;) {
      auto more = src.next_element();
      if (!more) return false;
      if (!*more) return true;
      if (!find_twice(src, twice)) return false;
      if (!twice.empty()) return true;
    }
  }
  return src.skip().has_value();
}

}  // namespace

std::optional<std::pair<std::string, std::string>> repeated_argument_key(std::string_view text) {
  // The same rules as `read_arguments` uses, so both read the text alike.
  murmelo::json::TextReader src(text, murmelo::json::Rules::stored);
  auto kind = src.peek();
  if (!kind || *kind != murmelo::json::Kind::object || !src.begin_object()) return std::nullopt;
  std::set<std::string, std::less<>> seen;
  for (;;) {
    auto key = src.next_key();
    // Unreadable text and the normal end of the object both end the search with no finding.
    if (!key || !*key) return std::nullopt;
    std::string top(**key);
    if (!seen.insert(top).second) return std::make_pair(top, "duplicate field `" + top + "`");
    std::string twice;
    if (!find_twice(src, twice)) return std::nullopt;
    if (!twice.empty()) return std::make_pair(top, "duplicate field `" + twice + "`");
  }
}

}  // namespace vy::desktop
