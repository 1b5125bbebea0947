/*
 * Builds compact JSON in one string whose size runs ahead of its text: len_ counts the bytes
 * written, and what lies behind them is spare room. The comma flag links the calls: a finished
 * value sets it, while a key or an opening bracket clears it. The caller keeps begin and end
 * paired and writes a key before each member value.
 */
#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include "json/utf8.h"

namespace murmelo::json {

// Doubling keeps the total copying in proportion to the text. With 250 bytes written, 20 more
// wanted and a capacity of 256, the new size is max(270, 512, 256) = 512. When the capacity
// already suffices, it is used whole and nothing moves.
void grow_text_room(std::string& s, std::size_t len, std::size_t n) {
  const std::size_t want = len + n;
  std::size_t size = s.capacity();
  if (size < want) size = std::max({want, size * 2, std::size_t{256}});
  // Only the written bytes are kept when the buffer moves.
  s.resize(len);
  // The size is returned as asked: some library versions pass the grown capacity.
  s.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
}

void Writer::number(double v) {
  // JSON has no spelling for NaN or the infinities.
  if (!std::isfinite(v)) {
    null();
    return;
  }
  // The shortest form of a double takes at most 24 characters; ".0" may follow.
  char* p = value_room(34);
  char* end = std::to_chars(p, p + 32, v).ptr;
  // Keep a whole double a floating-point number when read back.
  if (std::string_view(p, static_cast<std::size_t>(end - p)).find_first_of(".eE") == std::string_view::npos) {
    // 3.0 comes out of to_chars as "3" and becomes "3.0"; "1e+30" already has its exponent and
    // stays.
    end[0] = '.';
    end[1] = '0';
    end += 2;
  }
  done(end);
}

// Copies unescaped bytes in runs: run marks the first byte not yet written, p the scan. Scanning
// starts after the plain bytes, but run starts at the beginning, so they are still written. The
// comma flag is left to the callers.
void Writer::escaped(std::string_view v, std::size_t plain) {
  static constexpr char hex[] = "0123456789abcdef";
  append("\"", 1);
  const auto* run = reinterpret_cast<const unsigned char*>(v.data());
  const auto* end = run + v.size();
  const auto* p = run + plain;
  auto flush = [&](const unsigned char* upto) {
    append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(upto - run));
  };
  while (p < end) {
    p = skip_plain_bytes(p, end);
    if (p == end) break;
    unsigned char c = *p;
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      std::size_t n = utf8_sequence(p, end);
      if (n != 0) {
        p += n;
        continue;
      }
      // Not UTF-8: write U+FFFD so that the text stays readable JSON.
      flush(p);
      append("\xEF\xBF\xBD", 3);
      // Only one byte is replaced before scanning resumes, so 0xFF 0xFF gives two replacement
      // characters.
      run = ++p;
      continue;
    }
    flush(p);
    switch (c) {
      case '"': append("\\\"", 2); break;
      case '\\': append("\\\\", 2); break;
      case '\b': append("\\b", 2); break;
      case '\t': append("\\t", 2); break;
      case '\n': append("\\n", 2); break;
      case '\f': append("\\f", 2); break;
      case '\r': append("\\r", 2); break;
      default: {
        const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        append(u, 6);
      }
    }
    run = ++p;
  }
  flush(p);
  append("\"", 1);
}

void Writer::string(std::string_view v) {
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  const auto* end = p + v.size();
  const auto* plain_to = skip_plain_bytes(p, end);
  while (plain_to != end && *plain_to >= 0x20 && *plain_to < 0x80 && *plain_to != '"' && *plain_to != '\\') ++plain_to;
  if (plain_to == end) {
    // Nothing to escape, the usual case: the string in one step.
    plain_string(v);
    return;
  }
  separate();
  // The plain start is not scanned again.
  escaped(v, static_cast<std::size_t>(plain_to - p));
  // separate cleared the flag, so it is set again for whatever follows this value. key leaves it
  // clear, as no comma may stand after its colon.
  need_comma_ = true;
}

void Writer::key(std::string_view k) {
  separate();
  escaped(k, 0);
  append(":", 1);
}

// Each round writes the value at cur, if there is one, then asks the innermost open container for
// its next child or closes it. For [1,[2]] the pieces are "[", "1", ",[", "2", "]", "]".
void Writer::value(const boost::json::value& root) {
  // Iterative, so that a deep value cannot exhaust the stack.
  struct Open {
    const boost::json::value* v;
    std::size_t next;
  };
  std::vector<Open> open;
  const boost::json::value* cur = &root;
  for (;;) {
    if (cur != nullptr) {
      switch (cur->kind()) {
        case boost::json::kind::null: null(); break;
        case boost::json::kind::bool_: boolean(cur->get_bool()); break;
        case boost::json::kind::int64: integer(cur->get_int64()); break;
        case boost::json::kind::uint64: unsigned_integer(cur->get_uint64()); break;
        case boost::json::kind::double_: number(cur->get_double()); break;
        case boost::json::kind::string: {
          const auto& s = cur->get_string();
          string(std::string_view(s.data(), s.size()));
          break;
        }
        case boost::json::kind::array:
          begin_array();
          open.push_back({cur, 0});
          break;
        case boost::json::kind::object:
          begin_object();
          open.push_back({cur, 0});
          break;
      }
      cur = nullptr;
    }
    // A scalar root ends here at once, a container root after its closing bracket.
    if (open.empty()) return;
    // Fetched anew each round, because a push may move the vector's storage.
    Open& top = open.back();
    if (top.v->is_array()) {
      const auto& a = top.v->get_array();
      if (top.next < a.size()) {
        cur = &a[top.next++];
      } else {
        end_array();
        open.pop_back();
      }
    } else {
      const auto& o = top.v->get_object();
      if (top.next < o.size()) {
        const auto& kv = *(o.begin() + static_cast<std::ptrdiff_t>(top.next++));
        key(std::string_view(kv.key().data(), kv.key().size()));
        cur = &kv.value();
      } else {
        end_object();
        open.pop_back();
      }
    }
  }
}

void Writer::wipe() {
  // Growing to the full capacity first lets the zeros also cover room past the current text, where
  // longer earlier text may have stood.
  out_.resize(out_.capacity());
  explicit_bzero(out_.data(), out_.size());
  out_.clear();
  // Must be reset along with the string, or the next text would start at the old offset.
  len_ = 0;
  need_comma_ = false;
}

}  // namespace murmelo::json
