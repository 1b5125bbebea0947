// The TLS presentation language as MLS uses it (RFC 9420 section 2.1): fixed-width
// big-endian integers, vectors with a variable-length (QUIC-style) length prefix,
// optional<T> as a presence byte, and tagged unions.
//
// Decoding is strict: a length must use the shortest form, may not run past its
// enclosing data, and the input must be consumed exactly. The reader keeps the
// first failure and turns every later read into a no-op, so record readers are
// straight-line code and check the outcome once.
//
// No MLS structure contains itself, so decoding depth is bounded by the types.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace murmelo::e2e::mls {

using Bytes = std::vector<std::uint8_t>;
using BytesView = std::span<const std::uint8_t>;

// Bytes of a text, for labels.
inline BytesView as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

namespace tls {

// The largest vector length the 4-byte varint form can carry.
inline constexpr std::size_t kMaxVarint = (std::size_t{1} << 30) - 1;

// How much memory the elements of decoded vectors may take in all, so that a
// run of one-byte elements cannot expand into gigabytes of records.
inline constexpr std::size_t kDefaultDecodeBudget = std::size_t{64} << 20;

// Why decoding stopped. The names are what callers show as the failure's detail.
enum class DecodeError : std::uint8_t {
  EndOfStream,     // the data ended inside a value
  TrailingData,    // bytes left after the value
  InvalidVarint,   // a length prefix with the reserved 0b11 form or not minimal
  InvalidValue,    // an unknown tag of a tagged union, or a bad optional byte
  TooLarge,        // the input is larger than the reader accepts
  NonZeroPadding,  // padding of a private message holds a non-zero byte
};

std::string_view to_string(DecodeError e);

class Writer {
 public:
  Writer() = default;
  // A writer of secrets: every buffer it outgrows, and its last one when it goes, is
  // zeroed before it is freed.
  struct Wiping {};
  explicit Writer(Wiping) : wipe_(true) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  void u8(std::uint8_t v) {
    room(1);
    out_.push_back(v);
  }
  void u16(std::uint16_t v) { big_endian<2>(v); }
  void u32(std::uint32_t v) { big_endian<4>(v); }
  void u64(std::uint64_t v) { big_endian<8>(v); }
  void raw(BytesView b) {
    room(b.size());
    out_.insert(out_.end(), b.begin(), b.end());
  }
  // n zero bytes (padding).
  void zeros(std::size_t n) {
    room(n);
    out_.resize(out_.size() + n, 0);
  }
  void varint(std::size_t n);
  // opaque<V>
  void opaque(BytesView b) {
    varint(b.size());
    raw(b);
  }

  // A length-prefixed block: begin, write the content, end.
  [[nodiscard]] std::size_t begin_vector() { return out_.size(); }
  void end_vector(std::size_t mark);

  [[nodiscard]] const Bytes& bytes() const { return out_; }
  [[nodiscard]] Bytes take() { return std::move(out_); }

 private:
  // Makes room for `extra` more bytes. Growth starts at a size most records fit in,
  // so that small ones are written without a run of reallocations; a wiping writer
  // moves into the larger buffer itself and zeroes the old one.
  void room(std::size_t extra) {
    if (out_.capacity() - out_.size() < extra) grow(extra);
  }
  void grow(std::size_t extra);
  template <std::size_t N, class T>
  void big_endian(T v) {
    std::uint8_t b[N];
    for (std::size_t i = 0; i < N; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * (N - 1 - i)));
    raw(BytesView(b, N));
  }
  Bytes out_;
  bool wipe_ = false;
};

class Reader {
 public:
  explicit Reader(BytesView data, std::size_t budget = kDefaultDecodeBudget)
      : data_(data), limit_(data.size()), budget_(budget) {}

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  // n raw bytes; empty on failure.
  BytesView raw(std::size_t n);
  std::size_t varint();
  // opaque<V>
  Bytes opaque();

  // Restricts reading to the next n bytes; returns the previous limit for
  // end_vector, which fails unless the block was read to its end.
  [[nodiscard]] std::size_t begin_vector(std::size_t n);
  void end_vector(std::size_t saved_limit);
  [[nodiscard]] bool at_limit() const { return pos_ >= limit_; }

  void fail(DecodeError e) {
    if (!error_) error_ = e;
  }
  [[nodiscard]] bool ok() const { return !error_; }
  [[nodiscard]] std::optional<DecodeError> error() const { return error_; }
  [[nodiscard]] std::size_t position() const { return pos_; }
  [[nodiscard]] std::size_t remaining() const { return ok() ? limit_ - pos_ : 0; }
  // Fails with TrailingData when bytes are left.
  void finish();
  // Takes n bytes of the decode budget; TooLarge once it is spent.
  bool charge(std::size_t n) {
    if (error_) return false;
    if (n > budget_) {
      fail(DecodeError::TooLarge);
      return false;
    }
    budget_ -= n;
    return true;
  }

 private:
  bool need(std::size_t n);

  BytesView data_;
  std::size_t pos_ = 0;
  std::size_t limit_;
  std::size_t budget_;
  std::optional<DecodeError> error_;
};

// ---- Codec: how a type is written and read ------------------------------------
//
// A record lists its fields once with MLS_FIELDS; the fields' own types say how
// they are encoded:
//   unsigned integers and enums   fixed width, big-endian
//   Bytes                         opaque<V>
//   std::vector<T>                T<V>
//   std::array<uint8_t, N>        opaque[N]
//   std::optional<T>              optional<T>
//   std::variant<T...>            a tagged union; each T names its tag as T::type
// Anything else specialises Codec.

