// Payload records declared once: a record lists its fields a single time and
// its writer and tree reader come from that declaration.
//
//   constexpr auto cbor_record(cbor::Tag<Mention>) {
//     return cbor::record("Mention",
//         cbor::required("user", &Mention::user),
//         cbor::required("at", &Mention::at),
//         cbor::required("len", &Mention::len)).numbered();
//   }
//
// Presence: required (missing fails); optional (std::optional or OptionalBox:
// missing or null read as absent, absent is left out); defaulted (missing keeps
// the member's initialiser, always written); omit_empty (a list: missing reads
// empty, empty is left out).
//
// The writer emits the declared order with the shortest heads. The reader is
// tolerant: a map with text or byte-string keys (and field numbers when the
// record is `numbered`), unknown keys skipped, or an array of the fields in
// order. Only the canonical comparison decides what is accepted.
#pragma once

#include <bitset>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "payload/cbor_reader.h"
#include "payload/cbor_writer.h"
#include "payload/types.h"

namespace murmelo::e2e::payload::cbor {

// A reading failure's text; the reader adds nothing else.
using Status = std::expected<void, std::string>;

template <class T>
struct Tag {};
template <class T>
struct Codec;

inline std::unexpected<std::string> type_error(const Node& n, std::string_view expected) {
  return std::unexpected(fmt::format("invalid type: {}, expected {}", describe(n.kind), expected));
}

// Children of an array or map node, in order.
class Children {
 public:
  Children(const Tree& t, const Node& n) : t_(t), at_(n.first) {}
  [[nodiscard]] bool done() const { return at_ == Node::none; }
  const Node& next() {
    const Node& n = t_.node(at_);
    at_ = n.next;
    return n;
  }

