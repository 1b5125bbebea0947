#include "fake_service/persist.h"

#include <boost/json.hpp>
#include <boost/pfr/core.hpp>
#include <boost/pfr/tuple_size.hpp>
#include <openssl/sha.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "files/atomic_write.h"
#include "json/base64.h"

namespace vy::testing::fake {
namespace {

namespace json = boost::json;

// The whole model is written field by field in declaration order, each record as an
// array, so that whatever a later change adds to the model is kept without code of its
// own here. A state written by a build whose model differs is told apart by the
// model's shape, read off the same declarations.

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_set : std::false_type {};
template <class T, class C, class A> struct is_set<std::set<T, C, A>> : std::true_type {};
template <class T> struct is_map : std::false_type {};
template <class K, class V, class C, class A> struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class S> struct is_function_t : std::false_type {};
template <class S> struct is_function_t<std::function<S>> : std::true_type {};
template <class T> struct is_time_point : std::false_type {};
template <class C, class D> struct is_time_point<std::chrono::time_point<C, D>> : std::true_type {};
template <class T> struct is_duration : std::false_type {};
template <class R, class P> struct is_duration<std::chrono::duration<R, P>> : std::true_type {};

// Whether the bytes are UTF-8 as a JSON reader takes it (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { ++i; continue; }
    std::size_t n;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c == 0xE0) { n = 2; lo = 0xA0; }
    else if (c == 0xED) { n = 2; hi = 0x9F; }
    else if (c >= 0xE1 && c <= 0xEF) n = 2;
    else if (c == 0xF0) { n = 3; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) n = 3;
    else if (c == 0xF4) { n = 3; hi = 0x8F; }
    else return false;
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

// Strings this long, or that are not text, are a file's bytes (pictures, stickers,
// uploads): with a folder they are kept as files of their own, named by their SHA-256
// and written once, so that state.json holds only their names. A message's longest
// text stays below it.
constexpr std::size_t kFileBytes = 16 * 1024;

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A cheap fingerprint of the bytes, telling whether a string seen at the last save
// still holds what it held: four lanes apart, so that the memory is the bound and the
// files can be looked at twice a second.
std::uint64_t fingerprint(std::string_view s) {
  constexpr std::uint64_t k = 0x9FB21C651E98DF25ull;
  std::uint64_t h[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
  const char* p = s.data();
  std::size_t n = s.size();
  for (; n >= 32; p += 32, n -= 32) {
    for (int i = 0; i < 4; ++i) {
      std::uint64_t w;
      std::memcpy(&w, p + 8 * i, 8);
      h[i] = std::rotl(h[i] ^ w, 31) * k;
    }
  }
  for (int i = 0; n > 0; ++i) {
    std::uint64_t w = 0;
    const std::size_t take = std::min<std::size_t>(n, 8);
    std::memcpy(&w, p, take);
    h[i] = std::rotl(h[i] ^ w, 31) * k;
    p += take;
    n -= take;
  }
  std::uint64_t x = h[0] ^ std::rotl(h[1], 16) ^ std::rotl(h[2], 32) ^ std::rotl(h[3], 48) ^ s.size();
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  return x;
}

// A name this program gave a file: 64 lower-case hex digits, nothing else (a name read
// back from state.json never reaches a path otherwise).
bool file_name_ok(std::string_view name) {
  return name.size() == 64 && name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// What a write with a folder gathers: the files it names, the ones to write, and where
// each was in memory, so that the next write digests only what changed.
struct FileSink {
  const std::map<std::pair<const char*, std::size_t>, KeptFileSeen>* before = nullptr;
  const std::set<std::string>* on_disk = nullptr;
  std::map<std::pair<const char*, std::size_t>, KeptFileSeen> seen;
  std::map<std::string, std::string> fresh;  // name -> bytes, not yet on the disk
  std::set<std::string> names;
};

struct WriteCtx {
  FileSink* files = nullptr;  // none: bytes go inline
  bool strip_runtime = false; // leave out what only this run means (last use, connections)
  bool whole_uploads = true;   // false: an upload still coming in goes without its bytes
};

// Text that is not UTF-8 goes as {"b64": ...} when kept inline: JSON holds only text,
// and a raw byte string makes the whole state unreadable at the next start.
json::value write_string(const std::string& v, WriteCtx& ctx) {
  const bool text = valid_utf8(v);
  if (ctx.files && !v.empty() && (v.size() >= kFileBytes || !text)) {
    FileSink& sink = *ctx.files;
    const auto key = std::make_pair(v.data(), v.size());
    const std::uint64_t quick = fingerprint(v);
    std::string name;
    if (auto it = sink.before->find(key); it != sink.before->end() && it->second.quick == quick) {
      name = it->second.name;
    } else {
      name = sha256_hex(v);
    }
    sink.seen[key] = KeptFileSeen{quick, name};
    if (!sink.on_disk->count(name) && !sink.fresh.count(name)) sink.fresh.emplace(name, v);
    sink.names.insert(name);
    return json::object{{"file", name}, {"size", static_cast<std::uint64_t>(v.size())}};
  }
  if (text) return json::value(v);
  const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
  return json::object{{"b64", murmelo::json::base64_encode({p, v.size()})}};
}

struct ReadCtx {
  std::optional<std::filesystem::path> files_dir;  // none: no file may be named
  std::map<std::string, std::string> cache;        // a file named twice is read once
  std::set<std::string> names;
};

std::string read_file_bytes(const std::string& name, std::uint64_t size, ReadCtx& ctx) {
  if (!ctx.files_dir || !file_name_ok(name)) throw std::invalid_argument("file name");
  auto it = ctx.cache.find(name);
  if (it == ctx.cache.end()) {
    std::ifstream in(*ctx.files_dir / name, std::ios::binary);
    if (!in) throw std::invalid_argument("missing file");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::invalid_argument("unreadable file");
    it = ctx.cache.emplace(name, std::move(bytes)).first;
  }
  if (it->second.size() != size) throw std::invalid_argument("file size");
  ctx.names.insert(name);
  return it->second;
}

std::string read_string(const json::value& j, ReadCtx& ctx) {
  if (j.is_string()) return std::string(j.as_string());
  const auto& o = j.as_object();
  if (const auto* file = o.if_contains("file"))
    return read_file_bytes(std::string(file->as_string()), o.at("size").to_number<std::uint64_t>(), ctx);
  auto bytes = murmelo::json::base64_decode(o.at("b64").as_string());
  if (!bytes) throw std::invalid_argument("base64");
  return std::string(bytes->begin(), bytes->end());
}

template <class T>
void shape(std::string& out);

template <class T, std::size_t... I>
void record_shape(std::string& out, std::index_sequence<I...>) {
  out += '{';
  ((shape<boost::pfr::tuple_element_t<I, T>>(out), out += ','), ...);
  out += '}';
}

template <class T>
void shape(std::string& out) {
  if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T> || std::is_same_v<T, json::object> ||
                std::is_same_v<T, json::value> || is_time_point<T>::value || is_duration<T>::value ||
                is_function_t<T>::value) {
    out += typeid(T).name();
  } else if constexpr (is_optional<T>::value) {
    out += '?';
    shape<typename T::value_type>(out);
  } else if constexpr (is_vector<T>::value || is_set<T>::value) {
    out += '[';
    shape<typename T::value_type>(out);
    out += ']';
  } else if constexpr (is_map<T>::value) {
    out += '<';
    shape<typename T::key_type>(out);
    out += ':';
    shape<typename T::mapped_type>(out);
    out += '>';
  } else {
    static_assert(std::is_aggregate_v<T>, "the model holds a type the state cannot keep");
    record_shape<T>(out, std::make_index_sequence<boost::pfr::tuple_size_v<T>>{});
  }
}

template <class T>
json::value write(const T& v, WriteCtx& ctx);

template <class T>
json::value write_record(const T& v, WriteCtx& ctx) {
  json::array a;
  boost::pfr::for_each_field(v, [&](const auto& f) { a.push_back(write(f, ctx)); });
  return a;
}

template <class T>
json::value write(const T& v, WriteCtx& ctx) {
  if constexpr (std::is_same_v<T, std::string>) {
    return write_string(v, ctx);
  } else if constexpr (std::is_same_v<T, bool>) {
    return json::value(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return json::value(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    return json::value(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    return json::value(static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, json::object> || std::is_same_v<T, json::value>) {
    return json::value(v);
  } else if constexpr (is_time_point<T>::value || is_duration<T>::value) {
    const auto d = [&] {
      if constexpr (is_time_point<T>::value) return v.time_since_epoch();
      else return v;
    }();
    return json::value(static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count()));
  } else if constexpr (is_function_t<T>::value) {
    return nullptr;  // wired at start, never kept
  } else if constexpr (is_optional<T>::value) {
    return v ? write(*v, ctx) : json::value(nullptr);
  } else if constexpr (is_vector<T>::value || is_set<T>::value) {
    json::array a;
    for (const auto& e : v) a.push_back(write(e, ctx));
    return a;
  } else if constexpr (is_map<T>::value) {
    json::array a;
    for (const auto& [k, e] : v) a.push_back(json::array{write(k, ctx), write(e, ctx)});
    return a;
  } else if constexpr (std::is_same_v<T, AuthSession>) {
    // The last use is kept apart (last_used.json): every request stamps it.
    if (!ctx.strip_runtime) return write_record(v, ctx);
    AuthSession copy = v;
    copy.last_used_at.clear();
    return write_record(copy, ctx);
  } else if constexpr (std::is_same_v<T, Upload>) {
    // An upload still coming in grows at every request: kept without its bytes until
    // the run ends (its client asks the offset and sends them again), so that each
    // step of it is not a file of its own.
    json::array a;
    const bool growing = ctx.files && !ctx.whole_uploads && !v.deleted && v.bytes.size() < v.length;
    boost::pfr::for_each_field(v, [&](const auto& f) {
      const void* field = &f;
      if (growing && field == &v.bytes) a.push_back(json::value(""));
      else a.push_back(write(f, ctx));
    });
    return a;
  } else if constexpr (std::is_same_v<T, World>) {
    // Connections and their tickets end with the run that made them.
    json::array a;
    boost::pfr::for_each_field(v, [&](const auto& f) {
      const void* field = &f;
      if (ctx.strip_runtime && (field == &v.realtime || field == &v.tickets)) a.push_back(json::array());
      else a.push_back(write(f, ctx));
    });
    return a;
  } else {
    return write_record(v, ctx);
  }
}

template <class T>
void read(const json::value& j, T& v, ReadCtx& ctx) {
  if constexpr (std::is_same_v<T, std::string>) {
    v = read_string(j, ctx);
  } else if constexpr (std::is_same_v<T, bool>) {
    v = j.as_bool();
  } else if constexpr (std::is_arithmetic_v<T>) {
    v = j.to_number<T>();
  } else if constexpr (std::is_same_v<T, json::object>) {
    v = j.as_object();
  } else if constexpr (std::is_same_v<T, json::value>) {
    v = j;
  } else if constexpr (is_time_point<T>::value || is_duration<T>::value) {
    const std::chrono::microseconds us(j.to_number<std::int64_t>());
    if constexpr (is_time_point<T>::value) v = T(std::chrono::duration_cast<typename T::duration>(us));
    else v = std::chrono::duration_cast<T>(us);
  } else if constexpr (is_function_t<T>::value) {
    // left as it is
  } else if constexpr (is_optional<T>::value) {
    if (j.is_null()) {
      v.reset();
    } else {
      typename T::value_type inner{};
      read(j, inner, ctx);
      v = std::move(inner);
    }
  } else if constexpr (is_vector<T>::value) {
    v.clear();
    for (const auto& e : j.as_array()) {
      typename T::value_type inner{};
      read(e, inner, ctx);
      v.push_back(std::move(inner));
    }
  } else if constexpr (is_set<T>::value) {
    v.clear();
    for (const auto& e : j.as_array()) {
      typename T::value_type inner{};
      read(e, inner, ctx);
      v.insert(std::move(inner));
    }
  } else if constexpr (is_map<T>::value) {
    v.clear();
    for (const auto& e : j.as_array()) {
      const auto& pair = e.as_array();
      if (pair.size() != 2) throw std::invalid_argument("map entry");
      typename T::key_type key{};
      typename T::mapped_type value{};
      read(pair.at(0), key, ctx);
      read(pair.at(1), value, ctx);
      v.emplace(std::move(key), std::move(value));
    }
  } else {
    const auto& a = j.as_array();
    if (a.size() != boost::pfr::tuple_size_v<T>) throw std::invalid_argument("record size");
    std::size_t i = 0;
    boost::pfr::for_each_field(v, [&](auto& f) { read(a.at(i++), f, ctx); });
  }
}

std::string world_shape_text() {
  std::string out;
  shape<World>(out);
  return std::to_string(std::hash<std::string>{}(out));
}

// 3 names files' bytes kept beside the state; 2 held them within it, and still reads.
constexpr std::int64_t kVersion = 3;
constexpr std::int64_t kOldestVersion = 2;

// The parsed state's model, read into a new World; throws on anything unreadable.
StateLoad read_state(World& w, std::string_view text, ReadCtx& ctx) {
  auto doc = json::parse(text).as_object();
  const auto version = doc.at("version").as_int64();
  if (version < kOldestVersion || version > kVersion) return StateLoad::other_version;
  if (doc.at("shape").as_string() != world_shape_text()) return StateLoad::other_version;
  World next;
  read(doc.at("world"), next, ctx);
  // Connections and their tickets ended with the run that made them; the start-up
  // wiring stays this run's.
  next.realtime.clear();
  next.tickets.clear();
  next.notice = std::move(w.notice);
  w = std::move(next);
  return StateLoad::loaded;
}

std::optional<std::string> slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

std::string world_state_json(const World& w) {
  WriteCtx ctx;
  json::object o{{"version", kVersion}, {"shape", world_shape_text()}, {"world", write(w, ctx)}};
  return json::serialize(o);
}

StateLoad load_world_state(World& w, std::string_view text) {
  try {
    ReadCtx ctx;
    return read_state(w, text, ctx);
  } catch (const std::exception&) {
    return StateLoad::not_a_state;
  }
}

StateFolder::StateFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}

StateLoad StateFolder::load(World& w) {
  auto text = slurp(state_file());
  if (!text) return StateLoad::not_a_state;
  ReadCtx ctx;
  ctx.files_dir = dir_ / "files";
  StateLoad loaded;
  try {
    loaded = read_state(w, *text, ctx);
  } catch (const std::exception&) {
    return StateLoad::not_a_state;
  }
  if (loaded != StateLoad::loaded) return loaded;
  // The last uses written since the state; a session without one was last used when
  // it was made.
  std::map<std::string, std::string> used;
  if (auto kept = slurp(dir_ / "last_used.json")) {
    boost::system::error_code ec;
    auto doc = json::parse(*kept, ec);
    if (!ec && doc.is_object())
      for (const auto& [id, at] : doc.as_object())
        if (at.is_string()) used.emplace(std::string(id), std::string(at.as_string()));
  }
  for (auto& [id, session] : w.sessions) {
    if (auto it = used.find(id); it != used.end()) session.last_used_at = it->second;
    if (session.last_used_at.empty()) session.last_used_at = session.created_at;
  }
  referenced_ = ctx.names;
  on_disk_ = ctx.names;
  saved_state_.clear();
  saved_any_ = false;
  return loaded;
}

std::expected<void, std::string> StateFolder::save(Service& service, bool at_end) {
  if (!at_end && saved_any_ && service.model_locks() == saved_locks_) return {};
  FileSink sink;
  sink.before = &seen_;
  sink.on_disk = &on_disk_;
  std::string state, used;
  std::uint64_t locks = 0;
  service.with_world([&](const World& w) {
    WriteCtx ctx{&sink, true, at_end};
    json::object o{{"version", kVersion}, {"shape", world_shape_text()}, {"world", write(w, ctx)}};
    state = json::serialize(o);
    json::object stamps;
    for (const auto& [id, session] : w.sessions) stamps[id] = session.last_used_at;
    used = json::serialize(stamps);
    locks = service.model_locks();
    return 0;
  });
  seen_ = std::move(sink.seen);
  if (state != saved_state_) {
    // The files first, each once: a state never names a file that is not whole.
    for (const auto& [name, bytes] : sink.fresh) {
      if (auto r = murmelo::files::write_atomically(dir_ / "files" / name, bytes); !r) return std::unexpected(r.error());
      on_disk_.insert(name);
    }
    if (auto r = murmelo::files::write_atomically(state_file(), state); !r) return std::unexpected(r.error());
    saved_state_ = std::move(state);
    // Files the state no longer names, of those this run knows it wrote or read; any
    // other file in the folder is left as it is.
    for (const auto& name : referenced_) {
      if (sink.names.count(name)) continue;
      std::error_code ignored;
      std::filesystem::remove(dir_ / "files" / name, ignored);
      on_disk_.erase(name);
    }
    referenced_ = std::move(sink.names);
  }
  if (used != saved_used_) {
    if (auto r = murmelo::files::write_atomically(dir_ / "last_used.json", used); !r) return std::unexpected(r.error());
    saved_used_ = std::move(used);
  }
  saved_locks_ = locks;
  saved_any_ = true;
  return {};
}

}  // namespace vy::testing::fake
