#pragma once

// Records and enumerations declared once. A record names its fields a single time;
// its text reader, its reader of a parsed value and its writer all come from that:
//
//   struct Hello {
//     Uuid user_id;
//     std::int64_t edit_window_seconds = 0;
//     std::vector<Uuid> online_user_ids;   // default: empty
//   };
//   constexpr auto json_record(json::Tag<Hello>) {
//     return json::record("Hello",
//         json::required("user_id", &Hello::user_id),
//         json::required("edit_window_seconds", &Hello::edit_window_seconds),
//         json::defaulted("online_user_ids", &Hello::online_user_ids));
//   }
//
// Defaults are the record's own member initialisers. Field kinds:
//   required   the key must be present (a std::optional member still takes null);
//   defaulted  an absent key keeps the default; null fails unless the type takes it;
//   optional   a std::optional member: absent or null give none;
//   tristate   a Tristate member: absent, null and a value kept apart.
//   flattened  a member record whose keys lie in this record's own object, beside
//              its keys (the record is then read from an object only).
// An enumeration:
//   constexpr auto json_enum(json::Tag<MemberRole>) {
//     return json::enumeration<MemberRole>("MemberRole",
//         {{MemberRole::owner, "owner"}, {MemberRole::member, "member"}});
//   }
// with `.with_catch_all(Kind::other)` for a set that takes unknown texts.
//
// Both declarations are found by argument-dependent lookup, so they live beside the
// type in its own namespace.

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "json/codec.h"
#include "result/try.h"

namespace murmelo::json {

// ---- fields -----------------------------------------------------------------

template <class R, class M, class C = Codec<M>>
struct FieldSpec {
  using record_type = R;
  using member_type = M;
  using codec = C;

  std::string_view key;
  M R::*member;
  bool required = false;
  bool omit_none = false;   // an optional none is left out instead of written as null
  bool omit_empty = false;  // an empty list or map, or a false flag, is left out

  // The writer leaves the key out when the value is none.
  [[nodiscard]] constexpr FieldSpec omit_when_none() const {
    FieldSpec f = *this;
    f.omit_none = true;
    return f;
  }
  // The writer leaves the key out when the list or map is empty.
  [[nodiscard]] constexpr FieldSpec omit_when_empty() const {
    static_assert(requires(const M& m) { m.empty(); }, "only a list or map can be empty");
    FieldSpec f = *this;
    f.omit_empty = true;
    return f;
  }
  // The writer leaves the key out when the flag is false.
  [[nodiscard]] constexpr FieldSpec omit_when_false() const {
    static_assert(std::is_same_v<M, bool>, "only a boolean can be false");
    FieldSpec f = *this;
    f.omit_empty = true;
    return f;
  }
};

template <class>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;
template <class>
inline constexpr bool is_tristate_v = false;
template <class T>
inline constexpr bool is_tristate_v<Tristate<T>> = true;

namespace detail {
// Not constexpr: reaching it while a record's spec is built at compile time stops the
// build, so every key the writer puts out unescaped is known to need no escaping.
[[noreturn]] inline void key_needs_escaping() { std::abort(); }

constexpr std::string_view plain(std::string_view key) {
  for (char c : key) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') key_needs_escaping();
  }
  return key;
}
}  // namespace detail

template <class R, class M>
constexpr FieldSpec<R, M> required(std::string_view key, M R::*member) {
  return {detail::plain(key), member, true, false, false};
}

template <class R, class M>
constexpr FieldSpec<R, M> defaulted(std::string_view key, M R::*member) {
  return {detail::plain(key), member, false, false, false};
}

template <class R, class M>
constexpr FieldSpec<R, M> optional(std::string_view key, M R::*member) {
  static_assert(is_optional_v<M>, "an optional field needs a std::optional member");
  return {detail::plain(key), member, false, false, false};
}

template <class R, class M>
constexpr FieldSpec<R, M> tristate(std::string_view key, M R::*member) {
  static_assert(is_tristate_v<M>, "a three-state field needs a Tristate member");
  return {detail::plain(key), member, false, false, false};
}

// Reads and writes one field with a codec of its own instead of its type's:
//   json::via<OnUnlessOff>(json::defaulted("calls", &Policy::calls))
template <class C, class R, class M, class Old>
constexpr FieldSpec<R, M, C> via(const FieldSpec<R, M, Old>& f) {
  return {f.key, f.member, f.required, f.omit_none, f.omit_empty};
}