 private:
  const Tree& t_;
  std::uint32_t at_;
};

// ---- values -------------------------------------------------------------------

template <>
struct Codec<bool> {
  static Status read(const Tree&, const Node& n, bool& out) {
    if (n.kind != Node::Kind::boolean) return type_error(n, "a boolean");
    out = n.value != 0;
    return {};
  }
  static void write(CborWriter& w, bool v) { w.boolean(v); }
};

template <class T>
  requires std::unsigned_integral<T> && (!std::same_as<T, bool>)
struct Codec<T> {
  static constexpr std::string_view name() {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  }
  static Status read(const Tree&, const Node& n, T& out) {
    if (n.kind == Node::Kind::negint)
      return std::unexpected(fmt::format("invalid value: integer -{}, expected {}",
                                         n.value == std::numeric_limits<std::uint64_t>::max()
                                             ? std::string("18446744073709551616")
                                             : std::to_string(n.value + 1),
                                         name()));
    if (n.kind != Node::Kind::uint) return type_error(n, name());
    if (n.value > std::numeric_limits<T>::max())
      return std::unexpected(fmt::format("invalid value: integer {}, expected {}", n.value, name()));
    out = static_cast<T>(n.value);
    return {};
  }
  static void write(CborWriter& w, T v) { w.uint(v); }
};

template <>
struct Codec<std::string> {
  static Status read(const Tree& t, const Node& n, std::string& out) {
    if (n.kind == Node::Kind::text || (n.kind == Node::Kind::bytes && valid_utf8(t.bytes(n)))) {
      out.assign(t.text(n));
      return {};
    }
    return type_error(n, "a string");
  }
  static void write(CborWriter& w, const std::string& v) { w.text(v); }
};

template <>
struct Codec<UntrustedName> {
  static Status read(const Tree& t, const Node& n, UntrustedName& out) {
    std::string s;
    if (auto r = Codec<std::string>::read(t, n, s); !r) return r;
    out = UntrustedName(std::move(s));
    return {};
  }
  static void write(CborWriter& w, const UntrustedName& v) { w.text(v.display_text()); }
};

template <>
struct Codec<Bytes> {
  static Status read(const Tree& t, const Node& n, Bytes& out) {
    if (n.kind != Node::Kind::bytes) return type_error(n, "a byte string");
    const auto b = t.bytes(n);
    out.assign(b.begin(), b.end());
    return {};
  }
  static void write(CborWriter& w, const Bytes& v) { w.bytes(v); }
};

// A byte string of exactly N bytes; any other item fails with "want N bytes".
template <std::size_t N>
Status read_fixed(const Tree& t, const Node& n, std::array<std::uint8_t, N>& out) {
  if (n.kind != Node::Kind::bytes || n.text_size != N) return std::unexpected(fmt::format("want {} bytes", N));
  const auto b = t.bytes(n);
  std::copy(b.begin(), b.end(), out.begin());
  return {};
}

template <class K>
struct Codec<Id<K>> {
  static Status read(const Tree& t, const Node& n, Id<K>& out) { return read_fixed(t, n, out.bytes); }
  static void write(CborWriter& w, const Id<K>& v) { w.bytes(v.bytes); }
};

template <>
struct Codec<Digest> {
  static Status read(const Tree& t, const Node& n, Digest& out) { return read_fixed(t, n, out.bytes); }
  static void write(CborWriter& w, const Digest& v) { w.bytes(v.bytes); }
};

template <>
struct Codec<FileKey> {
  static Status read(const Tree& t, const Node& n, FileKey& out) {
    std::array<std::uint8_t, 32> key{};
    auto r = read_fixed(t, n, key);
    if (r) out = FileKey(std::span<const std::uint8_t, 32>(key));
    crypto::secure_zero(key);
    return r;
  }
  static void write(CborWriter& w, const FileKey& v) { w.bytes(v.view()); }
};

// An array of T; also what a list of small numbers needs, since std::vector<
// std::uint8_t> is Bytes and written as a byte string by default.
template <class T>
struct Sequence {
  static Status read(const Tree& t, const Node& n, std::vector<T>& out) {
    if (n.kind != Node::Kind::array) return type_error(n, "a sequence");
    out.clear();
    for (Children c(t, n); !c.done();) {
      T v{};
      if (auto r = Codec<T>::read(t, c.next(), v); !r) return r;
      out.push_back(std::move(v));
    }
    return {};
  }
  static void write(CborWriter& w, const std::vector<T>& v) {
    w.array(v.size());
    for (const auto& e : v) Codec<T>::write(w, e);
  }
};

template <class T>
struct Codec<std::vector<T>> : Sequence<T> {};

template <class T>
struct Codec<std::optional<T>> {
  static Status read(const Tree& t, const Node& n, std::optional<T>& out) {
    T v{};
    if (auto r = Codec<T>::read(t, n, v); !r) return r;
    out = std::move(v);
    return {};
  }
  static void write(CborWriter& w, const std::optional<T>& v) { Codec<T>::write(w, *v); }
};

template <class T>
struct Codec<OptionalBox<T>> {
  static Status read(const Tree& t, const Node& n, OptionalBox<T>& out) {
    T v{};
    if (auto r = Codec<T>::read(t, n, v); !r) return r;
    out = OptionalBox<T>(std::move(v));
    return {};
  }
  static void write(CborWriter& w, const OptionalBox<T>& v) { Codec<T>::write(w, *v); }
};

// ---- records --------------------------------------------------------------------

enum class Presence : std::uint8_t { required, optional, defaulted, omit_empty };

template <class R, class M, class C = Codec<M>>
struct Field {
  using record_type = R;
  using member_type = M;
  using codec = C;
  std::string_view key;
  M R::*member;
  Presence presence;
};

template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
  return {key, member, Presence::required};
}
template <class R, class M>
constexpr Field<R, M> optional(std::string_view key, M R::*member) {
  return {key, member, Presence::optional};
}
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
  return {key, member, Presence::defaulted};
}
template <class R, class M>
constexpr Field<R, M> omit_empty(std::string_view key, M R::*member) {
  return {key, member, Presence::omit_empty};
}

// Reads and writes one field with another codec than its type's:
//   cbor::via<cbor::Sequence<std::uint8_t>>(cbor::required("choices", &Vote::choices))
template <class C, class R, class M, class Old>
constexpr Field<R, M, C> via(const Field<R, M, Old>& f) {
  return {f.key, f.member, f.presence};
}

template <class R, class... F>
struct RecordSpec {
  std::string_view name;
  std::tuple<F...> fields;
  bool numbered_keys = false;
  static constexpr std::size_t size = sizeof...(F);

  // Also takes a field's place in declaration order as its key.
  [[nodiscard]] constexpr RecordSpec numbered() const {
    RecordSpec s = *this;
    s.numbered_keys = true;
    return s;
  }
};

template <class F0, class... F>
constexpr auto record(std::string_view name, F0 first, F... rest) {
  using R = typename F0::record_type;
  static_assert((std::is_same_v<R, typename F::record_type> && ...), "every field must belong to the same record");
  return RecordSpec<R, F0, F...>{name, {first, rest...}, false};
}

template <class T>
concept DeclaredRecord = requires { cbor_record(Tag<T>{}); };

template <DeclaredRecord T>
inline constexpr auto record_spec = cbor_record(Tag<T>{});

namespace detail {

template <class M>
bool present(const M& m, Presence p) {
  if (p == Presence::optional) {
    if constexpr (requires { m.has_value(); }) return m.has_value();
  }
  if (p == Presence::omit_empty) {
    if constexpr (requires { m.empty(); }) return !m.empty();
  }
  return true;
}

template <class M>
void clear(M& m) {
  if constexpr (requires { m.reset(); }) m.reset();
}

// Calls fn(field) for the field whose index is i.
template <class Spec, class Fn>
Status with_field(const Spec& spec, std::size_t i, Fn&& fn) {
  Status r;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((i == I ? (r = fn(std::get<I>(spec.fields)), true) : false) || ...);
  }(std::make_index_sequence<Spec::size>{});
  return r;
}

