/*
 * Turns CBOR bytes into heads, and runs of heads into skipped items, short strings or node trees.
 * libcbor calls one callback per head, which fills the Head passed as its context; head() then
 * moves at_ past it, and the other reading methods advance only through head(). scratch_string,
 * skip and tree take a head that was just read, so no other head may be read in between. skip and
 * tree each keep a stack of open containers and share the depth and count checks. Errors are
 * returned as values, and a failed call does not rewind the position.
 */
#include "payload/cbor_reader.h"

#include <cbor.h>
#include <fmt/format.h>
#include <unicode/utf8.h>

#include "crypto/secret.h"
#include "result/try.h"

namespace murmelo::e2e::payload {
namespace {

using Type = Head::Type;

// libcbor reports one head through these; the context is the Head being filled.
Head& of(void* c) { return *static_cast<Head*>(c); }
void set(void* c, Type t, std::uint64_t arg) {
  of(c).type = t;
  of(c).arg = arg;
}
// The four widths end in one type, so a long head reads like a short one: 05 and 19 00 05 both
// give uint with arg 5.
void on_uint8(void* c, std::uint8_t v) { set(c, Type::uint, v); }
void on_uint16(void* c, std::uint16_t v) { set(c, Type::uint, v); }
void on_uint32(void* c, std::uint32_t v) { set(c, Type::uint, v); }
void on_uint64(void* c, std::uint64_t v) { set(c, Type::uint, v); }
// The argument is kept as encoded, since -2^64 fits no 64-bit integer: -5 arrives as 4.
void on_negint8(void* c, std::uint8_t v) { set(c, Type::negint, v); }
void on_negint16(void* c, std::uint16_t v) { set(c, Type::negint, v); }
void on_negint32(void* c, std::uint32_t v) { set(c, Type::negint, v); }
void on_negint64(void* c, std::uint64_t v) { set(c, Type::negint, v); }
// libcbor reports a definite string only once all its bytes are in the input. The view points into
// that input, so it is valid only as long as the input is.
void on_bytes(void* c, cbor_data d, std::size_t n) {
  set(c, Type::bytes, n);
  of(c).data = BytesView(d, n);
}
void on_text(void* c, cbor_data d, std::size_t n) {
  set(c, Type::text, n);
  of(c).data = BytesView(d, n);
}
void on_bytes_start(void* c) { set(c, Type::bytes_indefinite, 0); }
void on_text_start(void* c) { set(c, Type::text_indefinite, 0); }
void on_array(void* c, std::size_t n) { set(c, Type::array, n); }
void on_array_start(void* c) { set(c, Type::array_indefinite, 0); }
void on_map(void* c, std::size_t n) { set(c, Type::map, n); }
void on_map_start(void* c) { set(c, Type::map_indefinite, 0); }
void on_tag(void* c, std::uint64_t v) { set(c, Type::tag, v); }
// The number itself is dropped; only the fact that a float stood here is kept.
void on_float(void* c, float) { set(c, Type::floating, 0); }
void on_double(void* c, double) { set(c, Type::floating, 0); }
void on_undefined(void* c) { set(c, Type::undefined, 0); }
void on_null(void* c) { set(c, Type::null, 0); }
void on_bool(void* c, bool v) { set(c, Type::boolean, v ? 1 : 0); }
// A break is a head like any other, so each loop that reads heads decides whether one may stand
// there.
void on_break(void* c) { set(c, Type::stop, 0); }

const cbor_callbacks kCallbacks = [] {
  // Starting from libcbor's no-op set keeps every slot callable, even one not assigned below.
  cbor_callbacks cb = cbor_empty_callbacks;
  cb.uint8 = on_uint8;
  cb.uint16 = on_uint16;
  cb.uint32 = on_uint32;
  cb.uint64 = on_uint64;
  cb.negint8 = on_negint8;
  cb.negint16 = on_negint16;
  cb.negint32 = on_negint32;
  cb.negint64 = on_negint64;
  cb.byte_string = on_bytes;
  cb.byte_string_start = on_bytes_start;
  cb.string = on_text;
  cb.string_start = on_text_start;
  cb.array_start = on_array;
  cb.indef_array_start = on_array_start;
  cb.map_start = on_map;
  cb.indef_map_start = on_map_start;
  cb.tag = on_tag;
  cb.float2 = on_float;
  cb.float4 = on_float;
  cb.float8 = on_double;
  cb.undefined = on_undefined;
  cb.null = on_null;
  cb.boolean = on_bool;
  cb.indef_break = on_break;
  return cb;
}();

ReadError syntax(std::size_t offset, std::string_view what) {
  return ReadError{ReadError::Kind::syntax, offset, fmt::format("syntax error at byte {}: {}", offset, what)};
}

// Carries no position: offset stays 0 and the text names only the limit.
ReadError nesting() {
  return ReadError{ReadError::Kind::nesting, 0,
                   fmt::format("nesting deeper than {} levels", Decoder::kDepthBudget)};
}

bool is_container(Type t) {
  return t == Type::array || t == Type::array_indefinite || t == Type::map || t == Type::map_indefinite;
}

// Indefinite strings are left out on purpose: chunks() reads them to their break in one go, so
// they never sit on a stack of open containers.
bool is_indefinite(Type t) { return t == Type::array_indefinite || t == Type::map_indefinite; }

// Children still to come: elements, or keys and values.
std::uint64_t children(const Head& h) { return h.type == Type::map ? h.arg * 2 : h.arg; }

}  // namespace

// U8_NEXT moves i forward and sets c negative for an ill-formed or cut-off sequence. Its index is
// a 32-bit signed integer, hence the refusal of longer input. An empty string is valid.
bool cbor::valid_utf8(BytesView s) {
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const auto n = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string ReadError::describe() const {
  switch (kind) {
    // These errors are built with an empty text, so the wording comes from here.
    case Kind::end_of_data: return "unexpected end of data";
    case Kind::syntax:
    case Kind::nesting:
    case Kind::reading: return text;
  }
  return text;
}

std::string_view describe(Head::Type t) {
  switch (t) {
    case Type::uint: return "integer";
    case Type::negint: return "negative integer";
    case Type::bytes:
    case Type::bytes_indefinite: return "byte string";
    case Type::text:
    case Type::text_indefinite: return "text string";
    case Type::array:
    case Type::array_indefinite: return "array";
    case Type::map:
    case Type::map_indefinite: return "map";
    case Type::tag: return "tag";
    case Type::boolean: return "boolean";
    case Type::null: return "null";
    case Type::undefined: return "undefined";
    case Type::floating: return "float";
    case Type::stop: return "break";
    case Type::simple: return "simple value";
  }
  return "item";
}

std::string_view describe(Node::Kind k) {
  switch (k) {
    case Node::Kind::uint: return "integer";
    case Node::Kind::negint: return "negative integer";
    case Node::Kind::bytes: return "byte string";
    case Node::Kind::text: return "text string";
    case Node::Kind::array: return "array";
    case Node::Kind::map: return "map";
    case Node::Kind::boolean: return "boolean";
    case Node::Kind::null: return "null";
    case Node::Kind::undefined: return "undefined";
    case Node::Kind::floating: return "float";
  }
  return "item";
}

Tree::~Tree() { crypto::secure_zero(pool_); }

// On success at_ stands after the head, and for a definite string after its bytes too. For a
// container it stands before the first child.
ReadResult<Head> Decoder::head() {
  Head h;
  h.offset = at_;
  // The unassigned simple values are well formed (libcbor refuses them): read here, so
  // that a skipped field may hold one and a read one is refused by its type.
  if (at_ < in_.size()) {
    const std::uint8_t first = in_[at_];
    // One-byte simple values 0 to 19, for example 0xF0 is number 16. 0xF4 to 0xF7 are false, true,
    // null and undefined, which go to libcbor below.
    if (first >= 0xE0 && first <= 0xF3) {
      h.type = Type::simple;
      h.arg = first - 0xE0u;
      at_ += 1;
      return h;
    }
    if (first == 0xF8) {
      // The number's byte must be there before it is looked at; F8 as the last byte is an end of
      // data.
      if (in_.size() - at_ < 2) return std::unexpected(ReadError{ReadError::Kind::end_of_data, at_, {}});
      // Below 32 the two-byte form is not well formed.
      if (in_[at_ + 1] < 32) return std::unexpected(syntax(at_, "not a valid head"));
      h.type = Type::simple;
      h.arg = in_[at_ + 1];
      at_ += 2;
      return h;
    }
  }
  // h goes in as the context that the callbacks fill. With nothing left to read libcbor asks for
  // more data, so a call at the end of the input gives end_of_data.
  const auto r = cbor_stream_decode(in_.data() + at_, in_.size() - at_, &kCallbacks, &h);
  switch (r.status) {
    case CBOR_DECODER_FINISHED: break;
    case CBOR_DECODER_NEDATA: return std::unexpected(ReadError{ReadError::Kind::end_of_data, at_, {}});
    case CBOR_DECODER_ERROR: return std::unexpected(syntax(at_, "not a valid head"));
  }
  // libcbor checked the length against the input; keep the check local too.
  if (r.read == 0 || r.read > in_.size() - at_) return std::unexpected(syntax(at_, "not a valid head"));
  at_ += r.read;
  // Each chunk of an indefinite text passes here as a text head of its own, so a character split
  // across two chunks is refused. at_ is already past the string, hence h.offset for the position.
  if (h.type == Type::text && !cbor::valid_utf8(h.data)) return std::unexpected(syntax(h.offset, "text is not UTF-8"));
  return h;
}

// Tags are passed in a loop and do not count against the nesting budget. An error is returned as
// it came.
ReadResult<Head> Decoder::head_after_tags() {
  for (;;) {
    auto h = head();
    if (!h || h->type != Type::tag) return h;
  }
}

// Adds the containers the caller has entered to those open in the current item, the new one
// included. With depth_ at 2, open may reach 254; 255 makes 257 and fails.
ReadResult<void> Decoder::check_depth(std::size_t open) const {
  if (depth_ + open > kDepthBudget) return std::unexpected(nesting());
  return {};
}

// Must run after the head is consumed, so that at_ marks where the children begin. The second test
// catches a doubling that wraps: a map of 2^63 entries has children() 0, but its arg is still
// larger than the input.
ReadResult<void> Decoder::check_count(const Head& h) const {
  // Every element takes at least one byte: a count beyond what is left cannot be met.
  if (children(h) > in_.size() - at_ || h.arg > in_.size())
    return std::unexpected(ReadError{ReadError::Kind::end_of_data, at_, {}});
  return {};
}

// Call it once the indefinite head is read; it consumes everything up to and including the break.
// An indefinite string inside another has a different type from `chunk` and so is refused.
template <class Sink>
ReadResult<void> Decoder::chunks(Type chunk, Sink&& out) {
  for (;;) {
    VY_TRY(auto h, head());
    if (h.type == Type::stop) return {};
    if (h.type != chunk) return std::unexpected(syntax(h.offset, "a chunk of another type"));
    if (auto r = out(h.data); !r) return r;
  }
}

ReadResult<std::optional<BytesView>> Decoder::scratch_string(const Head& first) {
  if (first.type == Type::bytes || first.type == Type::text) {
    // head() has already passed the string, so the caller can go on after it even when nothing is
    // returned.
    if (first.data.size() > kScratchSize) return std::optional<BytesView>{};
    std::copy(first.data.begin(), first.data.end(), scratch_.begin());
    return std::optional<BytesView>{BytesView(scratch_.data(), first.data.size())};
  }
  const Type chunk = first.type == Type::bytes_indefinite ? Type::bytes : Type::text;
  std::size_t size = 0;
  bool fits = true;
  auto r = chunks(chunk, [&](BytesView piece) -> ReadResult<void> {
    // size never exceeds kScratchSize, so the subtraction cannot wrap. With 4000 bytes held, a
    // piece of 97 does not fit the remaining 96; from then on nothing is copied, but the chunks
    // are still read so that the position ends after the break.
    if (piece.size() > kScratchSize - size) fits = false;
    if (fits) {
      std::copy(piece.begin(), piece.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(size));
      size += piece.size();
    }
    return {};
  });
  if (!r) return std::unexpected(r.error());
  if (!fits) return std::optional<BytesView>{};
  return std::optional<BytesView>{BytesView(scratch_.data(), size)};
}

ReadResult<void> Decoder::skip(const Head& first) {
  // Children still to come per open container; the top values mark an indefinite one:
  // an array, or a map after an even or an odd number of items (a key waits).
  constexpr std::uint64_t indefinite = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint64_t map_even = indefinite - 1, map_odd = indefinite - 2;
  auto unbounded = [](std::uint64_t left) { return left >= map_odd; };
  std::vector<std::uint64_t> open;
  Head h = first;
  for (;;) {
    bool opened = false;
    if (h.type == Type::stop) {
      // Only the innermost container can be closed by a break, and only if it was opened without a
      // count.
      if (open.empty() || !unbounded(open.back()))
        return std::unexpected(syntax(h.offset, "a break outside an indefinite item"));
      if (open.back() == map_odd) return std::unexpected(syntax(h.offset, "a map ends after a key"));
      // opened stays false, so the loop below counts the closed container as one item of its
      // parent.
      open.pop_back();
    } else if (h.type == Type::tag) {
      // The tagged item takes the tag's place.
      VY_TRY(auto next, head());
      h = next;
      continue;
    } else if (h.type == Type::bytes_indefinite || h.type == Type::text_indefinite) {
      auto r = chunks(h.type == Type::bytes_indefinite ? Type::bytes : Type::text,
                      [](BytesView) -> ReadResult<void> { return {}; });
      if (!r) return r;
    } else if (is_container(h.type)) {
      // An empty container counts against the budget as well, because this runs before its size is
      // looked at.
      if (auto r = check_depth(open.size() + 1); !r) return r;
      if (is_indefinite(h.type)) {
        open.push_back(h.type == Type::map_indefinite ? map_even : indefinite);
        opened = true;
      } else {
        // Besides refusing impossible counts, this keeps the number pushed below within the
        // input's size, far from the three marker values.
        if (auto r = check_count(h); !r) return r;
        // An empty definite container has no children to wait for and is complete at once. A
        // non-empty one must not be counted until its last child is done.
        opened = children(h) > 0;
        if (opened) open.push_back(children(h));
      }
    }
    // One item complete: count it against its definite parents, or in an indefinite map.
    while (!opened && !open.empty() && open.back() != indefinite) {
      if (open.back() == map_even || open.back() == map_odd) {
        // Flips between waiting for a key and waiting for a value. Only a break closes this map,
        // so its own parent is not counted yet.
        open.back() = open.back() == map_even ? map_odd : map_even;
        break;
      }
      // For {"a": [7]} the stack is 2, then 1 after the key, then 1 and 1 inside the array. The 7
      // brings the array to 0 and pops it, which brings the map to 0 and pops it too, ending the
      // skip.
      if (--open.back() > 0) break;
      open.pop_back();
    }
    if (open.empty()) return {};
    VY_TRY(auto next, head());
    h = next;
  }
}

// Nodes are appended in reading order, so the root is node 0 and a parent comes before its
// children. Unlike skip, a child is counted against its parent when it begins, not when it is
// complete.
ReadResult<Tree> Decoder::tree(const Head& first) {
  struct Open {
    std::uint32_t node;
    std::uint64_t left;  // children still to come; unused when indefinite
    bool indefinite;
    // The latest child, to which the following sibling is linked.
    std::uint32_t last = Node::none;
  };
  Tree t;
  std::vector<Open> open;
  Head h = first;
  for (;;) {
    bool opened = false;
    if (h.type == Type::tag) {
      // A tag is well-formed CBOR, so this is a reading failure and not a syntax error.
      return std::unexpected(ReadError::reading_failure(fmt::format("a tag inside the body at byte {}", h.offset)));
    }
    if (h.type == Type::simple) {
      return std::unexpected(
          ReadError::reading_failure(fmt::format("an unassigned simple value inside the body at byte {}", h.offset)));
    }
    if (h.type == Type::stop) {
      if (open.empty() || !open.back().indefinite)
        return std::unexpected(syntax(h.offset, "a break outside an indefinite item"));
      Node& n = t.nodes_[open.back().node];
      if (n.kind == Node::Kind::map && n.value % 2 != 0)
        return std::unexpected(syntax(h.offset, "a map ends after a key"));
      // The count so far is of keys and values together: {_ 1: 2, 3: 4} holds 4 here and becomes 2
      // entries, as a definite map has from its head.
      if (n.kind == Node::Kind::map) n.value /= 2;
      open.pop_back();
    } else {
      // Node::none marks a missing link and so can never be a node's index.
      if (t.nodes_.size() >= Node::none) return std::unexpected(syntax(h.offset, "too many items"));
      const auto index = static_cast<std::uint32_t>(t.nodes_.size());
      Node n;
      bool container = false;
      switch (h.type) {
        case Type::uint: n.kind = Node::Kind::uint; n.value = h.arg; break;
        case Type::negint: n.kind = Node::Kind::negint; n.value = h.arg; break;
        case Type::boolean: n.kind = Node::Kind::boolean; n.value = h.arg; break;
        case Type::null: n.kind = Node::Kind::null; break;
        case Type::undefined: n.kind = Node::Kind::undefined; break;
        case Type::floating: n.kind = Node::Kind::floating; break;
        case Type::bytes:
        case Type::text:
        case Type::bytes_indefinite:
        case Type::text_indefinite: {
          const bool text = h.type == Type::text || h.type == Type::text_indefinite;
          n.kind = text ? Node::Kind::text : Node::Kind::bytes;
          n.text_at = static_cast<std::uint32_t>(t.pool_.size());
          // Definite strings and chunks are both appended to the pool, so the pieces of one string
          // lie side by side and the tree does not refer to the input.
          auto add = [&](BytesView piece) -> ReadResult<void> {
            t.pool_.insert(t.pool_.end(), piece.begin(), piece.end());
            return {};
          };
          if (h.type == Type::bytes || h.type == Type::text) {
            (void)add(h.data);
          } else if (auto r = chunks(text ? Type::text : Type::bytes, add); !r) {
            return std::unexpected(r.error());
          }
          n.text_size = static_cast<std::uint32_t>(t.pool_.size() - n.text_at);
          break;
        }
        case Type::array:
        case Type::array_indefinite:
        case Type::map:
        case Type::map_indefinite: {
          VY_TRY_VOID(check_depth(open.size() + 1));
          const bool map = h.type == Type::map || h.type == Type::map_indefinite;
          n.kind = map ? Node::Kind::map : Node::Kind::array;
          if (!is_indefinite(h.type)) {
            VY_TRY_VOID(check_count(h));
            // An indefinite container starts at 0 instead and is counted up as its children
            // arrive.
            n.value = h.arg;
          }
          container = true;
          break;
        }
        case Type::tag:
        case Type::simple:
        case Type::stop: break;  // handled above
      }
      // This may move the whole vector, which is why open containers are remembered by index and
      // not by reference.
      t.nodes_.push_back(n);
      if (!open.empty()) {
        Open& parent = open.back();
        // The first child hangs on the parent, each later one on the sibling before it.
        if (parent.last == Node::none) {
          t.nodes_[parent.node].first = index;
        } else {
          t.nodes_[parent.last].next = index;
        }
        parent.last = index;
        if (parent.indefinite) ++t.nodes_[parent.node].value;  // counts children; halved for a map at its end
        else --parent.left;
      }
      // An empty definite container is never opened: its node keeps value 0 and no first child.
      if (container && (is_indefinite(h.type) || children(h) > 0)) {
        open.push_back(Open{index, children(h), is_indefinite(h.type)});
        opened = true;
      }
    }
    while (!opened && !open.empty() && !open.back().indefinite && open.back().left == 0) open.pop_back();
    // Nothing is open, so the item is whole. Bytes after it are left for the caller, who can check
    // at_end().
    if (open.empty()) return t;
    VY_TRY(auto next, head());
    h = next;
  }
}

}  // namespace murmelo::e2e::payload
