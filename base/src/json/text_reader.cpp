/*
 * Reads JSON from a text it does not copy, moving one pointer, p_, forward and checking the
 * grammar on the way. The typed readers ask peek for the kind of the next value, then hand over to
 * the lexers for literals, numbers and strings. begin_object and begin_array push a level on
 * path_, and next_key_slow and next_element pop it at the closing bracket, so a caller has to go
 * on asking until they report the end. skip and read_any walk a whole value with their own list of
 * open containers instead of recursion, and leave path_ alone.
 */
#include "json/text_reader.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value_stack.hpp>
#include <fmt/format.h>

#include "json/utf8.h"
#include "result/try.h"

namespace murmelo::json {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is no hex digit, which hex4 in lex_string turns into a failed
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that need no look in a string: printable ASCII other than '"' and '\'.
constexpr std::array<bool, 256> make_plain() {
  std::array<bool, 256> t{};
  // Control bytes and everything from 0x80 up stay false, so lex_string stops at them and checks
  // them.
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return t;
}
constexpr auto kPlain = make_plain();
inline bool plain(unsigned char c) { return kPlain[c]; }

}  // namespace

// A constructor cannot return a Result, so input over the limit leaves its error in pending_ for
// the first read to report. With p_ at the end, none of the text is read.
TextReader::TextReader(std::string_view text, Rules rules, const Limits& limits)
    : begin_(text.data()),
      p_(text.data()),
      end_(text.data() + text.size()),
      rules_(rules),
      limits_(limits) {
  if (text.size() > limits_.max_bytes) {
    pending_ = Error{ErrorKind::too_large, {},
                     fmt::format("input of {} bytes is over the limit of {}", text.size(),
                                 limits_.max_bytes)};
    p_ = end_;
  }
}

TextReader::~TextReader() {
  // Growing to the full capacity first brings bytes left by earlier, longer strings inside size(),
  // so the wipe covers them too. It does not reallocate.
  scratch_.resize(scratch_.capacity());
  // Unlike a plain memset, this call is not dropped by the optimiser although the buffer is about
  // to be freed.
  explicit_bzero(scratch_.data(), scratch_.size());
}

Error TextReader::fail(ErrorKind kind, std::string reason) const {
  return Error{kind, path_.text(), std::move(reason)};
}

Error TextReader::syntax(std::string_view what) const {
  std::size_t line = 1;
  std::size_t column = 1;
  for (const char* q = begin_; q < p_; ++q) {
    if (*q == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fail(ErrorKind::syntax, fmt::format("{} at line {} column {}", what, line, column));
}

Error TextReader::peek_fault() const {
  // Tested first because oversized input also has p_ at the end and would otherwise be reported as
  // cut short.
  if (pending_) return *pending_;
  if (p_ == end_) return syntax("unexpected end of input");
  return syntax("expected a value");
}

// p_ moves only when the whole word matches, so an error points at the word's first letter. What
// follows the word is left to the next read.
Result<void> TextReader::lex_literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() ||
      std::string_view(p_, word.size()) != word)
    return std::unexpected(syntax("invalid literal"));
  p_ += word.size();
  return {};
}

Result<void> TextReader::read_null() {
  VY_TRY(auto k, peek());
  if (k != Kind::null)
    return std::unexpected(fail(ErrorKind::invalid_type,
                                fmt::format("invalid type: {}, expected null", to_string(k))));
  return lex_literal("null");
}

Result<bool> TextReader::read_bool() {
  VY_TRY(auto k, peek());
  if (k != Kind::boolean)
    return std::unexpected(fail(
        ErrorKind::invalid_type, fmt::format("invalid type: {}, expected a boolean", to_string(k))));
  bool v = *p_ == 't';
  VY_TRY_VOID(lex_literal(v ? "true" : "false"));
  return v;
}

