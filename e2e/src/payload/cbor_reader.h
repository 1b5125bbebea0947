// The tolerant CBOR reader under the payload records. It reads one head at a
// time (libcbor's streaming decoder), never recurses, never trusts a length and
// stops nesting at 256 levels. What it tolerates beyond the canonical form (tags,
// indefinite lengths, long heads, byte-string keys) is refused later by the
// canonical comparison; it only decides which error is reported.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "payload/cbor_writer.h"

namespace murmelo::e2e::payload {

struct ReadError {
  enum class Kind {
    end_of_data,  // the bytes end inside an item
    syntax,       // not well-formed CBOR, or a text string that is not UTF-8
    nesting,      // deeper than the budget
    reading,      // well-formed, but not the record that was expected
  };
  Kind kind = Kind::reading;
  std::size_t offset = 0;
  std::string text;

  // The detail text of a refused payload.
  [[nodiscard]] std::string describe() const;
  static ReadError reading_failure(std::string text) { return {Kind::reading, 0, std::move(text)}; }
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

// One head: the initial byte and its argument. A definite string carries its
// bytes (a view into the input).
struct Head {
  enum class Type : std::uint8_t {
    uint, negint, bytes, text, bytes_indefinite, text_indefinite,
    array, array_indefinite, map, map_indefinite, tag,
    boolean, null, undefined, floating, stop,
    simple,  // an unassigned simple value (arg: its number); no payload field takes one
  };
  Type type = Type::null;
  std::uint64_t arg = 0;  // value, -1 - value, length, count, tag number, or 0/1 for a boolean
  BytesView data;
  std::size_t offset = 0;
};

namespace cbor {
// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool valid_utf8(BytesView s);
}  // namespace cbor

// "text string", "map", ... for type errors.
std::string_view describe(Head::Type t);

// A whole item held in memory: a flat list of nodes, children linked by index,
// strings in one pool that is zeroed when the tree goes (it may hold file keys).
struct Node {
  enum class Kind : std::uint8_t { uint, negint, bytes, text, array, map, boolean, null, undefined, floating };
  static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

  Kind kind = Kind::null;
  std::uint64_t value = 0;      // uint, negint (-1 - value), boolean; element count of an array, entry count of a map
  std::uint32_t text_at = 0;    // bytes and text: where in the pool
  std::uint32_t text_size = 0;
  std::uint32_t first = none;   // first child: array elements, or map keys and values alternating
  std::uint32_t next = none;    // next sibling
};

class Tree {
 public:
  Tree() = default;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  Tree(Tree&&) noexcept = default;
  Tree& operator=(Tree&&) noexcept = default;
  ~Tree();

  [[nodiscard]] const Node& node(std::uint32_t i) const { return nodes_[i]; }
  [[nodiscard]] std::uint32_t root() const { return 0; }
  [[nodiscard]] BytesView bytes(const Node& n) const { return {pool_.data() + n.text_at, n.text_size}; }
  [[nodiscard]] std::string_view text(const Node& n) const {
    return {reinterpret_cast<const char*>(pool_.data()) + n.text_at, n.text_size};
  }

 private:
  friend class Decoder;
  std::vector<Node> nodes_;
  Bytes pool_;
};

std::string_view describe(Node::Kind k);

class Decoder {
 public:
  static constexpr std::size_t kScratchSize = 4096;
  static constexpr std::size_t kDepthBudget = 256;

  explicit Decoder(BytesView input) : in_(input) {}

  [[nodiscard]] std::size_t offset() const { return at_; }
  [[nodiscard]] bool at_end() const { return at_ == in_.size(); }

  // The next head; text strings are checked for UTF-8 here.
  ReadResult<Head> head();
  // The next head after any tags in front of it.
  ReadResult<Head> head_after_tags();

  // A string whole, definite or in chunks, as long as it fits the scratch buffer;
  // nothing when it does not. The view lives until the next call.
  ReadResult<std::optional<BytesView>> scratch_string(const Head& first);

  // Skips the item that begins with `first`, tags and all.
  ReadResult<void> skip(const Head& first);
  // Reads the item that begins with `first` into a tree; a tag anywhere in it
  // fails the reading.
  ReadResult<Tree> tree(const Head& first);

  // Containers opened by the caller count against the nesting budget.
  void enter() { ++depth_; }
  void leave() { --depth_; }

 private:
  ReadResult<void> check_depth(std::size_t open) const;
  ReadResult<void> check_count(const Head& h) const;
  // Appends the chunks of an indefinite string of the type `chunk` to `out`.
  template <class Sink>
  ReadResult<void> chunks(Head::Type chunk, Sink&& out);

  BytesView in_;
  std::size_t at_ = 0;
  std::size_t depth_ = 0;
  std::array<std::uint8_t, kScratchSize> scratch_{};
};

}  // namespace murmelo::e2e::payload
