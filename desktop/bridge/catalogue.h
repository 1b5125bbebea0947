#pragma once
// The command catalogue: the 208 command names the web UI may invoke, with the
// subsystem that owns each body, the managed state it takes and how it runs. The table
// is generated from contract/contract.json at build time.

#include <cstdint>
#include <span>
#include <string_view>

namespace vy::desktop {

// How a command runs: as a detached task on the async runtime, at once on the
// dispatcher's thread, or at once with its body inside the dispatcher itself.
enum class Runs { task, at_once, dispatcher };

// Managed-state arguments, by argument name.
enum StateArg : std::uint8_t {
  kState_core = 1 << 0,
  kState_staging = 1 << 1,
  kState_shell = 1 << 2,
  kState_sink = 1 << 3,
  kState_pending = 1 << 4,  // the sign-up token between verification and completion
  kState_link = 1 << 5,     // the contact link waiting for the UI
};

// One ordinary argument: its camelCase key and its contract type ("uuid", "string?",
// "uuid[]", "bool", "int", "json", or a record or enum name).
struct ArgEntry {
  std::string_view name;
  std::string_view type;
};

struct CommandEntry {
  std::string_view name;
  int owner;             // the subsystem that owns the body
  std::uint8_t states;   // StateArg bits
  Runs runs;
  std::span<const ArgEntry> args;

  bool takes(StateArg s) const { return (states & s) != 0; }
};

std::span<const CommandEntry> command_catalogue();

// The command named exactly `name` (byte for byte), or nullptr.
const CommandEntry* find_command(std::string_view name);

}  // namespace vy::desktop
