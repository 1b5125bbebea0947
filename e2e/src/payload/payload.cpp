/*
 * Writes a payload as a four-entry CBOR map and reads it back. The top-level map is read straight
 * from the decoder, key by key, while the body is first held as a tree, because its tag picks the
 * variant and may come after other fields. Field reading and writing for each variant comes from
 * the record declarations. Reading tolerates unknown keys, any key order and several integer
 * forms; the first failure ends it.
 */
#include "payload/payload.h"

#include <fmt/format.h>

#include <bitset>

#include "result/try.h"

namespace murmelo::e2e::payload {
namespace {

using cbor::Status;
using Type = Head::Type;

ReadError failure(std::string text) { return ReadError::reading_failure(std::move(text)); }

// ---- the body ----

template <class V>
void write_variant(CborWriter& w, std::size_t index, const V& v) {
  // The head goes out before the fields, so the count must match what write_fields emits, plus one
  // for "t".
  w.map(1 + cbor::present_fields(v));
  w.text("t");
  w.text(kBodyTags[index]);
  cbor::write_fields(w, v);
}

std::string tag_list() {
  std::string out;
  for (const auto tag : kBodyTags) {
    if (!out.empty()) out += ", ";
    out += '`';
    out += tag;
    out += '`';
  }
  return out;
}

// The variant named by a tag item.
std::expected<std::size_t, std::string> variant_of(const Tree& t, const Node& tag) {
  // A byte string with the same characters as a tag is accepted as well as text.
  if (tag.kind != Node::Kind::text && tag.kind != Node::Kind::bytes)
    return cbor::type_error(tag, "a body tag");
  const std::string_view name = t.text(tag);
  // The position found here serves as the variant index, so kBodyTags and Body::Variant must keep
  // the same order.
  for (std::size_t i = 0; i < kBodyTags.size(); ++i) {
    if (kBodyTags[i] == name) return i;
  }
  // The name itself is left out: it is the peer's text.
  return std::unexpected(fmt::format("unknown variant, expected one of {}", tag_list()));
}

template <std::size_t I>
Status read_variant_at(const Tree& t, const Node& n, Body& out, std::size_t lead) {
  // Reads into a local value, so `out` is untouched when the record fails.
  std::variant_alternative_t<I, Body::Variant> v{};
  if (auto r = cbor::read_record(t, n, v, lead); !r) return r;
  out.value = std::move(v);
  return {};
}

Status read_variant(const Tree& t, const Node& n, std::size_t index, Body& out, std::size_t lead) {
  Status r;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I ? (r = read_variant_at<I>(t, n, out, lead), true) : false) || ...);
  }(std::make_index_sequence<std::variant_size_v<Body::Variant>>{});
  return r;
}

bool is_key(const Tree& t, const Node& key, std::string_view name) {
  return (key.kind == Node::Kind::text || key.kind == Node::Kind::bytes) && t.text(key) == name;
}

// Takes two shapes. In an array the first element is the tag, and a lead of 1 tells read_record
// so; in a map the tag is the value under "t" and the lead is 0.
Status read_body(const Tree& t, Body& out) {
  const Node& root = t.node(t.root());
  if (root.kind == Node::Kind::array) {
    cbor::Children c(t, root);
    if (c.done()) return std::unexpected(std::string("invalid length 0, expected a body tag"));
    VY_TRY(auto index, variant_of(t, c.next()));
    return read_variant(t, root, index, out, 1);
  }
  if (root.kind != Node::Kind::map) return cbor::type_error(root, "a map or array body");
  // The whole map is scanned before any field is read, so "t" may stand anywhere and a second one
  // is an error even if it names the same variant.
  const Node* tag = nullptr;
  for (cbor::Children c(t, root); !c.done();) {
    const Node& key = c.next();
    const Node& value = c.next();
    if (!is_key(t, key, "t")) continue;
    if (tag) return std::unexpected(std::string("duplicate field `t`"));
    tag = &value;
  }
  if (!tag) return std::unexpected(std::string("missing field `t`"));
  VY_TRY(auto index, variant_of(t, *tag));
  return read_variant(t, root, index, out, 0);
}

// ---- the top-level entries ----

// A big number (tag 2 or 3 and a byte string) as its magnitude; none beyond 64 bits.
ReadResult<std::optional<std::uint64_t>> big_number(Decoder& d, const Head& bytes) {
  // An empty result from scratch_string is reported like a number beyond 64 bits.
  VY_TRY(auto s, d.scratch_string(bytes));
  if (!s) return std::optional<std::uint64_t>{};
  std::uint64_t v = 0;
  std::size_t significant = 0;
  for (std::uint8_t b : *s) {
    // Leading zeros do not count towards the eight bytes: 00 00 01 00 gives 256 with two
    // significant bytes. An empty string gives 0.
    if (significant == 0 && b == 0) continue;
    if (++significant > 8) return std::optional<std::uint64_t>{};
    v = (v << 8) | b;
  }
  return std::optional<std::uint64_t>{v};
}