// The codec of a flattened field: its record's keys are matched in the outer object.
template <class M>
struct FlatCodec {
  static constexpr std::string_view expected = "";
};
template <class>
inline constexpr bool is_flat_codec_v = false;
template <class M>
inline constexpr bool is_flat_codec_v<FlatCodec<M>> = true;
template <class F>
inline constexpr bool is_flat_v = is_flat_codec_v<typename F::codec>;

// ---- records ----------------------------------------------------------------

template <class R, class... F>
struct RecordSpec {
  using fields_type = std::tuple<F...>;
  std::string_view name;
  std::tuple<F...> fields;
  bool positional = true;  // the array form is accepted under the stored rules
  static constexpr std::size_t size = sizeof...(F);

  // A record that is read from an object only, whatever the rules.
  [[nodiscard]] constexpr RecordSpec object_only() const {
    RecordSpec s = *this;
    s.positional = false;
    return s;
  }
};

template <class F0, class... F>
constexpr auto record(std::string_view name, F0 first, F... rest) {
  using R = typename F0::record_type;
  static_assert((std::is_same_v<R, typename F::record_type> && ...),
                "every field must belong to the same record");
  // Positions mean nothing once another record's keys sit among this one's.
  constexpr bool positional = !(is_flat_v<F0> || ... || is_flat_v<F>);
  return RecordSpec<R, F0, F...>{name, {first, rest...}, positional};
}

template <class T>
concept DeclaredRecord = requires { json_record(Tag<T>{}); };

template <DeclaredRecord T>
inline constexpr auto record_spec = json_record(Tag<T>{});

// A member record read from the keys of the outer object and written into it:
//   json::flattened(&LimitsUpdate::upload)
// Each of its keys that is absent keeps the member's default. One level only.
template <class R, DeclaredRecord M>
constexpr FieldSpec<R, M, FlatCodec<M>> flattened(M R::*member) {
  return {"", member, false, false, false};
}

namespace detail {

template <class Spec, std::size_t... I>
constexpr auto keys_of(const Spec& spec, std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(spec.fields).key...};
}

// Calls fn(std::integral_constant<std::size_t, I>{}) for the field whose index is i
// (one of I): a jump through a table, whatever the number of fields.
template <std::size_t... I, class Fn>
Result<void> dispatch(std::size_t i, std::index_sequence<I...>, Fn&& fn) {
  using F = std::remove_reference_t<Fn>;
  using Entry = Result<void> (*)(F&);
  static constexpr Entry table[] = {
      [](F& f) -> Result<void> { return f(std::integral_constant<std::size_t, I>{}); }...};
  return table[i](fn);
}

template <class Spec, std::size_t... I>
constexpr auto flat_mask(std::index_sequence<I...>) {
  return std::array<bool, sizeof...(I)>{is_flat_v<std::tuple_element_t<I, typename Spec::fields_type>>...};
}

// The index of the field that has key k (flattened fields have none), or N.
template <std::size_t N>
constexpr std::size_t find_key(const std::array<std::string_view, N>& keys, const std::array<bool, N>& flat,
                               std::string_view k) {
  for (std::size_t i = 0; i < N; ++i)
    if (!flat[i] && keys[i].size() == k.size() && (k.empty() || keys[i][0] == k[0]) && keys[i] == k) return i;
  return N;
}

// The same, trying `guess` first: senders mostly write a record's keys in the order
// they are declared, so the key after the last one found is the likely next.
template <std::size_t N>
constexpr std::size_t find_key_from(const std::array<std::string_view, N>& keys, const std::array<bool, N>& flat,
                                    std::string_view k, std::size_t guess) {
  if (guess < N && !flat[guess] && keys[guess] == k) return guess;
  return find_key(keys, flat, k);
}

template <class Src, class R, class F>
Result<void> read_field(Src& src, R& out, const F& field) {
  if constexpr (is_flat_v<F>)
    return std::unexpected(src.fail(ErrorKind::invalid_type, "a flattened record has no key"));  // never matched
  else
    return F::codec::read(src, out.*(field.member));
}

// The first required field of spec that was not seen fails the record.
template <class Src, class Spec, std::size_t N>
Result<void> check_missing(Src& src, const Spec& spec, const std::array<std::string_view, N>& keys,
                           const std::bitset<N>& seen) {
  Result<void> missing;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (((std::get<I>(spec.fields).required && !seen[I] && missing)
          ? (missing = std::unexpected(src.fail(
                 ErrorKind::missing_field, fmt::format("missing field `{}`", keys[I]))),
             0)
          : 0),
     ...);
  }(std::make_index_sequence<N>{});
  return missing;
}

