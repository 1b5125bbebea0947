/*
 * Converts the preference records to and from JSON text and reads and writes their files. Each
 * parser fills a local record through a table of Field entries, which read_fields matches against
 * the text by key or by position. The writers build the text by hand with the same keys and pass
 * it to write_json_atomically. Table order is therefore part of the array form, and the order of
 * the name lists must follow the enums. device_name_from stands apart and only cleans a string.
 */
#include "prefs/prefs.h"

#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

#include "json/text_reader.h"
#include "text/unicode_text.h"

namespace vy::desktop {
namespace {

namespace mj = murmelo::json;

// One field of a preference record: its key and how to read its value.
struct Field {
  std::string_view key;
  std::function<bool(mj::TextReader&)> read;
};

// Reads an object (keys once each, others skipped) or an array (by position, no more
// values than fields) followed by white space only.
bool read_fields(std::string_view text, std::vector<Field>& fields) {
  mj::TextReader r(text, mj::Rules::stored);
  auto kind = r.peek();
  if (!kind) return false;
  if (*kind == mj::Kind::object) {
    if (!r.begin_object()) return false;
    std::vector<bool> seen(fields.size(), false);
    for (;;) {
      auto key = r.next_key();
      if (!key) return false;
      // An empty inner value marks the end of the object, whereas an empty outer one is a syntax
      // error.
      if (!*key) break;
      std::size_t i = 0;
      while (i < fields.size() && fields[i].key != **key) ++i;
      if (i == fields.size()) {
        if (!r.skip()) return false;
        continue;
      }
      // Only known keys are tracked; a repeated unknown key is skipped each time.
      if (seen[i]) return false;
      seen[i] = true;
      if (!fields[i].read(r)) return false;
    }
  } else if (*kind == mj::Kind::array) {
    if (!r.begin_array()) return false;
    std::size_t i = 0;
    for (;;) {
      auto more = r.next_element();
      if (!more) return false;
      if (!*more) break;
      // A shorter array is accepted: [false,"nothing"] sets the first two fields of NotifyPrefs
      // and leaves the other six at their defaults. A ninth value is refused.
      if (i == fields.size() || !fields[i].read(r)) return false;
      ++i;
    }
  } else {
    return false;
  }
  return r.finish().has_value();
}

// The returned reader keeps a reference to `out`, so the record must outlive the field table. The
// same holds for the two makers below.
std::function<bool(mj::TextReader&)> boolean(bool& out) {
  return [&out](mj::TextReader& r) {
    auto v = r.read_bool();
    if (!v) return false;
    out = *v;
    return true;
  };
}

std::function<bool(mj::TextReader&)> u16(std::uint16_t& out) {
  return [&out](mj::TextReader& r) {
    auto k = r.peek();
    if (!k || *k != mj::Kind::number) return false;
    auto n = r.read_number();
    // Accepts 0 to 65535; -1 and 65536 make the whole text unusable instead of being clamped or
    // wrapped.
    if (!n || !n->integer || n->negative || !n->fits || n->magnitude > 65535) return false;
    out = static_cast<std::uint16_t>(n->magnitude);
    return true;
  };
}

// The position of the name becomes the enum value: "sender" is at 1 in kShows and gives
// NotifyShow::sender. `names` is captured by reference too, so it must be an array that outlives
// the reader, as the constants below do.
template <class E, std::size_t N>
std::function<bool(mj::TextReader&)> enumeration(E& out, const std::string_view (&names)[N]) {
  return [&out, &names](mj::TextReader& r) {
    auto k = r.peek();
    if (!k || *k != mj::Kind::string) return false;
    auto s = r.read_string();
    if (!s) return false;
    for (std::size_t i = 0; i < N; ++i)
      if (names[i] == *s) {
        out = static_cast<E>(i);
        return true;
      }
    return false;
  };
}

// Same order as NotifyMode and NotifyShow, since both reading and writing convert by index.
// "nothing" is 2 in the first list but 0 in the second.
constexpr std::string_view kModes[] = {"all", "direct_and_mentions", "nothing"};
constexpr std::string_view kShows[] = {"nothing", "sender", "message"};

}  // namespace

// An empty file yields an empty string, not nullopt, because the failed copy marks `ss` and not
// `in`.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

std::optional<NotifyPrefs> parse_notify_prefs(std::string_view text) {
  NotifyPrefs p;
  std::vector<Field> fields = {
      {"desktop", boolean(p.desktop)},
      {"mode", enumeration(p.mode, kModes)},
      {"sound", boolean(p.sound)},
      {"show", enumeration(p.show, kShows)},
      {"paused_until",
       [&p](mj::TextReader& r) {
         auto k = r.peek();
         if (!k) return false;
         if (*k == mj::Kind::null) {
           p.paused_until.reset();
           return r.read_null().has_value();
         }
         if (*k != mj::Kind::number) return false;
         auto n = r.read_number();
         if (!n || !n->integer || !n->fits) return false;
         constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
         if (!n->negative && n->magnitude > max) return false;
         // The negative range reaches one further than the positive one, down to -2^63.
         if (n->negative && n->magnitude > max + 1) return false;
         // Negates in unsigned arithmetic, so that -2^63 does not overflow. For -5 the magnitude
         // is 5, and ~4 is the bit pattern of -5; a magnitude of 0 wraps round and comes out as 0.
         p.paused_until = n->negative ? static_cast<std::int64_t>(~(n->magnitude - 1))
                                      : static_cast<std::int64_t>(n->magnitude);
         return true;
       }},
      {"quiet", boolean(p.quiet)},
      {"quiet_from", u16(p.quiet_from)},
      {"quiet_to", u16(p.quiet_to)},
  };
  if (!read_fields(text, fields)) return std::nullopt;
  return p;
}

NotifyPrefs read_notify_prefs(const std::filesystem::path& path) {
  auto text = read_small_file(path);
  if (!text) return {};
  return parse_notify_prefs(*text).value_or(NotifyPrefs{});
}

// The strings come from the fixed name lists, so no escaping is needed. The enum values index
// those lists directly and must be in range.
std::string notify_prefs_to_json(const NotifyPrefs& p) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  std::string out = "{\"desktop\":";
  out += b(p.desktop);
  out += ",\"mode\":\"";
  out += kModes[static_cast<int>(p.mode)];
  out += "\",\"sound\":";
  out += b(p.sound);
  out += ",\"show\":\"";
  out += kShows[static_cast<int>(p.show)];
  out += "\",\"paused_until\":";
  out += p.paused_until ? std::to_string(*p.paused_until) : "null";
  out += ",\"quiet\":";
  out += b(p.quiet);
  out += ",\"quiet_from\":" + std::to_string(p.quiet_from);
  out += ",\"quiet_to\":" + std::to_string(p.quiet_to) + "}";
  return out;
}

