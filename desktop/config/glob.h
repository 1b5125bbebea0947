#pragma once
// Glob patterns for window and web-view labels (and remote page addresses): "*" any
// run of characters, "?" one character, "[...]" one character of a class ("[!...]" or
// "[^...]" negated, "a-z" ranges). Compiled once; matched case-sensitively against the
// whole text.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vy::desktop::config {

class GlobPattern {
 public:
  static std::expected<GlobPattern, std::string> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& source() const { return source_; }

 private:
  struct Token {
    enum Kind { literal, any_one, any_run, char_class };
    explicit Token(Kind k, char c = 0) : kind(k), ch(c) {}
    Kind kind;
    char ch;
    bool negated = false;
    std::vector<std::pair<unsigned char, unsigned char>> ranges;
  };
  bool token_matches(const Token& t, unsigned char c) const;

  std::string source_;
  std::vector<Token> tokens_;
};

}  // namespace vy::desktop::config
