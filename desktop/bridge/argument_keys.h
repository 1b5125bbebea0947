#pragma once
// Keys given twice in a command's argument text. The argument value the runners read
// keeps one of two equal keys, so the text is checked for them first.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vy::desktop {

// The top-level argument and the refusal's reason ("duplicate field `k`") of the first
// key given twice in one object at any depth; none when there is none or the text is
// no object (its parse says why).
std::optional<std::pair<std::string, std::string>> repeated_argument_key(std::string_view text);

}  // namespace vy::desktop
