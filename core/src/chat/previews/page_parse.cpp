/*
 * Turns the raw bytes of a web page into the few texts a preview shows. `decode_page_text` comes
 * first and yields UTF-8; `parse_preview_html` then scans that text once, up to the body and
 * without building a tree, and collects candidates from meta and title tags into `Slots`. The
 * first non-blank candidate for a slot wins and has its entities decoded on entry; the priority
 * between slots and the length limits are applied at the end. Malformed or cut-off input ends the
 * scan early, and what was found until then is still returned.
 */
#include "chat/previews/page_parse.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/url/parse.hpp>

#include "text/ascii.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

using text::ascii_lower;

// The white space of HTML, which includes form feed but not vertical tab.
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The result points into the caller's text and is valid only as long as that is.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// The encoding standard's labels, by the iconv name of their decoder. The standard
// reads the Latin-1 and ASCII labels as windows-1252.
struct Label {
  std::string_view label;
  const char* iconv;
};
constexpr std::array<Label, 56> kLabels = {{
    {"utf-8", "UTF-8"},          {"utf8", "UTF-8"},          {"unicode-1-1-utf-8", "UTF-8"},
    {"utf-16le", "UTF-16LE"},    {"utf-16", "UTF-16LE"},     {"utf-16be", "UTF-16BE"},
    {"windows-1250", "CP1250"},  {"cp1250", "CP1250"},       {"windows-1251", "CP1251"},
    {"cp1251", "CP1251"},        {"windows-1252", "CP1252"}, {"cp1252", "CP1252"},
    {"iso-8859-1", "CP1252"},    {"latin1", "CP1252"},       {"us-ascii", "CP1252"},
    {"ascii", "CP1252"},         {"windows-1253", "CP1253"}, {"windows-1254", "CP1254"},
    {"iso-8859-9", "CP1254"},    {"windows-1255", "CP1255"}, {"windows-1256", "CP1256"},
    {"cp1256", "CP1256"},        {"windows-1257", "CP1257"}, {"windows-1258", "CP1258"},
    {"windows-874", "CP874"},    {"iso-8859-2", "ISO-8859-2"}, {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"}, {"iso-8859-5", "ISO-8859-5"}, {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"}, {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso-8859-14", "ISO-8859-14"}, {"iso-8859-15", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"}, {"koi8-r", "KOI8-R"},     {"koi8-u", "KOI8-U"},
    {"macintosh", "MACINTOSH"},  {"x-mac-cyrillic", "MAC-CYRILLIC"}, {"shift_jis", "SHIFT_JIS"},
    {"sjis", "SHIFT_JIS"},       {"windows-31j", "SHIFT_JIS"}, {"euc-jp", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"}, {"gbk", "GB18030"},       {"gb2312", "GB18030"},
    {"gb18030", "GB18030"},      {"x-gbk", "GB18030"},       {"big5", "BIG5-HKSCS"},
    {"big5-hkscs", "BIG5-HKSCS"}, {"euc-kr", "CP949"},       {"ks_c_5601-1987", "CP949"},
    {"windows-949", "CP949"},    {"tis-620", "CP874"},
}};

// Ignores case and surrounding space. An unknown label falls back to UTF-8 rather than failing.
const char* encoding_of(std::string_view label) {
  const std::string l = ascii_lower(trim_ascii(label));
  for (const auto& e : kLabels)
    if (e.label == l) return e.iconv;
  return "UTF-8";
}

// Decodes and encodes again, so later steps get well-formed UTF-8 even from broken input.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  for (char32_t c : unicode::decode_utf8_lossy(bytes)) unicode::append_utf8(c, out);
  return out;
}