// Expects p_ at '-' or a digit. Integers gather their magnitude digit by digit; other numbers are
// converted only if want_value is set, which lets skip check the grammar without that cost.
Result<Number> TextReader::lex_number(bool want_value) {
  const char* start = p_;
  Number n;
  if (*p_ == '-') {
    n.negative = true;
    ++p_;
  }
  if (p_ == end_ || !is_digit(*p_)) return std::unexpected(syntax("invalid number"));
  n.fits = true;
  // Nothing may follow a leading zero but a fraction or exponent. In 01 the number ends after 0,
  // and the 1 is left for the next read to refuse.
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ < end_ && is_digit(*p_)) {
      auto d = static_cast<std::uint64_t>(*p_ - '0');
      // Tests before multiplying, so the magnitude never wraps. The last digit of
      // 18446744073709551615 still passes; with a final 6 the limit becomes 1844674407370955160,
      // one below the magnitude so far, and fits turns false for good.
      if (n.magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) n.fits = false;
      if (n.fits) n.magnitude = n.magnitude * 10 + d;
      ++p_;
    }
  }
  n.integer = true;
  if (p_ < end_ && *p_ == '.') {
    n.integer = false;
    ++p_;
    if (p_ == end_ || !is_digit(*p_)) return std::unexpected(syntax("invalid number"));
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    n.integer = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return std::unexpected(syntax("invalid number"));
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (!n.integer) n.fits = false;
  // An integer too large for 64 bits misses this branch and is converted from its text below,
  // giving the nearest double.
  if (n.integer && n.fits) {
    n.value = static_cast<double>(n.magnitude);
    if (n.negative) n.value = -n.value;
  } else if (want_value) {
    double v = 0;
    auto [ptr, ec] = std::from_chars(start, p_, v);
    if (ec == std::errc::result_out_of_range) {
      // Past the range of a double: the grammar is fine, keep the limit's sign. A zero
      // mantissa is zero whatever its exponent (0e999999 is 0, not infinity).
      bool tiny = false, zero = true;
      for (const char* q = start; q < p_; ++q) {
        if (*q == 'e' || *q == 'E') {
          tiny = q + 1 < p_ && q[1] == '-';
          break;
        }
        if (*q >= '1' && *q <= '9') zero = false;
      }
      // from_chars leaves v unset when out of range, so the value is chosen here: 1e999 gives
      // infinity, and -1e-999 gives -0.0 after the sign is applied.
      v = tiny || zero ? 0.0 : std::numeric_limits<double>::infinity();
      if (n.negative) v = -v;
    }
    (void)ptr;
    n.value = v;
  }
  return n;
}

Result<Number> TextReader::read_number() {
  VY_TRY(auto k, peek());
  if (k != Kind::number)
    return std::unexpected(fail(
        ErrorKind::invalid_type, fmt::format("invalid type: {}, expected a number", to_string(k))));
  return lex_number(true);
}

// Expects p_ at the opening quote. With Build the result is a view into the input if there was no
// escape, otherwise into scratch_, where the next built string overwrites it. Without Build the
// same checks run and the view is empty.
template <bool Build>
Result<std::string_view> TextReader::lex_string() {
  ++p_;  // opening quote
  const char* start = p_;
  // Start of the run not yet copied to scratch_. For ab\ncd, "ab" is copied at the backslash, then
  // the newline is added, seg moves to "cd", and the closing quote copies that.
  const char* seg = p_;
  bool escaped = false;
  if constexpr (Build) scratch_.clear();
  for (;;) {
    // The byte loop after this carries on from wherever it stops, so p_ ends at the end of input
    // or at a byte that needs a decision.
    p_ = skip_plain_bytes(p_, end_);
    while (p_ < end_ && plain(static_cast<unsigned char>(*p_))) ++p_;
    if (p_ == end_) return std::unexpected(syntax("unterminated string"));
    auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      std::string_view out;
      if constexpr (Build) {
        if (escaped) {
          scratch_.append(seg, p_);
          out = scratch_;
        } else {
          out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        }
      }
      ++p_;
      return out;
    }
    if (c < 0x20) return std::unexpected(syntax("control character in string"));
    if (c >= 0x80) {
      std::size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_),
                                    reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) return std::unexpected(syntax("invalid UTF-8"));
      // The sequence stays part of the current run and is copied with it.
      p_ += n;
      continue;
    }
    // A backslash escape.
    if constexpr (Build) scratch_.append(seg, p_);
    escaped = true;
    ++p_;
    if (p_ == end_) return std::unexpected(syntax("unterminated string"));
    char e = *p_++;
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      // Steps back so that the error position is the refused letter, not the byte after it.
      default: --p_; return std::unexpected(syntax("invalid escape"));
    }
    if (e != 'u') {
      if constexpr (Build) scratch_ += simple;
      seg = p_;
      continue;
    }
    // Reads four hex digits, or gives -1 and leaves p_ where it was if fewer than four bytes
    // remain or one is no hex digit.
    auto hex4 = [&]() -> int {
      if (end_ - p_ < 4) return -1;
      int v = 0;
      for (int i = 0; i < 4; ++i) {
        int h = hex_value(p_[i]);
        if (h < 0) return -1;
        v = v * 16 + h;
      }
      p_ += 4;
      return v;
    };
    int u = hex4();
    if (u < 0) return std::unexpected(syntax("invalid unicode escape"));
    auto cp = static_cast<std::uint32_t>(u);
    // A low surrogate is valid only as the second half of a pair, and that half is consumed below,
    // so one met here stands alone.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(syntax("lone surrogate escape"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
        return std::unexpected(syntax("lone surrogate escape"));
      p_ += 2;
      int lo = hex4();
      if (lo < 0) return std::unexpected(syntax("invalid unicode escape"));
      if (lo < 0xDC00 || lo > 0xDFFF) return std::unexpected(syntax("lone surrogate escape"));
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(lo) - 0xDC00);
    }
    if constexpr (Build) append_utf8(scratch_, cp);
    seg = p_;
  }
}