template <class T, class Enable = void>
struct Codec;

#define MLS_FIELDS(...)                                   \
  auto tie() { return std::tie(__VA_ARGS__); }            \
  auto tie() const { return std::tie(__VA_ARGS__); }

template <class T>
concept HasFields = requires(T& t, const T& c) {
  t.tie();
  c.tie();
};

template <class T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}
template <class T>
void read(Reader& r, T& v) {
  Codec<T>::read(r, v);
}

template <class T>
  requires std::is_unsigned_v<T> && (!std::is_same_v<T, bool>)
struct Codec<T> {
  static void write(Writer& w, T v) {
    if constexpr (sizeof(T) == 1) w.u8(v);
    else if constexpr (sizeof(T) == 2) w.u16(v);
    else if constexpr (sizeof(T) == 4) w.u32(v);
    else w.u64(v);
  }
  static void read(Reader& r, T& v) {
    if constexpr (sizeof(T) == 1) v = r.u8();
    else if constexpr (sizeof(T) == 2) v = r.u16();
    else if constexpr (sizeof(T) == 4) v = r.u32();
    else v = r.u64();
  }
};

template <class T>
  requires std::is_enum_v<T>
struct Codec<T> {
  using U = std::underlying_type_t<T>;
  static void write(Writer& w, T v) { Codec<U>::write(w, static_cast<U>(v)); }
  static void read(Reader& r, T& v) {
    U u{};
    Codec<U>::read(r, u);
    v = static_cast<T>(u);
  }
};

template <>
struct Codec<Bytes> {
  static void write(Writer& w, const Bytes& v) { w.opaque(v); }
  static void read(Reader& r, Bytes& v) { v = r.opaque(); }
};

template <std::size_t N>
struct Codec<std::array<std::uint8_t, N>> {
  static void write(Writer& w, const std::array<std::uint8_t, N>& v) { w.raw(v); }
  static void read(Reader& r, std::array<std::uint8_t, N>& v) {
    auto b = r.raw(N);
    if (b.size() == N) std::copy(b.begin(), b.end(), v.begin());
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static void write(Writer& w, const std::vector<T>& v) {
    auto mark = w.begin_vector();
    for (const auto& e : v) tls::write(w, e);
    w.end_vector(mark);
  }
  static void read(Reader& r, std::vector<T>& v) {
    v.clear();
    auto n = r.varint();
    auto saved = r.begin_vector(n);
    while (r.ok() && !r.at_limit() && r.charge(sizeof(T))) {
      auto before = r.position();
      T e{};
      tls::read(r, e);
      // Every element takes at least one byte, so the loop ends.
      if (r.ok() && r.position() == before) r.fail(DecodeError::InvalidValue);
      if (r.ok()) v.push_back(std::move(e));
    }
    r.end_vector(saved);
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& v) {
    w.u8(v ? 1 : 0);
    if (v) tls::write(w, *v);
  }
  static void read(Reader& r, std::optional<T>& v) {
    auto present = r.u8();
    if (present == 0) {
      v.reset();
    } else if (present == 1) {
      v.emplace();
      tls::read(r, *v);
    } else {
      r.fail(DecodeError::InvalidValue);
    }
  }
};

// A tagged union: the tag (T::type of the held alternative), then the alternative.
template <class... Ts>
struct Codec<std::variant<Ts...>> {
  using Tag = std::remove_cvref_t<decltype(std::variant_alternative_t<0, std::variant<Ts...>>::type)>;
  static_assert((std::is_same_v<Tag, std::remove_cvref_t<decltype(Ts::type)>> && ...),
                "every alternative names a tag of the same type");

  static void write(Writer& w, const std::variant<Ts...>& v) {
    std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          tls::write(w, A::type);
          tls::write(w, alt);
        },
        v);
  }
  static void read(Reader& r, std::variant<Ts...>& v) {
    Tag tag{};
    tls::read(r, tag);
    if (!r.ok()) return;
    read_as(r, tag, v);
  }
  // Reads the alternative for a tag that was read elsewhere.
  static void read_as(Reader& r, Tag tag, std::variant<Ts...>& v) {
    bool found = (try_read<Ts>(r, tag, v) || ...);
    if (!found) r.fail(DecodeError::InvalidValue);
  }

 private:
  template <class A>
  static bool try_read(Reader& r, Tag tag, std::variant<Ts...>& v) {
    if (A::type != tag) return false;
    tls::read(r, v.template emplace<A>());
    return true;
  }
};

template <HasFields T>
struct Codec<T> {
  static void write(Writer& w, const T& v) {
    std::apply([&](const auto&... f) { (tls::write(w, f), ...); }, v.tie());
  }
  static void read(Reader& r, T& v) {
    std::apply([&](auto&... f) { (tls::read(r, f), ...); }, v.tie());
  }
};

// The tag of a variant's held alternative.
template <class... Ts>
auto tag_of(const std::variant<Ts...>& v) {
  return std::visit([](const auto& a) { return std::remove_cvref_t<decltype(a)>::type; }, v);
}

// Whole-value helpers.
template <class T>
[[nodiscard]] Bytes encode(const T& v) {
  Writer w;
  write(w, v);
  return w.take();
}

// Decodes exactly one value; bytes left over are TrailingData.
template <class T>
[[nodiscard]] std::expected<T, DecodeError> decode(BytesView data) {
  Reader r(data);
  T v{};
  read(r, v);
  r.finish();
  if (auto e = r.error()) return std::unexpected(*e);
  return v;
}

}  // namespace tls
}  // namespace murmelo::e2e::mls