// An integer value of "v" or "at": tags skipped, except that tag 2 or 3 before a
// byte string makes a big number.
struct Integer {
  bool negative = false;       // the value is -1 - magnitude
  std::optional<std::uint64_t> magnitude;  // none: beyond 64 bits
};

ReadResult<Integer> read_integer(Decoder& d, std::string_view key, std::string_view expected) {
  auto h = d.head();
  if (!h) return std::unexpected(h.error());
  // Only the innermost tag decides: with tag 2, then tag 3, then bytes, the number is negative. A
  // tag before a plain integer has no effect.
  while (h->type == Type::tag) {
    const std::uint64_t tag = h->arg;
    h = d.head();
    if (!h) return std::unexpected(h.error());
    if ((tag == 2 || tag == 3) && (h->type == Type::bytes || h->type == Type::bytes_indefinite)) {
      VY_TRY(auto m, big_number(d, *h));
      // Tag 3 over 01 00 carries magnitude 256, which stands for -257.
      return Integer{tag == 3, m};
    }
  }
  if (h->type == Type::uint) return Integer{false, h->arg};
  if (h->type == Type::negint) return Integer{true, h->arg};
  // Reading past the item first lets an error inside it be returned in place of the type error.
  // read_id and read_body_value do the same.
  VY_TRY_VOID(d.skip(*h));
  return std::unexpected(failure(fmt::format("invalid type: {} for `{}`, expected {}", describe(h->type), key, expected)));
}

ReadResult<std::uint8_t> read_version(Decoder& d) {
  VY_TRY(auto n, read_integer(d, "v", "u8"));
  // Tested before the range, so a negative number of any size gets this message. Any version from
  // 0 to 255 passes here.
  if (n.negative) return std::unexpected(failure("negative `v`"));
  if (!n.magnitude || *n.magnitude > 255)
    return std::unexpected(failure("invalid value: `v` beyond u8"));
  return static_cast<std::uint8_t>(*n.magnitude);
}

ReadResult<std::int64_t> read_time(Decoder& d) {
  VY_TRY(auto n, read_integer(d, "at", "i64"));
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // One limit serves both signs: the largest magnitude, 2^63 - 1, gives -1 - m = -2^63, the
  // smallest int64_t, without overflow.
  if (!n.magnitude || *n.magnitude > max) return std::unexpected(failure("`at` outside the signed 64-bit range"));
  const auto m = static_cast<std::int64_t>(*n.magnitude);
  return n.negative ? -1 - m : m;
}

ReadResult<MessageId> read_id(Decoder& d) {
  VY_TRY(auto h, d.head_after_tags());
  if (h.type != Type::bytes && h.type != Type::bytes_indefinite) {
    VY_TRY_VOID(d.skip(h));
    return std::unexpected(failure("want 16 bytes"));
  }
  VY_TRY(auto s, d.scratch_string(h));
  // The exact length must hold before the copy, which takes its size from `s` alone.
  if (!s || s->size() != 16) return std::unexpected(failure("want 16 bytes"));
  MessageId id;
  std::copy(s->begin(), s->end(), id.bytes.begin());
  return id;
}

ReadResult<Body> read_body_value(Decoder& d) {
  VY_TRY(auto h, d.head());
  // Arrays go on because read_body knows that form, and a tag goes on to the tree with whatever it
  // wraps.
  if (h.type != Type::map && h.type != Type::map_indefinite && h.type != Type::array &&
      h.type != Type::array_indefinite && h.type != Type::tag) {
    VY_TRY_VOID(d.skip(h));
    return std::unexpected(failure(fmt::format("invalid type: {} for `b`, expected a map", describe(h.type))));
  }
  VY_TRY(auto tree, d.tree(h));
  Body body;
  if (auto r = read_body(tree, body); !r) return std::unexpected(failure(r.error()));
  return body;
}

// The values index both kKeys and the `seen` bitset, so the order must match kKeys. kUnknown lies
// one past the end of both and must not be used as an index.
enum Key : std::size_t { kV, kId, kAt, kB, kUnknown };
constexpr std::array<std::string_view, 4> kKeys = {"v", "id", "at", "b"};

