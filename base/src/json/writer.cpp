#include "json/writer.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include "json/utf8.h"

namespace murmelo::json {
namespace {

// A comma where one is due, then the value's text: most members are short values,
// written in one step.
void comma_then(char* p, bool comma, std::string_view w) {
  if (comma) *p++ = ',';
  std::memcpy(p, w.data(), w.size());
}

}  // namespace

void Writer::null() {
  const std::string_view w = "null";
  const bool comma = need_comma_;
  append_with(w.size() + (comma ? 1 : 0), [&](char* p) { comma_then(p, comma, w); });
  need_comma_ = true;
}

void Writer::boolean(bool v) {
  const std::string_view w = v ? std::string_view("true") : std::string_view("false");
  const bool comma = need_comma_;
  append_with(w.size() + (comma ? 1 : 0), [&](char* p) { comma_then(p, comma, w); });
  need_comma_ = true;
}

void Writer::integer(std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view w = std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
  const bool comma = need_comma_;
  append_with(w.size() + (comma ? 1 : 0), [&](char* p) { comma_then(p, comma, w); });
  need_comma_ = true;
}

void Writer::unsigned_integer(std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view w = std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
  const bool comma = need_comma_;
  append_with(w.size() + (comma ? 1 : 0), [&](char* p) { comma_then(p, comma, w); });
  need_comma_ = true;
}

void Writer::number(double v) {
  if (!std::isfinite(v)) {
    null();
    return;
  }
  separate();
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  out_ += text;
  // Keep a whole double a floating-point number when read back.
  if (text.find_first_of(".eE") == std::string_view::npos) out_ += ".0";
  need_comma_ = true;
}

void Writer::escaped(std::string_view v) {
  static constexpr char hex[] = "0123456789abcdef";
  out_ += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  const auto* end = p + v.size();
  const auto* run = p;
  auto flush = [&](const unsigned char* upto) {
    out_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(upto - run));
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
      out_ += "\xEF\xBF\xBD";
      run = ++p;
      continue;
    }
    flush(p);
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\t': out_ += "\\t"; break;
      case '\n': out_ += "\\n"; break;
      case '\f': out_ += "\\f"; break;
      case '\r': out_ += "\\r"; break;
      default:
        out_ += "\\u00";
        out_ += hex[c >> 4];
        out_ += hex[c & 0xF];
    }
    run = ++p;
  }
  flush(p);
  out_ += '"';
}

void Writer::string(std::string_view v) {
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  const auto* end = p + v.size();
  const auto* plain_to = skip_plain_bytes(p, end);
  while (plain_to != end && *plain_to >= 0x20 && *plain_to < 0x80 && *plain_to != '"' && *plain_to != '\\') ++plain_to;
  if (plain_to == end) {
    // Nothing to escape, the usual case: the string in one step.
    const bool comma = need_comma_;
    append_with(v.size() + 2 + (comma ? 1 : 0), [&](char* q) {
      if (comma) *q++ = ',';
      *q++ = '"';
      if (!v.empty()) std::memcpy(q, v.data(), v.size());
      q[v.size()] = '"';
    });
    need_comma_ = true;
    return;
  }
  separate();
  escaped(v);
  need_comma_ = true;
}

void Writer::begin_object() {
  const std::string_view w = "{";
  const bool comma = need_comma_;
  append_with(w.size() + (comma ? 1 : 0), [&](char* p) { comma_then(p, comma, w); });
  need_comma_ = false;
}

void Writer::key(std::string_view k) {
  separate();
  escaped(k);
  out_ += ':';
}

void Writer::end_object() {
  out_ += '}';
  need_comma_ = true;
}

void Writer::begin_array() {
  separate();
  out_ += '[';
}

void Writer::end_array() {
  out_ += ']';
  need_comma_ = true;
}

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
    if (open.empty()) return;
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
  out_.resize(out_.capacity());
  explicit_bzero(out_.data(), out_.size());
  out_.clear();
  need_comma_ = false;
}

}  // namespace murmelo::json