Result<std::string_view> TextReader::read_string_view_slow() {
  VY_TRY(auto k, peek());
  if (k != Kind::string)
    return std::unexpected(fail(
        ErrorKind::invalid_type, fmt::format("invalid type: {}, expected a string", to_string(k))));
  // The view may lie in scratch_, so it must be used or copied before another string is read.
  return lex_string<true>();
}

Result<std::string> TextReader::read_string() {
  VY_TRY(auto v, read_string_view());
  return std::string(v);
}

// Expects p_ at the opening bracket. The depth is tested before anything changes; with a limit of
// 127, the 128th open container is refused.
Result<void> TextReader::enter(bool array) {
  if (path_.depth() + 1 > limits_.max_depth)
    return std::unexpected(fail(ErrorKind::too_deep,
                                fmt::format("nesting deeper than {} levels", limits_.max_depth)));
  ++p_;
  path_.push(array);
  return {};
}

Result<void> TextReader::begin_object() {
  VY_TRY(auto k, peek());
  if (k != Kind::object)
    return std::unexpected(fail(
        ErrorKind::invalid_type, fmt::format("invalid type: {}, expected an object", to_string(k))));
  return enter(false);
}

// The value of the previous key must have been read or skipped already. Gives none at the closing
// brace, after popping the level, so the object must not be asked again.
Result<std::optional<std::string_view>> TextReader::next_key_slow() {
  Path::Level& level = path_.top();
  skip_ws();
  if (p_ == end_) return std::unexpected(syntax("unexpected end of input"));
  if (level.first) {
    if (*p_ == '}') {
      ++p_;
      path_.pop();
      return std::nullopt;
    }
  } else {
    if (*p_ == '}') {
      ++p_;
      path_.pop();
      return std::nullopt;
    }
    if (*p_ != ',') return std::unexpected(syntax("expected ',' or '}'"));
    ++p_;
    skip_ws();
    if (p_ == end_) return std::unexpected(syntax("unexpected end of input"));
  }
  // After a comma only a quote will do, which also refuses a trailing comma as in {"a":1,}.
  if (*p_ != '"') return std::unexpected(syntax("expected a key"));
  VY_TRY(auto key, lex_string<true>());
  skip_ws();
  if (p_ == end_ || *p_ != ':') return std::unexpected(syntax("expected ':'"));
  ++p_;
  // Set only once the key is complete: until then Path::text stops before this level, so a fault
  // in the first key is reported under the enclosing container.
  level.first = false;
  // Tells whether the key had escapes. Either way the returned view stays good while the key's
  // value is read, since nested containers use levels of their own.
  if (key.data() == scratch_.data()) {
    level.owned.assign(key);  // scratch_ is reused by the next string
    level.key = level.owned;
  } else {
    level.key = key;
  }
  return std::optional<std::string_view>(level.key);
}

Result<void> TextReader::begin_array() {
  VY_TRY(auto k, peek());
  if (k != Kind::array)
    return std::unexpected(fail(
        ErrorKind::invalid_type, fmt::format("invalid type: {}, expected an array", to_string(k))));
  return enter(true);
}

