#pragma once
// The call window's page as the layers below the call commands know it: its label, the
// commands it may invoke and the look of the chat a call shows. The window itself
// belongs to the call commands (commands/calls/call_window.h).

#include <optional>
#include <string>
#include <string_view>

namespace vy::desktop {

inline constexpr std::string_view kCallLabel = "call";

struct ChatLook {
  std::optional<std::string> title;
  std::optional<std::string> photo;
  std::optional<std::string> caller;
};

// Whether the call window's page may invoke a command: the call commands and the few
// others its screens use.
bool call_window_allows(std::string_view command);

}  // namespace vy::desktop