// Decodes with iconv; each byte it cannot take becomes U+FFFD.
std::string decode_with(const char* encoding, std::string_view bytes) {
  if (std::string_view(encoding) == "UTF-8") return utf8_lossy(bytes);
  iconv_t cd = iconv_open("UTF-8", encoding);
  // An encoding this iconv doesn't offer is read as UTF-8 instead.
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8_lossy(bytes);
  std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
  std::string out;
  std::vector<char> buf(16384);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* o = buf.data();
    std::size_t o_left = buf.size();
    const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    // Appended before the error is looked at, since iconv may have converted a good part of the
    // input before it stopped.
    out.append(buf.data(), buf.size() - o_left);
    if (r == static_cast<std::size_t>(-1)) {
      // Only the buffer was full: it has just been emptied, so the next round goes on from `in`.
      if (errno == E2BIG) continue;
      // Also reached by a character cut off at the end. In UTF-16LE the bytes 41 00 42 give "A",
      // then the lone 42 becomes one U+FFFD.
      out += "\xEF\xBF\xBD";
      ++in;
      --in_left;
      // Resets the shift state, so the bytes after the bad one are read from the encoding's
      // initial state.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

// Expects lower-cased input. `found` separates a missing charset from an empty one: with
// "charset=" it is true and the label empty, so the caller takes UTF-8 without looking into the
// page.
std::string label_from_content_type(std::string_view ct, bool& found) {
  found = false;
  std::size_t pos = 0;
  while (pos <= ct.size()) {
    const auto next = ct.find(';', pos);
    std::string_view part = trim_ascii(ct.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
    // For `text/html; charset="utf-8"` the second part matches, and dropping its quotes leaves
    // utf-8.
    if (part.starts_with("charset=")) {
      found = true;
      std::string_view v = part.substr(8);
      while (!v.empty() && v.front() == '"') v.remove_prefix(1);
      while (!v.empty() && v.back() == '"') v.remove_suffix(1);
      return std::string(v);
    }
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return {};
}

// Searches the first 2048 bytes as plain text, not as tags, so `<meta charset="windows-1256">` and
// a charset inside a `content` attribute are both found. The first match decides.
std::string label_from_page(std::string_view bytes) {
  const std::string head = ascii_lower(utf8_lossy(bytes.substr(0, std::min<std::size_t>(bytes.size(), 2048))));
  auto at = head.find("charset=");
  if (at == std::string::npos) return {};
  std::size_t i = at + 8;
  while (i < head.size() && (head[i] == '"' || head[i] == '\'')) ++i;
  std::size_t j = i;
  while (j < head.size() && (std::isalnum(static_cast<unsigned char>(head[j])) || head[j] == '-' || head[j] == '_')) ++j;
  return head.substr(i, j - i);
}

// The candidates by source, kept apart so that their order on the page doesn't affect which source
// is preferred.
struct Slots {
  std::optional<std::string> og_title, og_description, og_site_name, og_image, tw_title, tw_description, tw_image,
      title, description;
};

// A blank value leaves the slot open for a later tag; once filled, it never changes.
void fill_slot_once(std::optional<std::string>& slot, std::string_view raw) {
  if (slot) return;
  bool blank = true;
  unicode::each_char(raw, [&](std::size_t, std::size_t, std::int32_t c) {
    if (c < 0 || !unicode::is_white_space(static_cast<char32_t>(c))) blank = false;
  });
  if (blank) return;
  slot = decode_html_entities(raw);
}

// Expects a lower-cased key and drops keys it doesn't know. The spellings of an image key share
// one slot, so among them the first on the page wins.
void offer(Slots& s, const std::string& key, std::string_view value) {
  if (key == "og:title") fill_slot_once(s.og_title, value);
  else if (key == "og:description") fill_slot_once(s.og_description, value);
  else if (key == "og:site_name") fill_slot_once(s.og_site_name, value);
  else if (key == "og:image" || key == "og:image:url" || key == "og:image:secure_url") fill_slot_once(s.og_image, value);
  else if (key == "twitter:title") fill_slot_once(s.tw_title, value);
  else if (key == "twitter:description") fill_slot_once(s.tw_description, value);
  else if (key == "twitter:image" || key == "twitter:image:src") fill_slot_once(s.tw_image, value);
  else if (key == "description") fill_slot_once(s.description, value);
}

// The attributes of a meta tag: the text between "<meta" and its ">".
void read_meta(Slots& s, std::string_view attrs) {
  std::optional<std::string> key;
  std::optional<std::string_view> content;
  std::size_t i = 0;
  const auto n = attrs.size();
  // A slash separates attributes too, which takes care of the one in "/>".
  auto sep = [](char c) { return ascii_space(c) || c == '/'; };
  while (i < n) {
    while (i < n && sep(attrs[i])) ++i;
    if (i >= n) break;
    std::size_t ns = i;
    while (i < n && !ascii_space(attrs[i]) && attrs[i] != '/' && attrs[i] != '=') ++i;
    // Names are compared in lower case, while `content` stays a view of the original text and
    // keeps its case.
    const std::string name = ascii_lower(attrs.substr(ns, i - ns));
    std::size_t k = i;
    while (k < n && ascii_space(attrs[k])) ++k;
    std::optional<std::string_view> value;
    if (k < n && attrs[k] == '=') {
      ++k;
      while (k < n && ascii_space(attrs[k])) ++k;
      // A quoted value may hold spaces and slashes and ends at the same kind of quote; without a
      // closing one it runs to the end.
      if (k < n && (attrs[k] == '"' || attrs[k] == '\'')) {
        const char q = attrs[k++];
        auto end = attrs.find(q, k);
        if (end == std::string_view::npos) end = n;
        value = attrs.substr(k, end - k);
        i = end < n ? end + 1 : n;
      } else {
        // An unquoted value ends only at white space, so `content=/a/b` keeps its slashes.
        std::size_t vs = k;
        while (k < n && !ascii_space(attrs[k])) ++k;
        value = attrs.substr(vs, k - vs);
        i = k;
      }
    } else if (name.empty()) {
      ++i;  // a stray "=": step over it
    }
    // The first attribute with a value counts, and repeated ones are ignored.
    if ((name == "name" || name == "property") && !key && value) key = ascii_lower(*value);
    if (name == "content" && !content && value) content = *value;
  }
  // Done after the loop, so `content` may stand before or after the key.
  if (key && content) offer(s, *key, *content);
}

}  // namespace

// A byte order mark outranks the labels and is cut off. Next comes the charset of the content
// type, and only if that names none, the one in the page.
std::string decode_page_text(std::string_view bytes, std::string_view content_type_lower) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_with("UTF-16LE", bytes.substr(2));
  if (bytes.starts_with("\xFE\xFF")) return decode_with("UTF-16BE", bytes.substr(2));
  bool found = false;
  std::string label = label_from_content_type(content_type_lower, found);
  if (!found) label = label_from_page(bytes);
  return decode_with(label.empty() ? "UTF-8" : encoding_of(label), bytes);
}

PreviewFields parse_preview_html(std::string_view text) {
  // Tags are searched in the lower-cased copy and values cut from `text`. This relies on both
  // having the same length, so that one offset fits both.
  const std::string low = ascii_lower(text);
  Slots s;
  std::size_t pos = 0;
  while (true) {
    const auto lt = low.find('<', pos);
    if (lt == std::string::npos) break;
    if (low.compare(lt + 1, 3, "!--") == 0) {
      // Searching from `lt` lets the opening dashes also close the comment: `<!-->` is complete,
      // and the scan goes on after its 5 characters.
      const auto end = low.find("-->", lt);
      if (end == std::string::npos) break;
      pos = end + 3;
      continue;
    }
    // Stops at once on the slash of an end tag, whose name is then empty, so it is skipped like an
    // unknown tag.
    std::size_t ne = lt + 1;
    while (ne < low.size() && (std::isalnum(static_cast<unsigned char>(low[ne])) || low[ne] == ':')) ++ne;
    const std::string_view name = std::string_view(low).substr(lt + 1, ne - lt - 1);
    std::size_t gt = std::string::npos;
    char quote = 0;
    // Looks for the closing ">" outside quotes, so `content="a > b"` doesn't end the tag early.
    for (std::size_t i = ne; i < low.size(); ++i) {
      const char c = low[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        gt = i;
        break;
      }
    }
    // The tag never ends, as can happen when the page was cut at the size limit.
    if (gt == std::string::npos) break;
    // Tags in the body are never considered.
    if (name == "body") break;
    if (name == "meta") {
      read_meta(s, text.substr(ne, gt - ne));
      pos = gt + 1;
    } else if (name == "title") {
      // A blank title leaves the slot empty, so a later title tag can still fill it.
      if (!s.title) {
        auto close = low.find("</title", gt + 1);
        // Without an end tag the title runs to the end of the text, which also ends the scan.
        const auto end = close == std::string::npos ? text.size() : close;
        fill_slot_once(s.title, text.substr(gt + 1, end - gt - 1));
        pos = close == std::string::npos ? text.size() : close;
      } else {
        pos = gt + 1;
      }
    } else if (name == "style" || name == "script" || name == "noscript" || name == "template") {
      // The content of these elements is skipped whole, so a `<title>` inside a script string
      // isn't taken for the page's title. The scan resumes at the end tag.
      const auto close = low.find("</" + std::string(name), gt + 1);
      if (close == std::string::npos) break;
      pos = close;
    } else {
      pos = gt + 1;
    }
  }
  PreviewFields f;
  const auto& img = s.og_image ? s.og_image : s.tw_image;
  if (img) {
    std::string t = unicode::trim(*img);
    // Over 2048 bytes the address is dropped rather than cut, as a shortened one would point
    // elsewhere. It is returned as written on the page, so it may be relative.
    if (t.size() <= 2048 && !t.empty()) f.image = std::move(t);
  }
  // Returns the first filled slot in the order given, or null when none is.
  auto first = [](std::initializer_list<const std::optional<std::string>*> l) -> const std::optional<std::string>* {
    for (auto* p : l)
      if (*p) return p;
    return nullptr;
  };
  if (auto* t = first({&s.og_title, &s.tw_title, &s.title})) f.title = clean_preview_text(**t, 200);
  if (auto* d = first({&s.og_description, &s.tw_description, &s.description})) f.description = clean_preview_text(**d, 300);
  if (s.og_site_name) f.site_name = clean_preview_text(*s.og_site_name, 80);
  return f;
}

// One pass, and decoded text isn't read again: "&amp;lt;" gives "&lt;", not "<". References that
// aren't understood stay as they are.
std::string decode_html_entities(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char32_t>, 15> kNamed = {{{"amp", '&'},
                                                                                   {"lt", '<'},
                                                                                   {"gt", '>'},
                                                                                   {"quot", '"'},
                                                                                   {"apos", '\''},
                                                                                   {"nbsp", ' '},
                                                                                   {"ndash", 0x2013},
                                                                                   {"mdash", 0x2014},
                                                                                   {"lsquo", 0x2018},
                                                                                   {"rsquo", 0x2019},
                                                                                   {"ldquo", 0x201C},
                                                                                   {"rdquo", 0x201D},
                                                                                   {"laquo", 0x00AB},
                                                                                   {"raquo", 0x00BB},
                                                                                   {"hellip", 0x2026}}};
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    // The window holds "&", up to 10 characters and ";". A "&" without a ";" that near is ordinary
    // text.
    const auto semi = text.substr(i, 12).find(';');
    if (semi == std::string_view::npos || semi > 11) {
      out += text[i++];
      continue;
    }
    const std::string_view ref = text.substr(i + 1, semi - 1);
    std::optional<char32_t> ch;
    for (const auto& [n, c] : kNamed)
      if (n == ref) ch = c;
    if (!ch && ref.size() >= 2 && ref[0] == '#') {
      // "&#x1F600;" has its ";" at 8, so `ref` is "#x1F600" and the digits after the x are read in
      // base 16, giving U+1F600; `i` then moves on by 9.
      std::string_view digits = ref.substr(1);
      int base = 10;
      if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
        base = 16;
        digits.remove_prefix(1);
      }
      if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
      std::uint64_t v = 0;
      bool ok = !digits.empty();
      for (char d : digits) {
        int dv = -1;
        if (d >= '0' && d <= '9') dv = d - '0';
        else if (base == 16 && d >= 'a' && d <= 'f') dv = d - 'a' + 10;
        else if (base == 16 && d >= 'A' && d <= 'F') dv = d - 'A' + 10;
        if (dv < 0) {
          ok = false;
          break;
        }
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(dv);
        // Tested after each digit, so a long number stops before `v` can overflow.
        if (v > 0x10FFFF) {
          ok = false;
          break;
        }
      }
      // Surrogates aren't characters and have no valid UTF-8 form.
      if (ok && !(v >= 0xD800 && v <= 0xDFFF)) ch = static_cast<char32_t>(v);
    }
    if (ch) {
      unicode::append_utf8(*ch, out);
      i += semi + 1;
    } else {
      // Only the "&" is consumed; the characters after it are read again as normal text.
      out += '&';
      ++i;
    }
  }
  return out;
}