// The previous element must have been read in full. True means a value is due; false means the
// array has ended and its level is gone.
Result<bool> TextReader::next_element() {
  Path::Level& level = path_.top();
  skip_ws();
  if (p_ == end_) return std::unexpected(syntax("unexpected end of input"));
  if (*p_ == ']') {
    ++p_;
    path_.pop();
    return false;
  }
  if (level.first) {
    // The index stays 0 for the first element and goes up at each comma, so the third is shown as
    // [2].
    level.first = false;
    return true;
  }
  if (*p_ != ',') return std::unexpected(syntax("expected ',' or ']'"));
  ++p_;
  skip_ws();
  // Refuses a trailing comma as in [1,]; otherwise the next call would take the bracket for an
  // ordinary end.
  if (p_ < end_ && *p_ == ']') return std::unexpected(syntax("expected a value"));
  ++level.index;
  return true;
}

// Passes over one value, checking its grammar but building nothing. The depth limit is not applied
// here, and path_ stays at the skipped value, so errors name that place.
Result<void> TextReader::skip() {
  if (pending_) return std::unexpected(*pending_);
  // One bit per open container (true: object), so that even millions of levels
  // cost little memory and no stack.
  std::vector<bool> open;
  // What may come next: a value, a key with its colon, or the comma or bracket after a finished
  // value.
  enum class State { value, key, after } state = State::value;
  for (;;) {
    skip_ws();
    if (p_ == end_) return std::unexpected(syntax("unexpected end of input"));
    switch (state) {
      case State::value: {
        char c = *p_;
        if (c == '{' || c == '[') {
          bool object = c == '{';
          ++p_;
          skip_ws();
          // An empty container is finished on the spot. Entered as open, it would meet its closing
          // bracket where a key or value is required.
          if (p_ < end_ && *p_ == (object ? '}' : ']')) {
            ++p_;
            state = State::after;
          } else {
            open.push_back(object);
            state = object ? State::key : State::value;
          }
        } else if (c == '"') {
          VY_TRY_VOID(lex_string<false>());
          state = State::after;
        } else if (c == '-' || is_digit(c)) {
          VY_TRY_VOID(lex_number(false));
          state = State::after;
        } else if (c == 't') {
          if (auto r = lex_literal("true"); !r) return r;
          state = State::after;
        } else if (c == 'f') {
          if (auto r = lex_literal("false"); !r) return r;
          state = State::after;
        } else if (c == 'n') {
          if (auto r = lex_literal("null"); !r) return r;
          state = State::after;
        } else {
          return std::unexpected(syntax("expected a value"));
        }
        break;
      }
      case State::key:
        if (*p_ != '"') return std::unexpected(syntax("expected a key"));
        VY_TRY_VOID(lex_string<false>());
        skip_ws();
        if (p_ == end_ || *p_ != ':') return std::unexpected(syntax("expected ':'"));
        ++p_;
        state = State::value;
        break;
      case State::after: {
        if (open.empty()) return {};
        bool object = open.back();
        char c = *p_;
        if (c == ',') {
          ++p_;
          state = object ? State::key : State::value;
        } else if (c == (object ? '}' : ']')) {
          ++p_;
          // The state stays at after, because the closed container is itself a finished value of
          // the one around it.
          open.pop_back();
        } else {
          return std::unexpected(syntax(object ? "expected ',' or '}'" : "expected ',' or ']'"));
        }
        break;
      }
    }
    // Leaves before the loop looks for more input, so a value that ends exactly at the end of the
    // text succeeds.
    if (state == State::after && open.empty()) return {};
  }
}