// Which keys of each flattened member were read; an empty set for other fields.
template <class F>
constexpr std::size_t flat_size() {
  if constexpr (is_flat_v<F>)
    return record_spec<typename F::member_type>.size;
  else
    return 0;
}
template <class Tuple>
struct FlatSeenOf;
template <class... F>
struct FlatSeenOf<std::tuple<F...>> {
  using type = std::tuple<std::bitset<flat_size<F>()>...>;
};

// Reads the value of key k into the flattened member I when its record has the key.
template <std::size_t I, class Src, class R, class Spec, class FlatSeen>
Result<bool> read_flat_key(Src& src, R& out, const Spec& spec, std::string_view k, FlatSeen& flat_seen) {
  using F = std::tuple_element_t<I, typename Spec::fields_type>;
  if constexpr (!is_flat_v<F>) {
    return false;
  } else {
    using M = typename F::member_type;
    constexpr const auto& inner = record_spec<M>;
    using Inner = std::remove_cvref_t<decltype(inner)>;
    constexpr std::size_t m = Inner::size;
    using Seq = std::make_index_sequence<m>;
    static constexpr auto keys = keys_of(inner, Seq{});
    static constexpr auto flat = flat_mask<Inner>(Seq{});
    static_assert(std::find(flat.begin(), flat.end(), true) == flat.end(), "flattening is one level deep");
    const std::size_t found = find_key(keys, flat, k);
    if (found == m) return false;
    auto& seen = std::get<I>(flat_seen);
    if (seen[found] && !Src::keys_unique_by_construction)
      return std::unexpected(
          src.fail(ErrorKind::duplicate_field, fmt::format("duplicate field `{}`", keys[found])));
    seen[found] = true;
    M& target = out.*(std::get<I>(spec.fields).member);
    auto r = dispatch(found, Seq{}, [&](auto index) {
      return read_field(src, target, std::get<decltype(index)::value>(inner.fields));
    });
    if (!r) return std::unexpected(r.error());
    return true;
  }
}

template <class Spec>
std::string shape(const Spec& spec) {
  return fmt::format("struct {}", spec.name);
}

// "struct Hello with 4 elements", "struct FoldersData with 1 element".
template <class Spec>
std::string shape_with_length(const Spec& spec) {
  return fmt::format("struct {} with {} element{}", spec.name, Spec::size, Spec::size == 1 ? "" : "s");
}

template <class Src, class R, class Spec>
Result<void> read_object(Src& src, R& out, const Spec& spec) {
  constexpr std::size_t n = Spec::size;
  using Seq = std::make_index_sequence<n>;
  static constexpr auto keys = keys_of(record_spec<R>, Seq{});
  static constexpr auto flat = flat_mask<Spec>(Seq{});
  constexpr bool has_flat = std::find(flat.begin(), flat.end(), true) != flat.end();
  if (auto r = src.begin_object(); !r) return r;
  std::bitset<n> seen;
  typename FlatSeenOf<typename Spec::fields_type>::type flat_seen;
  std::size_t guess = 0;
  for (;;) {
    VY_TRY(auto key, src.next_key());
    if (!key) break;
    std::string_view k = *key;
    const std::size_t found = find_key_from(keys, flat, k, guess);
    if (found != n) guess = found + 1;
    if (found == n) {
      if constexpr (has_flat) {
        Result<bool> taken = false;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
          ((taken && !*taken ? (taken = read_flat_key<I>(src, out, spec, k, flat_seen), 0) : 0), ...);
        }(Seq{});
        if (!taken) return std::unexpected(taken.error());
        if (*taken) continue;
      }
      if (auto r = src.skip(); !r) return r;
      continue;
    }
    if (seen[found] && !Src::keys_unique_by_construction)
      return std::unexpected(
          src.fail(ErrorKind::duplicate_field, fmt::format("duplicate field `{}`", keys[found])));
    seen[found] = true;
    auto r = dispatch(found, Seq{}, [&](auto index) {
      return read_field(src, out, std::get<decltype(index)::value>(spec.fields));
    });
    if (!r) return r;
  }
  if (auto r = check_missing(src, spec, keys, seen); !r) return r;
  if constexpr (has_flat) {
    Result<void> missing;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      auto one = [&](auto index) {
        using F = std::tuple_element_t<decltype(index)::value, typename Spec::fields_type>;
        if constexpr (is_flat_v<F>) {
          constexpr const auto& inner = record_spec<typename F::member_type>;
          using Inner = std::remove_cvref_t<decltype(inner)>;
          static constexpr auto inner_keys = keys_of(inner, std::make_index_sequence<Inner::size>{});
          if (missing) missing = check_missing(src, inner, inner_keys, std::get<decltype(index)::value>(flat_seen));
        }
      };
      (one(std::integral_constant<std::size_t, I>{}), ...);
    }(Seq{});
    return missing;
  }
  return {};
}