template <class R, class F>
Status read_value(const Tree& t, const Node& n, R& out, const F& field) {
  if (field.presence == Presence::optional && n.kind == Node::Kind::null) {
    clear(out.*(field.member));
    return {};
  }
  return F::codec::read(t, n, out.*(field.member));
}

template <class Spec>
std::string_view key_of(const Spec& spec, std::size_t i) {
  std::string_view k;
  (void)with_field(spec, i, [&](const auto& f) -> Status {
    k = f.key;
    return {};
  });
  return k;
}

template <class Spec>
std::size_t index_of_key(const Spec& spec, const Tree& t, const Node& key) {
  if (key.kind == Node::Kind::text || key.kind == Node::Kind::bytes) {
    const std::string_view k = t.text(key);
    for (std::size_t i = 0; i < Spec::size; ++i) {
      if (key_of(spec, i) == k) return i;
    }
  } else if (key.kind == Node::Kind::uint && spec.numbered_keys && key.value < Spec::size) {
    return static_cast<std::size_t>(key.value);
  }
  return Spec::size;
}

template <class R, class Spec>
Status read_map(const Tree& t, const Node& n, R& out, const Spec& spec) {
  std::bitset<Spec::size> seen;
  for (Children c(t, n); !c.done();) {
    const Node& key = c.next();
    const Node& value = c.next();
    const std::size_t i = index_of_key(spec, t, key);
    if (i == Spec::size) continue;
    if (seen[i]) return std::unexpected(fmt::format("duplicate field `{}`", key_of(spec, i)));
    seen[i] = true;
    if (auto r = with_field(spec, i, [&](const auto& f) { return read_value(t, value, out, f); }); !r) return r;
  }
  for (std::size_t i = 0; i < Spec::size; ++i) {
    if (seen[i]) continue;
    Status r = with_field(spec, i, [&](const auto& f) -> Status {
      if (f.presence == Presence::required) return std::unexpected(fmt::format("missing field `{}`", f.key));
      return {};
    });
    if (!r) return r;
  }
  return {};
}

template <class R, class Spec>
Status read_array(const Tree& t, const Node& n, R& out, const Spec& spec, std::size_t lead) {
  const auto invalid_length = [&] {
    return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements", n.value, spec.name,
                                       Spec::size + lead));
  };
  Children c(t, n);
  for (std::size_t i = 0; i < lead; ++i) c.next();
  for (std::size_t i = 0; i < Spec::size; ++i) {
    Status r = with_field(spec, i, [&](const auto& f) -> Status {
      if (c.done()) {
        if (f.presence == Presence::required) return invalid_length();
        return {};
      }
      return read_value(t, c.next(), out, f);
    });
    if (!r) return r;
  }
  if (!c.done()) return invalid_length();
  return {};
}

}  // namespace detail

// Reads a record from a map or an array node. `lead` array elements that come
// before the fields (a body's tag) are passed over.
template <DeclaredRecord R>
Status read_record(const Tree& t, const Node& n, R& out, std::size_t lead = 0) {
  const auto& spec = record_spec<R>;
  if (n.kind == Node::Kind::map) return detail::read_map(t, n, out, spec);
  if (n.kind == Node::Kind::array) return detail::read_array(t, n, out, spec, lead);
  return type_error(n, fmt::format("struct {}", spec.name));
}

// How many entries the writer emits for `v`.
template <DeclaredRecord R>
std::size_t present_fields(const R& v) {
  return std::apply([&](const auto&... f) { return (std::size_t{0} + ... + (detail::present(v.*(f.member), f.presence) ? 1 : 0)); },
                    record_spec<R>.fields);
}

// The entries of `v` without a map head.
template <DeclaredRecord R>
void write_fields(CborWriter& w, const R& v) {
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          using F = std::remove_cvref_t<decltype(field)>;
          const auto& m = v.*(field.member);
          if (!detail::present(m, field.presence)) return;
          w.text(field.key);
          F::codec::write(w, m);
        };
        (one(f), ...);
      },
      record_spec<R>.fields);
}

template <DeclaredRecord R>
struct Codec<R> {
  static Status read(const Tree& t, const Node& n, R& out) { return read_record(t, n, out); }
  static void write(CborWriter& w, const R& v) {
    w.map(present_fields(v));
    write_fields(w, v);
  }
};

}  // namespace murmelo::e2e::payload::cbor