// Builds a tree bottom-up: finished values go on Boost's stack, and a closing bracket folds the
// container's own into one. For [1,{"a":2}] it pushes 1, key a and 2, then folds an object of 1
// member and an array of 2 elements.
Result<boost::json::value> TextReader::read_any() {
  if (pending_) return std::unexpected(*pending_);
  // Boost's value stack keeps the later of two equal keys when it forms an object.
  // The first levels of the stack live here, so a small value costs no allocation.
  unsigned char scratch[1024];
  boost::json::value_stack st({}, scratch, sizeof scratch);
  // Sets the memory the finished tree will use, so it has to come before the first push.
  st.reset(storage_);
  struct Open {
    bool object;
    // Members or elements finished so far; a key and its value count as one.
    std::size_t count;
  };
  std::vector<Open> open;
  enum class State { value, key, after } state = State::value;
  const std::size_t base = path_.depth();
  skip_ws();
  // The size limit is measured from the value's own first byte, so text read before it does not
  // count.
  const char* start = p_;

  for (;;) {
    skip_ws();
    if (p_ == end_) return std::unexpected(syntax("unexpected end of input"));
    if (static_cast<std::size_t>(p_ - start) > limits_.max_tree_bytes)
      return std::unexpected(fail(ErrorKind::too_large, fmt::format("a parsed value of more than {} bytes",
                                                                    limits_.max_tree_bytes)));
    bool complete = false;
    switch (state) {
      case State::value: {
        char c = *p_;
        if (c == '{' || c == '[') {
          // Containers opened here are not on path_, so the depth is the sum of both. With 3
          // levels on path_ and 2 open here, this one is the 6th.
          if (base + open.size() + 1 > limits_.max_depth)
            return std::unexpected(fail(
                ErrorKind::too_deep, fmt::format("nesting deeper than {} levels", limits_.max_depth)));
          bool object = c == '{';
          ++p_;
          skip_ws();
          if (p_ < end_ && *p_ == (object ? '}' : ']')) {
            ++p_;
            if (object)
              st.push_object(0);
            else
              st.push_array(0);
            complete = true;
          } else {
            open.push_back(Open{object, 0});
            state = object ? State::key : State::value;
          }
        } else if (c == '"') {
          VY_TRY(auto s, lex_string<true>());
          // Boost copies the characters, so scratch_ is free for the next string.
          st.push_string(s);
          complete = true;
        } else if (c == '-' || is_digit(c)) {
          VY_TRY(auto n, lex_number(true));
          // Integers keep their exact value where a 64-bit type holds it: up to
          // 9223372036854775807 as signed, above that as unsigned, and down to
          // -9223372036854775808 as signed, by unsigned wrap-around. Those beyond become doubles.
          constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
          if (n.integer && n.fits && !n.negative && n.magnitude <= max)
            st.push_int64(static_cast<std::int64_t>(n.magnitude));
          else if (n.integer && n.fits && !n.negative)
            st.push_uint64(n.magnitude);
          else if (n.integer && n.fits && n.magnitude <= max + 1)
            st.push_int64(static_cast<std::int64_t>(0 - n.magnitude));
          else if (std::isfinite(n.value))
            st.push_double(n.value);
          else
            // No value holds it and none written would read back: refused as Boost.JSON does.
            return std::unexpected(syntax("number out of range"));
          complete = true;
        } else if (c == 't' || c == 'f') {
          bool v = c == 't';
          VY_TRY_VOID(lex_literal(v ? "true" : "false"));
          st.push_bool(v);
          complete = true;
        } else if (c == 'n') {
          VY_TRY_VOID(lex_literal("null"));
          st.push_null();
          complete = true;
        } else {
          return std::unexpected(syntax("expected a value"));
        }
        break;
      }
      case State::key: {
        if (*p_ != '"') return std::unexpected(syntax("expected a key"));
        VY_TRY(auto k, lex_string<true>());
        st.push_key(k);
        skip_ws();
        if (p_ == end_ || *p_ != ':') return std::unexpected(syntax("expected ':'"));
        ++p_;
        state = State::value;
        break;
      }
      case State::after: {
        // There is an open container here, since a finished outermost value returns before this
        // state is set.
        bool object = open.back().object;
        char c = *p_;
        if (c == ',') {
          ++p_;
          state = object ? State::key : State::value;
        } else if (c == (object ? '}' : ']')) {
          ++p_;
          // The count must match what was pushed since the opening bracket, or the fold would take
          // in values of the outer container.
          if (object)
            st.push_object(open.back().count);
          else
            st.push_array(open.back().count);
          open.pop_back();
          complete = true;
        } else {
          return std::unexpected(syntax(object ? "expected ',' or '}'" : "expected ',' or ']'"));
        }
        break;
      }
    }
    if (complete) {
      // The outermost value is complete and alone on the stack, as release requires.
      if (open.empty()) return st.release();
      ++open.back().count;
      state = State::after;
    }
  }
}

// Called after the outermost value: without it, text such as 1 2 would pass with its second value
// unread. White space at the end is allowed.
Result<void> TextReader::finish() {
  if (pending_) return std::unexpected(*pending_);
  skip_ws();
  if (p_ != end_)
    return std::unexpected(Error{ErrorKind::trailing, {}, "trailing characters after the value"});
  return {};
}

}  // namespace murmelo::json
