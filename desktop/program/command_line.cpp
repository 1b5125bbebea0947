/*
 * Scans the arguments once, left to right, and returns at the first one that settles the outcome:
 * "--help --bad" shows the help with status 0, while "--bad --help" is refused with status 2.
 * Links are passed over here.
 */
#include "program/command_line.h"

namespace vy::desktop {
namespace {

// The options of the manual page (packaging/vy.1), in its words.
constexpr std::string_view kUsage =
    "Usage: vy [--at-login] [LINK]\n"
    "Opens the messenger's window. A second start brings the running window forward;\n"
    "a velko: link given as LINK is opened in it.\n"
    "\n"
    "Options:\n"
    "  --at-login  started by the desktop's autostart entry: the window stays hidden\n"
    "              in the tray when the user chose so and a panel shows the tray\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Environment:\n"
    "  VY_LOG         what is logged, as directives such as info or\n"
    "                 info,vy_desktop::shell=debug\n"
    "  NO_COLOR       when set, log lines carry no colour\n"
    "  SSL_CERT_FILE  certificate authorities to trust in place of the system's\n"
    "\n"
    "The sign-in is kept in the desktop's password keyring; without one it lasts\n"
    "until the program ends, and so does the key of the encrypted chats: after the\n"
    "recovery key or a link the next start reads only what is written from then on\n"
    "(with a link, also the history the other computer moves over). See vy(1) for\n"
    "the files and the login item.\n";

}  // namespace

CommandLine read_command_line(const std::vector<std::string_view>& args, std::string_view version) {
  bool links_only = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto a = args[i];
    // After "--" everything is a link, even one starting with a dash.
    if (links_only || a.empty() || a.front() != '-') continue;
    // Only the first "--" is a separator; a later one counts as a link.
    if (a == "--") {
      links_only = true;
      continue;
    }
    if (a == "-h" || a == "--help") return {CommandLine::Action::help, std::string(kUsage), 0};
    if (a == "--version") return {CommandLine::Action::version, "vy " + std::string(version) + "\n", 0};
    // Accepted so that it is not refused below; the start-up looks for it in the arguments itself.
    if (a == "--at-login") continue;
    // A lone "-" also ends here, as it starts with a dash and matches no option.
    return {CommandLine::Action::refuse, "vy: unknown option " + std::string(a) + "\n" + std::string(kUsage), 2};
  }
  // The defaults mean a run, also for an empty `args`.
  return {};
}

}  // namespace vy::desktop