template <class Src, class R, class Spec>
Result<void> read_array(Src& src, R& out, const Spec& spec) {
  constexpr std::size_t n = Spec::size;
  if (auto r = src.begin_array(); !r) return r;
  bool ended = false;
  std::size_t count = 0;
  Result<void> result;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&](const auto& field) {
      if (!result) return;
      if (!ended) {
        auto more = src.next_element();
        if (!more) {
          result = std::unexpected(more.error());
          return;
        }
        ended = !*more;
      }
      if (ended) {
        if (field.required)
          result = std::unexpected(src.fail(
              ErrorKind::invalid_length,
              fmt::format("invalid length {}, expected {}", count, shape_with_length(spec))));
        return;
      }
      ++count;
      result = read_field(src, out, field);
    };
    (one(std::get<I>(spec.fields)), ...);
  }(std::make_index_sequence<n>{});
  if (!result) return result;
  if (!ended) {
    VY_TRY(auto more, src.next_element());
    if (more)
      return std::unexpected(src.fail(
          ErrorKind::invalid_length,
          fmt::format("invalid length, expected {}", shape_with_length(spec))));
  }
  return {};
}

// Field I's key of record R as written, `"key":`, made when the program is built.
template <class R, std::size_t I>
struct QuotedKey {
  static constexpr std::string_view key = std::get<I>(record_spec<R>.fields).key;
  static constexpr auto text = [] {
    std::array<char, key.size() + 3> a{};
    a[0] = '"';
    for (std::size_t i = 0; i < key.size(); ++i) a[i + 1] = key[i];
    a[key.size() + 1] = '"';
    a[key.size() + 2] = ':';
    return a;
  }();
};

template <auto A, auto B>
constexpr bool same_member() {
  if constexpr (std::is_same_v<decltype(A), decltype(B)>) return A == B;
  else return false;
}

// With Swapped a member of R, that member's value is `swapped`, JSON already written,
// in its place and with its key whatever the member holds.
template <class R, auto Swapped = nullptr>
void write_fields(Writer& w, const R& v, [[maybe_unused]] std::string_view swapped = {}) {
  constexpr const auto& spec = record_spec<R>;
  using Spec = std::remove_cvref_t<decltype(spec)>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&](auto index) {
      constexpr std::size_t i = decltype(index)::value;
      constexpr const auto& f = std::get<i>(spec.fields);
      using F = std::remove_cvref_t<decltype(f)>;
      using M = typename F::member_type;
      const M& m = v.*(f.member);
      constexpr bool swap = same_member<f.member, Swapped>();
      if constexpr (swap) {
        constexpr const auto& quoted = QuotedKey<R, i>::text;
        w.quoted_key(quoted.data(), quoted.size());
        w.raw(swapped);
      } else if constexpr (is_flat_v<F>) {
        write_fields(w, m);
        return;
      } else {
        if constexpr (is_tristate_v<M>) {
          if (m.absent()) return;
        } else if constexpr (is_optional_v<M>) {
          if (f.omit_none && !m) return;
        } else if constexpr (requires { m.empty(); }) {
          if (f.omit_empty && m.empty()) return;
        } else if constexpr (std::is_same_v<M, bool>) {
          if (f.omit_empty && !m) return;
        }
        constexpr const auto& quoted = QuotedKey<R, i>::text;
        w.quoted_key(quoted.data(), quoted.size());
        F::codec::write(w, m);
      }
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<Spec::size>{});
}

}  // namespace detail

// Writes v as its codec does, with the value of its member Swapped replaced by
// `swapped`, a value already written as JSON.
template <auto Swapped, DeclaredRecord R>
void write_swapped(Writer& w, const R& v, std::string_view swapped) {
  w.begin_object();
  detail::write_fields<R, Swapped>(w, v, swapped);
  w.end_object();
}

template <DeclaredRecord R>
struct Codec<R> {
  static constexpr std::string_view expected = record_spec<R>.name;

