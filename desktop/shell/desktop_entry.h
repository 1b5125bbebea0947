#pragma once
// Writing freedesktop desktop entries (login items, scheme handlers).

#include <string>
#include <string_view>
#include <vector>

namespace vy::shell {

// A value for a string key: backslash, newline, tab and carriage return escaped.
std::string desktop_entry_escape(std::string_view value);
// One argument of an Exec line, quoted when it needs to be (and escaped for the key).
std::string desktop_entry_quote_arg(std::string_view arg);
// The Exec value for a program and its arguments.
std::string desktop_entry_exec(std::string_view program, const std::vector<std::string>& args);

}  // namespace vy::shell
