// Fuzz target over deep links from other programs: the input is the URL a second launch
// forwards (or the first one was started with). A link of the program's scheme goes
// through the delivery's JSON array unchanged; a payload that is not such an array is
// refused; a contact name comes only from "velko://u/NAME" and is 1 to 32 lower-case
// name bytes.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "links/links.h"
#include "shell/app_impl.h"
#include "shell/deep_link.h"

using namespace vy::desktop;

namespace {

void check_name(std::string_view url) {
  const auto name = contact_link_name(url);
  if (!name) return;
  if (name->empty() || name->size() > 32) std::abort();
  for (char c : *name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) std::abort();
  std::string lower(url.substr(0, 10));
  for (auto& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower != "velko://u/") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_name(text);

  // As a forwarded argument: what the shell lets through, raised as the event's payload.
  if (vy::shell::DeepLink::is_link(text, {"velko"})) {
    const auto urls = deep_link_urls("[" + vy::shell::json_quote(text) + "]");
    if (urls && (urls->size() != 1 || (*urls)[0] != text)) std::abort();
  }

  // As a payload of its own (any process on the session bus may send one).
  if (const auto urls = deep_link_urls(text))
    for (const auto& url : *urls) check_name(url);
  return 0;
}
