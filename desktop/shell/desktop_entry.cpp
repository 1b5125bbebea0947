#include "shell/desktop_entry.h"

#include <cstring>

namespace vy::shell {

std::string desktop_entry_escape(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string desktop_entry_quote_arg(std::string_view arg) {
  // Reserved characters of the Exec key force quoting; inside quotes ", `, $ and \ are
  // escaped with a backslash, and % is doubled everywhere (field codes).
  bool quote = arg.empty();
  for (char c : arg)
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`", c)) quote = true;
  std::string out;
  if (quote) out.push_back('"');
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    out.push_back(c);
  }
  if (quote) out.push_back('"');
  return desktop_entry_escape(out);
}

std::string desktop_entry_exec(std::string_view program, const std::vector<std::string>& args) {
  std::string out = desktop_entry_quote_arg(program);
  for (const auto& a : args) out += " " + desktop_entry_quote_arg(a);
  return out;
}

}  // namespace vy::shell