  template <class Src>
  static Result<void> read(Src& src, R& out) {
    const auto& spec = record_spec<R>;
    VY_TRY(auto k, src.peek());
    if (k == Kind::object) return detail::read_object(src, out, spec);
    if constexpr (record_spec<R>.positional) {
      if (k == Kind::array && src.rules() == Rules::stored) return detail::read_array(src, out, spec);
    }
    return std::unexpected(type_error(src, k, detail::shape(spec)));
  }

  static void write(Writer& w, const R& v) {
    w.begin_object();
    detail::write_fields(w, v);
    w.end_object();
  }
};

// ---- enumerations -----------------------------------------------------------

template <class E, std::size_t N>
struct EnumSpec {
  std::string_view name;
  std::array<std::pair<E, std::string_view>, N> entries;
  std::optional<E> catch_all;

  // Unknown texts read as `value` instead of failing.
  [[nodiscard]] constexpr EnumSpec with_catch_all(E value) const {
    EnumSpec s = *this;
    s.catch_all = value;
    return s;
  }
};

template <class E, std::size_t N>
constexpr EnumSpec<E, N> enumeration(std::string_view name,
                                     const std::pair<E, std::string_view> (&entries)[N]) {
  EnumSpec<E, N> s{name, {}, std::nullopt};
  for (std::size_t i = 0; i < N; ++i) s.entries[i] = entries[i];
  return s;
}

template <class E>
concept DeclaredEnum = std::is_enum_v<E> && requires { json_enum(Tag<E>{}); };

template <DeclaredEnum E>
inline constexpr auto enum_spec = json_enum(Tag<E>{});

// The text of an enumeration value ("" for a value outside the declaration).
template <DeclaredEnum E>
constexpr std::string_view enum_text(E v) {
  for (const auto& [e, text] : enum_spec<E>.entries)
    if (e == v) return text;
  return {};
}

// The value of a text, with the catch-all applied; none for an unknown text.
template <DeclaredEnum E>
constexpr std::optional<E> enum_from_text(std::string_view t) {
  for (const auto& [e, text] : enum_spec<E>.entries)
    if (text == t) return e;
  return enum_spec<E>.catch_all;
}

template <DeclaredEnum E>
struct Codec<E> {
  static constexpr std::string_view expected = enum_spec<E>.name;

  template <class Src>
  static Result<void> read(Src& src, E& out) {
    VY_TRY(auto k, src.peek());
    if (k == Kind::string) {
      VY_TRY(auto t, src.read_string_view());
      return resolve(src, t, out);
    }
    if (k == Kind::object && src.rules() == Rules::stored) {
      // The unit form {"name":null}.
      if (auto r = src.begin_object(); !r) return r;
      VY_TRY(auto key, src.next_key());
      if (!key)
        return std::unexpected(src.fail(ErrorKind::invalid_length,
                                        fmt::format("empty object, expected enum {}", expected)));
      std::string text(*key);
      if (auto r = src.read_null(); !r) return r;
      VY_TRY(auto end, src.next_key());
      if (end)
        return std::unexpected(src.fail(
            ErrorKind::invalid_length, fmt::format("more than one member, expected enum {}", expected)));
      return resolve(src, text, out);
    }
    return std::unexpected(type_error(src, k, fmt::format("enum {}", expected)));
  }

  static void write(Writer& w, E v) {
    std::string_view t = enum_text(v);
    if (t.empty() && enum_spec<E>.catch_all) t = enum_text(*enum_spec<E>.catch_all);
    if constexpr (all_plain) w.plain_string(t);
    else w.string(t);
  }

 private:
  // Names that need no escaping, as declared names mostly are, skip the writer's scan.
  static constexpr bool all_plain = [] {
    for (const auto& [e, text] : enum_spec<E>.entries)
      for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') return false;
      }
    return true;
  }();

  template <class Src>
  static Result<void> resolve(Src& src, std::string_view t, E& out) {
    if (auto e = enum_from_text<E>(t)) {
      out = *e;
      return {};
    }
    std::string accepted;
    for (const auto& [e, text] : enum_spec<E>.entries) {
      if (!accepted.empty()) accepted += ", ";
      accepted += fmt::format("`{}`", text);
    }
    std::string_view shown = t.substr(0, 64);
    return std::unexpected(src.fail(ErrorKind::unknown_variant,
                                    fmt::format("unknown variant `{}`, expected one of {}", shown, accepted)));
  }
};

}  // namespace murmelo::json
