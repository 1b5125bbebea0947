#include "fake_service/persist.h"

#include <boost/json.hpp>
#include <boost/pfr/core.hpp>
#include <boost/pfr/tuple_size.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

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

// Text that is not UTF-8 (a file's bytes: pictures, stickers, uploads) goes as
// {"b64": ...}: JSON holds only text, and a raw byte string makes the whole state
// unreadable at the next start.
json::value write_string(const std::string& v) {
  if (valid_utf8(v)) return json::value(v);
  const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
  return json::object{{"b64", murmelo::json::base64_encode({p, v.size()})}};
}

std::string read_string(const json::value& j) {
  if (j.is_string()) return std::string(j.as_string());
  auto bytes = murmelo::json::base64_decode(j.as_object().at("b64").as_string());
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
json::value write(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return write_string(v);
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
    return v ? write(*v) : json::value(nullptr);
  } else if constexpr (is_vector<T>::value || is_set<T>::value) {
    json::array a;
    for (const auto& e : v) a.push_back(write(e));
    return a;
  } else if constexpr (is_map<T>::value) {
    json::array a;
    for (const auto& [k, e] : v) a.push_back(json::array{write(k), write(e)});
    return a;
  } else {
    json::array a;
    boost::pfr::for_each_field(v, [&](const auto& f) { a.push_back(write(f)); });
    return a;
  }
}

template <class T>
void read(const json::value& j, T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    v = read_string(j);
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
      read(j, inner);
      v = std::move(inner);
    }
  } else if constexpr (is_vector<T>::value) {
    v.clear();
    for (const auto& e : j.as_array()) {
      typename T::value_type inner{};
      read(e, inner);
      v.push_back(std::move(inner));
    }
  } else if constexpr (is_set<T>::value) {
    v.clear();
    for (const auto& e : j.as_array()) {
      typename T::value_type inner{};
      read(e, inner);
      v.insert(std::move(inner));
    }
  } else if constexpr (is_map<T>::value) {
    v.clear();
    for (const auto& e : j.as_array()) {
      const auto& pair = e.as_array();
      if (pair.size() != 2) throw std::invalid_argument("map entry");
      typename T::key_type key{};
      typename T::mapped_type value{};
      read(pair.at(0), key);
      read(pair.at(1), value);
      v.emplace(std::move(key), std::move(value));
    }
  } else {
    const auto& a = j.as_array();
    if (a.size() != boost::pfr::tuple_size_v<T>) throw std::invalid_argument("record size");
    std::size_t i = 0;
    boost::pfr::for_each_field(v, [&](auto& f) { read(a.at(i++), f); });
  }
}

constexpr std::int64_t kVersion = 2;

}  // namespace

std::string world_shape() {
  std::string out;
  shape<World>(out);
  return std::to_string(std::hash<std::string>{}(out));
}

std::string world_state_json(const World& w) {
  json::object o{{"version", kVersion}, {"shape", world_shape()}, {"world", write(w)}};
  return json::serialize(o);
}

StateLoad load_world_state(World& w, std::string_view text) {
  try {
    auto doc = json::parse(text).as_object();
    if (doc.at("version").as_int64() != kVersion) return StateLoad::other_version;
    if (doc.at("shape").as_string() != world_shape()) return StateLoad::other_version;
    World next;
    read(doc.at("world"), next);
    // Connections and their tickets ended with the run that made them; the start-up
    // wiring stays this run's.
    next.realtime.clear();
    next.tickets.clear();
    next.notice = std::move(w.notice);
    w = std::move(next);
    return StateLoad::loaded;
  } catch (const std::exception&) {
    return StateLoad::not_a_state;
  }
}

}  // namespace vy::testing::fake
