/*
 * Compiles a glob into a list of tokens and matches text against it without recursion. Each token
 * other than a star consumes exactly one byte, which lets the matcher back up by moving just the
 * latest star.
 */
#include "config/glob.h"

namespace vy::desktop::config {

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view pattern) {
  GlobPattern g;
  g.source_ = std::string(pattern);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '*') {
      // Adjacent stars collapse into one token; "a**b" means the same as "a*b".
      if (g.tokens_.empty() || g.tokens_.back().kind != Token::any_run)
        g.tokens_.emplace_back(Token::any_run);
    } else if (c == '?') {
      g.tokens_.emplace_back(Token::any_one);
    } else if (c == '[') {
      Token t(Token::char_class);
      std::size_t j = i + 1;
      if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
        t.negated = true;
        ++j;
      }
      // A "]" directly after "[" or "[!" is a member, not the end: "[]a]" accepts "]" or "a".
      bool first = true;
      while (j < pattern.size() && (pattern[j] != ']' || first)) {
        auto lo = static_cast<unsigned char>(pattern[j]);
        auto hi = lo;
        // A "-" just before the closing "]" is an ordinary member, so "[a-]" accepts "a" or "-".
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          hi = static_cast<unsigned char>(pattern[j + 2]);
          if (hi < lo) return std::unexpected("invalid range in pattern " + g.source_);
          j += 2;
        }
        t.ranges.emplace_back(lo, hi);
        first = false;
        ++j;
      }
      if (j >= pattern.size()) return std::unexpected("unterminated [ in pattern " + g.source_);
      g.tokens_.push_back(std::move(t));
      // Leaves i on the closing "]"; the loop's own increment steps past it.
      i = j;
    } else if (c == '\\' && i + 1 < pattern.size()) {
      g.tokens_.emplace_back(Token::literal, pattern[++i]);
    } else {
      g.tokens_.emplace_back(Token::literal, c);
    }
  }
  return g;
}

bool GlobPattern::token_matches(const Token& t, unsigned char c) const {
  switch (t.kind) {
    case Token::literal: return static_cast<unsigned char>(t.ch) == c;
    case Token::any_one: return true;
    case Token::char_class: {
      bool in = false;
      for (auto [lo, hi] : t.ranges)
        if (c >= lo && c <= hi) in = true;
      return in != t.negated;
    }
    case Token::any_run: return false;
  }
  return false;
}

// After a mismatch the last star takes one more byte and matching resumes behind it. For "*ab" on
// "aab" the star first takes nothing, fails at the second "a", then takes one byte and succeeds.
bool GlobPattern::matches(std::string_view text) const {
  // Single-character tokens only besides "*", so remembering the last "*" suffices.
  std::size_t ti = 0, si = 0;
  std::size_t star = std::string::npos, star_si = 0;
  while (si < text.size()) {
    if (ti < tokens_.size() && tokens_[ti].kind == Token::any_run) {
      star = ti++;
      star_si = si;
    } else if (ti < tokens_.size() && token_matches(tokens_[ti], static_cast<unsigned char>(text[si]))) {
      ++ti;
      ++si;
    } else if (star != std::string::npos) {
      ti = star + 1;
      si = ++star_si;
    } else {
      return false;
    }
  }
  while (ti < tokens_.size() && tokens_[ti].kind == Token::any_run) ++ti;
  // Tokens left over mean the text ended too early; trailing stars were skipped because they can
  // match nothing.
  return ti == tokens_.size();
}

}  // namespace vy::desktop::config
