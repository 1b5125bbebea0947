/*
 * Decides by name alone which commands the call window may invoke: the prefix `call_`, or an exact
 * match with one of five others.
 */
#include "bridge/call_page.h"

#include <algorithm>
#include <iterator>

namespace vy::desktop {

bool call_window_allows(std::string_view command) {
  static constexpr std::string_view kOthers[] = {"auth_state", "app_info", "general_prefs", "chat_members_page",
                                                 "users_get"};
  if (command.starts_with("call_")) return true;
  return std::find(std::begin(kOthers), std::end(kOthers), command) != std::end(kOthers);
}

}  // namespace vy::desktop