std::optional<GeneralPrefs> parse_general_prefs(std::string_view text) {
  GeneralPrefs g;
  std::vector<Field> fields = {{"start_hidden", boolean(g.start_hidden)}, {"tray", boolean(g.tray)}};
  if (!read_fields(text, fields)) return std::nullopt;
  return g;
}

std::expected<void, std::string> write_json_atomically(const std::filesystem::path& path,
                                                       std::string_view json) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected("could not create " + path.parent_path().string() + ": " + ec.message());
  }
  auto tmp = path;
  // notifications.json becomes notifications.json.tmp in the same folder, so the rename stays
  // within one file system. The name is the same for every save of a path, so callers must not
  // save the same path twice at once.
  tmp.replace_extension("json.tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(json.data(), static_cast<std::streamsize>(json.size()));
    // Flushing brings out buffered write errors before the check; a failed open shows up there as
    // well. The block then closes the file ahead of the rename.
    out.flush();
    if (!out) return std::unexpected("could not write " + tmp.string());
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) return std::unexpected("could not rename " + tmp.string() + ": " + ec.message());
  return {};
}

std::expected<void, std::string> save_general_prefs(const GeneralPrefs& prefs,
                                                    const std::filesystem::path& path) {
  std::string json = "{\"start_hidden\":";
  json += prefs.start_hidden ? "true" : "false";
  json += ",\"tray\":";
  json += prefs.tray ? "true" : "false";
  json += '}';
  return write_json_atomically(path, json);
}

std::expected<void, std::string> save_notify_prefs_file(const NotifyPrefs& prefs,
                                                        const std::filesystem::path& path) {
  return write_json_atomically(path, notify_prefs_to_json(prefs));
}

std::string device_name_from(std::string_view host_name) {
  auto cps = murmelo::unicode::decode_utf8(host_name).value_or(std::vector<char32_t>{});
  std::vector<char32_t> kept;
  // Control characters go before the trimming, so a space hidden behind one is trimmed too: a
  // bell, a space and "box" give "box".
  for (char32_t c : cps)
    if (!(c < 0x20 || (c >= 0x7F && c <= 0x9F))) kept.push_back(c);
  std::size_t b = 0, e = kept.size();
  while (b < e && murmelo::unicode::is_white_space(kept[b])) ++b;
  while (e > b && murmelo::unicode::is_white_space(kept[e - 1])) --e;
  if (b == e) return "Desktop";
  std::string out;
  // Counts code points and not bytes, so the cut never splits a UTF-8 sequence.
  for (std::size_t i = b; i < e && i - b < 64; ++i) murmelo::unicode::append_utf8(kept[i], out);
  return out;
}

}  // namespace vy::desktop
