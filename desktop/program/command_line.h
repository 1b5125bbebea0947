#pragma once
// What the command line asks for before anything else starts: the usage, the version,
// or a run (the window, with --at-login and a link handled later by the shell). An
// option the program does not know is refused with the usage.

#include <string>
#include <string_view>
#include <vector>

namespace vy::desktop {

struct CommandLine {
  enum class Action { run, help, version, refuse };
  Action action = Action::run;
  // What to print (the usage, the version line, or the refusal and the usage); empty
  // for a run.
  std::string text;
  // The exit status of every action but a run.
  int status = 0;
};

// `args` holds the program path first, as argv does.
CommandLine read_command_line(const std::vector<std::string_view>& args, std::string_view version);

}  // namespace vy::desktop