ReadResult<Key> read_key(Decoder& d, bool& ended) {
  VY_TRY(auto h, d.head_after_tags());
  // A break is only reported here; read_payload_map knows whether the map may end with one.
  if (h.type == Type::stop) {
    ended = true;
    return kUnknown;
  }
  // Strings of indefinite length are not accepted as keys, even if their pieces would spell a
  // known name.
  const bool string = h.type == Type::text || h.type == Type::bytes;
  if (!string || h.data.size() > Decoder::kScratchSize) {
    // The item is read past first, so a syntax fault inside it still wins.
    VY_TRY_VOID(d.skip(h));
    return std::unexpected(failure(fmt::format("invalid type: {} key, expected str or bytes", describe(h.type))));
  }
  // `s` is used below without a check, which relies on the size test above.
  VY_TRY(auto s, d.scratch_string(h));
  const std::string_view k(reinterpret_cast<const char*>(s->data()), s->size());
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == k) return static_cast<Key>(i);
  }
  // The key is consumed but its value is not; the caller must skip that.
  return kUnknown;
}

}  // namespace

std::optional<MessageId> Body::target() const {
  return std::visit(
      [](const auto& v) -> std::optional<MessageId> {
        // Picks up any kind with a member called `target`, so a new kind needs no change here.
        if constexpr (requires { v.target; }) return v.target;
        return std::nullopt;
      },
      value);
}

// Copies field by field because the key is duplicated through its own clone(). A field added to
// FileRef must be added here too, or clones keep its default.
FileRef FileRef::clone() const {
  FileRef f;
  f.upload = upload;
  f.key = key.clone();
  f.size = size;
  f.sha256 = sha256;
  f.name = name;
  f.mime = mime;
  f.width = width;
  f.height = height;
  f.duration_ms = duration_ms;
  f.waveform = waveform;
  // Clones the nested reference as well, so the copy has its own thumb; the recursion ends at a
  // file without one.
  if (thumb) f.thumb = OptionalBox<FileRef>(thumb->clone());
  return f;
}

void write_file_ref(Bytes& out, const FileRef& file) {
  CborWriter w(out);
  cbor::Codec<FileRef>::write(w, file);
}

cbor::Status read_file_ref(const Tree& t, const Node& n, FileRef& out) { return cbor::read_record(t, n, out); }

cbor::Status read_mention(const Tree& t, const Node& n, Mention& out) { return cbor::read_record(t, n, out); }

// Key order and the count of 4 are part of the format: decode_payload compares bytes, so a payload
// written in another order is refused.
Bytes encode_body(const Payload& payload) {
  Bytes out;
  CborWriter w(out);
  w.map(4);
  w.text("v");
  w.uint(payload.v);
  w.text("id");
  w.bytes(payload.id.bytes);
  w.text("at");
  w.integer(payload.at);
  w.text("b");
  std::visit([&](const auto& v) { write_variant(w, payload.b.value.index(), v); }, payload.b.value);
  return out;
}

ReadResult<Payload> read_payload_map(Decoder& decoder, std::optional<std::uint64_t> entry_count) {
  Payload p;
  std::bitset<4> seen;
  decoder.enter();
  // Without a count the loop runs until read_key meets a break. With one, it stops after that many
  // entries.
  for (std::uint64_t i = 0; !entry_count || i < *entry_count; ++i) {
    bool ended = false;
    VY_TRY(auto key, read_key(decoder, ended));
    if (ended) {
      if (entry_count) return std::unexpected(ReadError{ReadError::Kind::syntax, decoder.offset(),
                                                        "syntax error: a break inside a definite map"});
      break;
    }
    if (key != kUnknown) {
      // Refused before the value is read. Unknown keys are not tracked and may repeat.
      if (seen[key]) return std::unexpected(failure(fmt::format("duplicate field `{}`", kKeys[key])));
      seen[key] = true;
    }
    switch (key) {
      case kV: {
        VY_TRY(auto v, read_version(decoder));
        p.v = v;
        break;
      }
      case kId: {
        VY_TRY(auto id, read_id(decoder));
        p.id = id;
        break;
      }
      case kAt: {
        VY_TRY(auto at, read_time(decoder));
        p.at = at;
        break;
      }
      case kB: {
        VY_TRY(auto b, read_body_value(decoder));
        p.b = std::move(b);
        break;
      }
      case kUnknown: {
        // The value of an unknown key must be consumed, or the next read_key would take it for a
        // key.
        VY_TRY(auto h, decoder.head());
        VY_TRY_VOID(decoder.skip(h));
        break;
      }
    }
  }
  decoder.leave();
  // Reports the first absent key in kKeys order, so an empty map gives "missing field `v`".
  // Without this check, the defaults in Payload would pass for received values.
  for (std::size_t k = 0; k < kKeys.size(); ++k) {
    if (!seen[k]) return std::unexpected(failure(fmt::format("missing field `{}`", kKeys[k])));
  }
  return p;
}

}  // namespace murmelo::e2e::payload
