/*
 * Turns a gzip-compressed Lottie animation into JSON text for inline use, or refuses it.
 * tgs_inline_json checks the content type, inflates the data under a size cap and has
 * read_lottie_head go through the text once. That pass uses Scanner, which builds no tree: it
 * validates the syntax, and only a few header fields and the number of layers are kept. The limits
 * on dimensions, frame rate and duration come last, and the inflated text is returned unchanged.
 */
#include "chat/stickers/tgs.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "chat/stickers/checks.h"

namespace murmelo::core {
namespace {

constexpr std::size_t kInputChunk = 32 * 1024;

// A strict JSON scanner over the document; composite values are skipped with an
// explicit stack so that hostile nesting costs memory in proportion to the input only.
class Scanner {
 public:
  // Only a view is kept, so the text must outlive the scanner. A failed string, number or skip may
  // leave the position inside the value, so callers give up rather than try another reading.
  explicit Scanner(std::string_view s) : s_(s) {}

  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool eat(char c) {
    ws();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool peek(char c) {
    ws();
    return i_ < s_.size() && s_[i_] == c;
  }
  bool at_end() {
    ws();
    return i_ == s_.size();
  }

  // Does not look at what follows the word: in "truex" the x is left over and fails the next check
  // for a comma, a closing bracket or the end.
  bool literal(std::string_view word) {
    ws();
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // A string; its text (escapes decoded only as far as a key comparison needs).
  bool string(std::string* out) {
    ws();
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      // JSON allows control characters in a string only in escaped form.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i_ >= s_.size()) return false;
        const char e = s_[i_];
        if (e == 'u') {
          // i_ stands on the u, so its four hex digits end at i_ + 4, which must still lie inside
          // the text.
          if (i_ + 4 >= s_.size()) return false;
          for (int k = 1; k <= 4; ++k)
            if (!std::isxdigit(static_cast<unsigned char>(s_[i_ + k]))) return false;
          if (out) out->push_back('?');
          i_ += 5;
          continue;
        }
        static constexpr std::string_view kEscapes = "\"\\/bfnrt";
        if (kEscapes.find(e) == std::string_view::npos) return false;
        if (out) out->push_back(e);
        ++i_;
        continue;
      }
      if (out) out->push_back(static_cast<char>(c));
      ++i_;
    }
    return false;
  }

  // A number by the JSON grammar; integer when it has no fraction and no exponent.
  bool number(double* value, bool* integer, std::string_view* text) {
    ws();
    const std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size()) return false;
    // A zero must stand alone before the point: of 012 only the 0 is taken, and the 1 then fails
    // where a separator is expected.
    if (s_[i_] == '0') {
      ++i_;
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    } else {
      return false;
    }
    bool whole = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      whole = false;
      ++i_;
      if (!digits()) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      whole = false;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    const std::string_view t = s_.substr(start, i_ - start);
    // strtod needs a terminated string, hence the copy. A number such as 1e999 passes the grammar
    // and becomes infinity, so range checks must allow for that.
    if (value) *value = std::strtod(std::string(t).c_str(), nullptr);
    if (integer) *integer = whole;
    if (text) *text = t;
    return true;
  }

  // Skips one value of any kind.
  bool skip() {
    // One character per container still open. For {"a":[1,2]} the brace is pushed and the key
    // read, the bracket is pushed, 1 and its comma are passed, and after 2 both are popped; the
    // empty stack ends the skip.
    std::vector<char> open;
    for (;;) {
      ws();
      if (i_ >= s_.size()) return false;
      const char c = s_[i_];
      if (c == '{') {
        ++i_;
        // An empty container is already a whole value, so it never goes on the stack.
        if (eat('}')) {
          if (!after_value(open)) return false;
        } else {
          open.push_back('{');
          if (!string(nullptr) || !eat(':')) return false;
          continue;
        }
      } else if (c == '[') {
        ++i_;
        if (eat(']')) {
          if (!after_value(open)) return false;
        } else {
          open.push_back('[');
          continue;
        }
      } else {
        if (!scalar()) return false;
        if (!after_value(open)) return false;
      }
      // after_value also returns true when another value is due; only the empty stack tells that
      // the outermost value is complete.
      if (open.empty()) return true;
    }
  }

