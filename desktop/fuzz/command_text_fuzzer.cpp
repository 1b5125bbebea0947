// Fuzz target over the bridge's command text: the first line is a command's name (or,
// when it names none, its first byte picks one of the catalogue), the rest the argument
// text the page posts. The text goes the dispatcher's way before a body: the capped
// parse, an object only, keys given twice refused, then the command's own record read
// by its typed reader; a refusal names a key the text holds (or none) and reads as the
// shell's argument error.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/argument_keys.h"
#include "bridge/body.h"
#include "bridge/catalogue.h"
#include "bridge/contract.gen.h"
#include "lines.h"
#include "shell/invoke.h"

using namespace vy::desktop;
namespace json = murmelo::json;

namespace {

template <class A>
void read_record(const CommandEntry& entry, boost::json::value args) {
  auto read = json::read_value<A>(args, json::Rules::stored);
  if constexpr (requires { A::has_secret; }) {
    wipe_argument_texts(args);
    if (read) return;
  }
  if (read) return;
  const auto failure = argument_failure(entry, args, read.error());
  if (!failure.key.empty()) {
    bool named = args.as_object().contains(failure.key);
    for (const auto& arg : entry.args) named = named || arg.name == failure.key;
    if (!named) std::abort();
  }
  if (vy::shell::invalid_argument_text(failure.key, entry.name, failure.why).empty()) std::abort();
}

void read_arguments(const CommandEntry& entry, boost::json::value args) {
#define VY_READ_ARGS(command, record)              \
  if (entry.name == std::string_view(command)) {     \
    read_record<args::record>(entry, std::move(args)); \
    return;                                          \
  }
  VY_COMMAND_ARGS(VY_READ_ARGS)
#undef VY_READ_ARGS
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view name = vy::desktop::fuzz::next_line(rest);
  (void)vy::shell::split_module_command(name);
  const auto catalogue = command_catalogue();
  const CommandEntry* entry = find_command(name);
  if (entry && entry->name != name) std::abort();
  if (!entry) entry = &catalogue[name.empty() ? 0 : static_cast<std::uint8_t>(name[0]) % catalogue.size()];

  auto parsed = json::parse(rest);
  if (!parsed || !parsed->is_object()) return 0;
  if (auto twice = repeated_argument_key(rest)) {
    if (twice->second.empty()) std::abort();
    return 0;
  }
  read_arguments(*entry, std::move(*parsed));
  return 0;
}
