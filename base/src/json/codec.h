/*
 * Maps C++ types to JSON and back by picking a Codec specialisation at compile time. A typical
 * read checks the kind of the next value, takes it from the source, checks its content and fills
 * out; an error goes straight up to the caller. Optionals, lists and maps hand the same source on
 * to the codec of their element type, so calls must follow the order of the document. Lists and
 * maps are filled in place: after an error, out may hold part of the input and must not be used.
 */
#pragma once

// How each C++ type is read from and written to JSON. `Codec<T>` gives
//   template <class Src> static Result<void> read(Src& src, T& out);
//   static void write(Writer& w, const T& v);
//   static constexpr std::string_view expected;  // for "invalid type" texts
// Src is a TextReader or a ValueReader; one declaration serves both. Records and
// enumerations get their codec from their declaration (record.h); other types may
// specialise Codec in namespace murmelo::json.

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "json/base64.h"
#include "json/error.h"
#include "json/source.h"
#include "json/time.h"
#include "json/uuid.h"
#include "json/writer.h"
#include "result/try.h"

namespace murmelo::json {

// Declared without a body, so using a type that has no codec fails at compile time.
template <class T>
struct Codec;

template <class T>
struct Tag {};

// Peeks the next value and fails unless it is of the wanted kind.
template <class Src>
Result<void> expect_kind(Src& src, Kind want, std::string_view expected) {
  // Peeking must leave the value in place: the caller reads it next, and an optional peeks once
  // more before that.
  VY_TRY(auto k, src.peek());
  if (k != want)
    return std::unexpected(src.fail(ErrorKind::invalid_type,
                                    fmt::format("invalid type: {}, expected {}", to_string(k), expected)));
  return {};
}

// For a reader that has already peeked and accepts several kinds. It returns the bare Error, which
// the caller wraps in std::unexpected.
template <class Src>
Error type_error(Src& src, Kind got, std::string_view expected) {
  return src.fail(ErrorKind::invalid_type,
                  fmt::format("invalid type: {}, expected {}", to_string(got), expected));
}

template <>
struct Codec<bool> {
  static constexpr std::string_view expected = "a boolean";
  template <class Src>
  static Result<void> read(Src& src, bool& out) {
    if (auto k = expect_kind(src, Kind::boolean, expected); !k) return k;
    VY_TRY(auto v, src.read_bool());
    out = v;
    return {};
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

namespace detail {
// Goes by size and sign rather than by type name, so two integer types of the same width and sign
// give the same error text.
template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "i8";
    else if constexpr (sizeof(T) == 2) return "i16";
    else if constexpr (sizeof(T) == 4) return "i32";
    else return "i64";
  } else {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  }
}
}  // namespace detail

// Integers: a number written without fraction or exponent, within the width.
template <class T>
  requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
struct Codec<T> {
  // This name ends up in the messages below, such as "integer out of range for u8". bool has a
  // codec of its own, and char is kept out, so it is not taken for a small number.
  static constexpr std::string_view expected = detail::int_name<T>();
  template <class Src>
  static Result<void> read(Src& src, T& out) {
    if (auto k = expect_kind(src, Kind::number, expected); !k) return k;
    VY_TRY(auto n, src.read_number());
    // The spelling decides, not the value: 1.0 is refused although it is whole.
    if (!n.integer)
      return std::unexpected(src.fail(
          ErrorKind::invalid_type, fmt::format("invalid type: floating point, expected {}", expected)));
    auto range = [&] {
      return std::unexpected(
          src.fail(ErrorKind::out_of_range, fmt::format("integer out of range for {}", expected)));
    };
    // Refused for every width before the magnitude is looked at.
    if (!n.fits) return range();
    if (n.negative) {
      if constexpr (std::is_unsigned_v<T>) {
        // A negative zero is still zero and is accepted; -1 is refused.
        if (n.magnitude != 0) return range();
        out = 0;
      } else {
        // The size of the smallest value, found without negating that value itself, which would
        // overflow for i64. For i8: -128 + 1 = -127, negated 127, plus 1 = 128.
        constexpr auto limit =
            static_cast<std::uint64_t>(-(static_cast<std::int64_t>(std::numeric_limits<T>::min()) + 1)) + 1;
        if (n.magnitude > limit) return range();
        // Taking 1 off first keeps the magnitude of the smallest i64 within int64_t. For i8, 128
        // becomes 127, then 0 - 127 - 1 = -128. A magnitude of 0 wraps round to -1 in the cast,
        // and 0 + 1 - 1 gives 0 again.
        out = static_cast<T>(0 - static_cast<std::int64_t>(n.magnitude - 1) - 1);
      }
    } else {
      // Compared as 64-bit unsigned, before the cast that would cut the value down: 256 for u8 is
      // refused here instead of turning into 0.
      if (n.magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return range();
      out = static_cast<T>(n.magnitude);
    }
    return {};
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>)
      w.integer(v);
    else
      w.unsigned_integer(v);
  }
};

template <>
struct Codec<double> {
  static constexpr std::string_view expected = "a number";
  template <class Src>
  static Result<void> read(Src& src, double& out) {
    if (auto k = expect_kind(src, Kind::number, expected); !k) return k;
    VY_TRY(auto n, src.read_number());
    // Neither n.integer nor n.fits is consulted, so 3 is accepted for a double as well as 3.5.
    out = n.value;
    return {};
  }
  static void write(Writer& w, double v) { w.number(v); }
};

template <>
struct Codec<std::string> {
  static constexpr std::string_view expected = "a string";
  template <class Src>
  static Result<void> read(Src& src, std::string& out) {
    if (auto k = expect_kind(src, Kind::string, expected); !k) return k;
    VY_TRY(auto v, src.read_string_view());
    // Copied into the string, so out does not depend on how long the source keeps the view valid.
    out.assign(v);
    return {};
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<Uuid> {
  static constexpr std::string_view expected = "a UUID string";
  template <class Src>
  static Result<void> read(Src& src, Uuid& out) {
    if (auto k = expect_kind(src, Kind::string, expected); !k) return k;
    VY_TRY(auto v, src.read_string_view());
    auto u = Uuid::parse(v);
    if (!u) return std::unexpected(src.fail(ErrorKind::invalid_value, "invalid UUID"));
    // Set only once the text has parsed; on an error out keeps what it had.
    out = *u;
    return {};
  }
  static void write(Writer& w, const Uuid& v) {
    // Exactly the 36 characters of the dashed form with no terminating zero, which is why the
    // length is passed along.
    char buf[36];
    v.write_to(buf);
    w.plain_string(std::string_view(buf, sizeof buf));  // hex digits and dashes
  }
};

// Strong identifier types over a UUID: `static T from_uuid(Uuid)` and `Uuid uuid()`.
template <class T>
concept UuidWrapper = requires(const T& t, Uuid u) {
  { T::from_uuid(u) } -> std::same_as<T>;
  { t.uuid() } -> std::convertible_to<Uuid>;
};

// Same text and same errors as a bare Uuid. The value is read into a local Uuid first, so out
// changes only on success.
template <UuidWrapper T>
struct Codec<T> {
  static constexpr std::string_view expected = Codec<Uuid>::expected;
  template <class Src>
  static Result<void> read(Src& src, T& out) {
    Uuid u;
    if (auto r = Codec<Uuid>::read(src, u); !r) return r;
    out = T::from_uuid(u);
    return {};
  }
  static void write(Writer& w, const T& v) { Codec<Uuid>::write(w, v.uuid()); }
};

template <>
struct Codec<Base64Bytes> {
  static constexpr std::string_view expected = "a base64 string";
  template <class Src>
  static Result<void> read(Src& src, Base64Bytes& out) {
    if (auto k = expect_kind(src, Kind::string, expected); !k) return k;
    VY_TRY(auto v, src.read_string_view());
    // Strict decoding: text without its padding or with white space in it is an invalid value, not
    // an invalid type.
    auto b = base64_decode(v);
    if (!b) return std::unexpected(src.fail(ErrorKind::invalid_value, "invalid base64"));
    out.bytes = std::move(*b);
    return {};
  }
  static void write(Writer& w, const Base64Bytes& v) { w.string(base64_encode(v.bytes)); }
};

// Times stay the text the service wrote; they are not parsed while reading.
template <>
struct Codec<TimeText> {
  static constexpr std::string_view expected = "a time string";
  template <class Src>
  static Result<void> read(Src& src, TimeText& out) {
    std::string s;
    // Checked here although the string codec checks again, so that the error says "a time string"
    // and not just "a string".
    if (auto k = expect_kind(src, Kind::string, expected); !k) return k;
    if (auto r = Codec<std::string>::read(src, s); !r) return r;
    out = TimeText(std::move(s));
    return {};
  }
  static void write(Writer& w, const TimeText& v) { w.string(v.text()); }
};

// Any JSON value, kept as parsed.
template <>
struct Codec<boost::json::value> {
  static constexpr std::string_view expected = "any value";
  template <class Src>
  static Result<void> read(Src& src, boost::json::value& out) {
    // No kind check: null is a value here like the others.
    VY_TRY(auto v, src.read_any());
    out = std::move(v);
    return {};
  }
  static void write(Writer& w, const boost::json::value& v) { w.value(v); }
};

// Optional: null gives none, anything else is read as T.
template <class T>
struct Codec<std::optional<T>> {
  // The name of T alone; messages do not mention that null would also do.
  static constexpr std::string_view expected = Codec<T>::expected;
  template <class Src>
  static Result<void> read(Src& src, std::optional<T>& out) {
    VY_TRY(auto k, src.peek());
    // Decided before T's codec is asked, so an optional boost::json::value reads null as none and
    // not as a value holding null.
    if (k == Kind::null) {
      out.reset();
      return src.read_null();
    }
    // T is read in place and must be default constructible. A value already there is reused, not
    // replaced by a fresh one.
    if (!out) out.emplace();
    auto r = Codec<T>::read(src, *out);
    // A half-read T is dropped, so after an error the optional is empty.
    if (!r) out.reset();
    return r;
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(w, *v);
    else
      w.null();
  }
};

// Three states kept apart: the key absent, given as null, or given with a value.
template <class T>
class Tristate {
 public:
  // A default-made Tristate is absent; none() and of() make the two given states.
  Tristate() = default;
  static Tristate none() {
    Tristate t;
    t.given_ = true;
    return t;
  }
  static Tristate of(T v) {
    Tristate t;
    t.given_ = true;
    t.value_ = std::move(v);
    return t;
  }
  [[nodiscard]] bool absent() const { return !given_; }
  [[nodiscard]] bool is_none() const { return given_ && !value_; }
  [[nodiscard]] bool has_value() const { return value_.has_value(); }
  // Only valid when has_value() is true; an absent or null field has nothing to refer to.
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  // None when absent or null.
  [[nodiscard]] const std::optional<T>& as_optional() const { return value_; }

  // Compares given_ too, so absent and null are not equal, although as_optional() is empty for
  // both.
  friend bool operator==(const Tristate&, const Tristate&) = default;

 private:
  template <class>
  friend struct Codec;
  // A value implies given_ is true; code that sets value_ directly, as the codec does, has to keep
  // this.
  bool given_ = false;
  std::optional<T> value_;
};

template <class T>
struct Codec<Tristate<T>> {
  static constexpr std::string_view expected = Codec<T>::expected;
  template <class Src>
  static Result<void> read(Src& src, Tristate<T>& out) {
    // Reading marks the field as given, even when the value then fails to read. A key that is
    // absent stays so only if this is not called for it.
    out.given_ = true;
    return Codec<std::optional<T>>::read(src, out.value_);
  }
  // Absent is left out by the record writer; here only none or a value.
  static void write(Writer& w, const Tristate<T>& v) { Codec<std::optional<T>>::write(w, v.value_); }
};

// List: an array, order and repeats kept.
template <class T, class A>
struct Codec<std::vector<T, A>> {
  static constexpr std::string_view expected = "an array";
  template <class Src>
  static Result<void> read(Src& src, std::vector<T, A>& out) {
    if (auto k = expect_kind(src, Kind::array, expected); !k) return k;
    if (auto r = src.begin_array(); !r) return r;
    // Earlier contents are replaced, not added to.
    out.clear();
    for (;;) {
      VY_TRY(auto more, src.next_element());
      if (!more) return {};
      // The element is made first and read in place, so T must be default constructible. If its
      // read fails, the unfinished element stays at the end of out.
      out.emplace_back();
      if (auto r = Codec<T>::read(src, out.back()); !r) return r;
    }
  }
  static void write(Writer& w, const std::vector<T, A>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

namespace detail {
// Only the specialisations below exist, so a map with another key type does not compile.
template <class K>
struct MapKey;
template <>
struct MapKey<std::string> {
  static std::optional<std::string> parse(std::string_view k) { return std::string(k); }
  static std::string text(const std::string& k) { return k; }
};
template <>
struct MapKey<Uuid> {
  // Keys are compared after parsing: two texts that parse to the same Uuid count as one key.
  static std::optional<Uuid> parse(std::string_view k) { return Uuid::parse(k); }
  static std::string text(const Uuid& k) { return k.to_string(); }
};
}  // namespace detail

// Map: an object whose keys are data (text or UUID keys).
template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> {
  static constexpr std::string_view expected = "an object";
  template <class Src>
  static Result<void> read(Src& src, std::map<K, V, C, A>& out) {
    if (auto k = expect_kind(src, Kind::object, expected); !k) return k;
    if (auto r = src.begin_object(); !r) return r;
    out.clear();
    for (;;) {
      // Two layers: the outer result holds an error, the inner optional is empty at the end of the
      // object. The text is turned into a K before the value is read.
      auto key = src.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) return {};
      auto parsed = detail::MapKey<K>::parse(**key);
      if (!parsed) return std::unexpected(src.fail(ErrorKind::invalid_value, "invalid map key"));
      // Adds an empty V to be read in place, or finds the entry already there. Where the source
      // promises unique keys a repeat is not refused; it can still come about when two key texts
      // parse to one K, and the value is then read into the same entry.
      auto [it, fresh] = out.try_emplace(std::move(*parsed));
      if (!fresh && !Src::keys_unique_by_construction)
        return std::unexpected(src.fail(ErrorKind::duplicate_field, "duplicate map key"));
      if (auto r = Codec<V>::read(src, it->second); !r) return r;
    }
  }
  static void write(Writer& w, const std::map<K, V, C, A>& v) {
    w.begin_object();
    // Written in the map's own order, so the order in which keys were read is not kept.
    for (const auto& [k, e] : v) {
      w.key(detail::MapKey<K>::text(k));
      Codec<V>::write(w, e);
    }
    w.end_object();
  }
};

}  // namespace murmelo::json