 private:
  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    return i_ > start;
  }
  bool scalar() {
    if (peek('"')) return string(nullptr);
    if (literal("true") || literal("false") || literal("null")) return true;
    return number(nullptr, nullptr, nullptr);
  }
  // After a value inside containers: closes what ends here, and stops before the next
  // value (after a ',' and, in an object, its key and ':'). False on bad syntax.
  bool after_value(std::vector<char>& open) {
    while (!open.empty()) {
      if (eat(',')) {
        // A trailing comma is refused in both containers: in an object here, for want of a key,
        // and in an array when the loop finds no value before the bracket.
        if (open.back() == '{' && (!string(nullptr) || !eat(':'))) return false;
        return true;
      }
      if (!eat(open.back() == '{' ? '}' : ']')) return false;
      // The container just closed is itself a value in the one around it, so the loop looks for a
      // comma or closing bracket again.
      open.pop_back();
    }
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// The values index the seen array in read_lottie_head, so v must stay 0 and the array must grow
// with the list.
enum class Field { v, fr, ip, op, w, h, layers };

bool read_field(Scanner& in, Field f, Head& head) {
  switch (f) {
    case Field::v: {
      if (in.literal("null")) return true;  // counts as missing
      std::string text;
      if (!in.string(&text)) return false;
      head.v = std::move(text);
      return true;
    }
    case Field::fr:
    case Field::ip:
    case Field::op: {
      double value = 0;
      if (!in.number(&value, nullptr, nullptr)) return false;
      (f == Field::fr ? head.fr : f == Field::ip ? head.ip : head.op) = value;
      return true;
    }
    case Field::w:
    case Field::h: {
      bool integer = false;
      std::string_view text;
      // Whole numbers only: 512.0 and 5e2 are refused even though their values are integral.
      if (!in.number(nullptr, &integer, &text) || !integer) return false;
      std::int64_t value = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      // Fails on a number that does not fit 64 bits. Negative ones pass here and are refused by
      // the range check in tgs_inline_json.
      if (ec != std::errc{} || end != text.data() + text.size()) return false;
      (f == Field::w ? head.w : head.h) = value;
      return true;
    }
    case Field::layers: {
      if (!in.eat('[')) return false;
      if (in.eat(']')) return true;
      // Counts the layers without looking inside; after a trailing comma skip finds no value and
      // fails.
      do {
        if (!in.skip()) return false;
        ++head.layers;
      } while (in.eat(','));
      return in.eat(']');
    }
  }
  return false;
}

std::optional<Field> field_of(std::string_view key) {
  if (key == "v") return Field::v;
  if (key == "fr") return Field::fr;
  if (key == "ip") return Field::ip;
  if (key == "op") return Field::op;
  if (key == "w") return Field::w;
  if (key == "h") return Field::h;
  if (key == "layers") return Field::layers;
  return std::nullopt;
}

// Inflates the gzip stream into at most `cap` + 1 bytes; none for a broken stream.
std::optional<std::string> inflate_capped(std::string_view data, std::size_t cap) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip wrapper, so a bare zlib or deflate
  // stream is refused.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out;
  std::size_t offset = 0;
  int rc = Z_OK;
  char buffer[16 * 1024];
  while (rc != Z_STREAM_END && out.size() <= cap) {
    if (z.avail_in == 0) {
      const std::size_t take = std::min(kInputChunk, data.size() - offset);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
      z.avail_in = static_cast<uInt>(take);
      offset += take;
    }
    // The loop runs only while out.size() <= cap, so there is room for at least one byte. The
    // single byte allowed beyond the cap is how the caller recognises an oversized document
    // without inflating the rest.
    const std::size_t room = std::min(sizeof buffer, cap + 1 - out.size());
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, room - z.avail_out);
    if (rc == Z_STREAM_END) break;
    // No progress with the whole input given: the stream was cut short.
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && offset == data.size()) rc = Z_DATA_ERROR;
    // Z_BUF_ERROR alone is not fatal, since the next round supplies more input or a fresh output
    // buffer.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      inflateEnd(&z);
      return std::nullopt;
    }
  }
  inflateEnd(&z);
  return out;
}

}  // namespace

std::optional<Head> read_lottie_head(std::string_view json) {
  Scanner in(json);
  Head head;
  // The array form carries its values without keys, in exactly this order, for example
  // ["5.5",60,0,180,512,512,[{}]].
  static constexpr Field kOrder[] = {Field::v, Field::fr, Field::ip, Field::op, Field::w, Field::h, Field::layers};
  if (in.eat('[')) {
    for (std::size_t k = 0; k < std::size(kOrder); ++k) {
      if (k > 0 && !in.eat(',')) return std::nullopt;
      if (!read_field(in, kOrder[k], head)) return std::nullopt;
    }
    if (!in.eat(']') || !in.at_end()) return std::nullopt;
    return head;
  }
  if (!in.eat('{')) return std::nullopt;
  bool seen[7] = {};
  if (!in.eat('}')) {
    do {
      std::string key;
      if (!in.string(&key) || !in.eat(':')) return std::nullopt;
      if (auto f = field_of(key)) {
        auto& mark = seen[static_cast<int>(*f)];
        // A repeated known key is refused, so no second value can overwrite the first and the
        // layers are not counted twice. Unknown keys may repeat, as they are skipped.
        if (mark) return std::nullopt;
        mark = true;
        if (!read_field(in, *f, head)) return std::nullopt;
      } else if (!in.skip()) {
        return std::nullopt;
      }
    } while (in.eat(','));
    if (!in.eat('}')) return std::nullopt;
  }
  if (!in.at_end()) return std::nullopt;
  // Starts at 1 because a missing v is tolerated here, as is a null one; tgs_inline_json then
  // insists on it.
  for (int k = 1; k < 7; ++k)
    if (!seen[k]) return std::nullopt;
  return head;
}

Result<InlineData> tgs_inline_json(std::string_view content_type, std::string_view data) {
  if (!content_type_is(content_type, "application/x-tgsticker")) return std::unexpected(sticker_error(codes::file_not_inline));
  auto json = inflate_capped(data, kTgsMaxJsonBytes);
  if (!json) return std::unexpected(sticker_error(codes::sticker_unreadable));
  // Exactly kTgsMaxJsonBytes is allowed; one byte more means that the inflation hit its cap.
  if (json->size() > kTgsMaxJsonBytes) return std::unexpected(sticker_error(codes::sticker_too_large));
  auto head = read_lottie_head(*json);
  // The duration is frames divided by the rate: from 0 to 180 at 60 lasts 3.0 seconds and fits,
  // while 0 to 190 lasts about 3.17 and does not. fr > 0 is tested before the division, and an
  // infinite ip fails either ip < op or the duration limit.
  const bool fits = head && head->v && head->layers >= 1 && head->w >= 1 && head->w <= 512 && head->h >= 1 &&
                    head->h <= 512 && head->fr > 0 && head->fr <= 60 && std::isfinite(head->op) && head->ip < head->op &&
                    (head->op - head->ip) / head->fr <= 3.05;
  if (!fits) return std::unexpected(sticker_error(codes::sticker_unreadable));
  return InlineData{"application/json", std::move(*json)};
}

}  // namespace murmelo::core