// `limit` counts code points, not bytes, and must be at least 1, because `limit - 1` is unsigned.
// Text with nothing left to show gives no value.
std::optional<std::string> clean_preview_text(std::string_view text, std::size_t limit) {
  std::vector<char32_t> kept;
  bool space = false;
  for (char32_t c : unicode::decode_utf8_lossy(text)) {
    // Embedding, override and isolate marks for text direction would otherwise affect how the text
    // around them is displayed.
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) continue;
    if (unicode::is_white_space(c)) {
      // Only notes that a space is due; it is written before the next kept character. So runs
      // shrink to one space, and those at the start and end vanish.
      space = !kept.empty();
      continue;
    }
    // Comes after the white-space test, so a line break or tab between words becomes a space
    // instead of joining them.
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    if (space) kept.push_back(' ');
    space = false;
    kept.push_back(c);
  }
  if (kept.empty()) return std::nullopt;
  if (kept.size() > limit) {
    // Makes room for the ellipsis: 250 code points with a limit of 200 become 199 plus "…",
    // exactly 200.
    kept.resize(limit - 1);
    kept.push_back(0x2026);
  }
  std::string out;
  for (char32_t c : kept) unicode::append_utf8(c, out);
  return out;
}

std::optional<std::string> site_name_from_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
  std::string host(parsed->encoded_host_and_port());
  if (parsed->has_port()) host = std::string(parsed->encoded_host());
  if (host.size() >= 4 && host.starts_with("www.")) host.erase(0, 4);
  return host;
}

}  // namespace murmelo::core
