#pragma once

// What the two readers (over text and over an already parsed value) share: the
// rule sets, the limits, the kinds of values and the path kept for error texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "json/error.h"

namespace murmelo::json {

// The two reading rule sets; the caller picks the one of its path.
enum class Rules : std::uint8_t {
  // Service answers: a record is an object, an enumeration a string.
  service,
  // Stored and realtime records: a record may also be an array of its values in
  // field order, a unit enumeration also a one-member object {"name":null}.
  stored,
};

struct Limits {
  std::size_t max_depth = 127;              // arrays and objects, the outermost counted
  std::size_t max_bytes = 64 * 1024 * 1024;  // whole input text
  // Text made into a value tree (parse, or a field of any value): a tree costs up to 25
  // times its text, so large input is read straight into records instead.
  std::size_t max_tree_bytes = 1024 * 1024;
};

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

std::string_view to_string(Kind kind);

struct Number {
  bool integer = false;  // written without fraction or exponent
  bool negative = false;
  bool fits = false;     // integer whose magnitude fits in 64 bits
  std::uint64_t magnitude = 0;
  double value = 0;
};

// The path from the root to the value being read, one level per open container.
class Path {
 public:
  struct Level {
    bool array = false;
    bool first = true;      // no member or element read yet (text reader)
    std::size_t index = 0;  // element index, arrays
    std::string_view key;   // current key, objects: into the input, or into owned
    std::string owned;      // a key that had escapes
  };

  void push(bool array) {
    Level& l = at_or_new(depth_++);
    l.array = array;
    l.first = true;
    l.index = 0;
    l.key = {};
  }
  void pop() { --depth_; }
  [[nodiscard]] std::size_t depth() const { return depth_; }
  Level& top() { return at(depth_ - 1); }
  [[nodiscard]] bool empty() const { return depth_ == 0; }

  [[nodiscard]] std::string text() const;

 private:
  // Most input is a few levels deep: those levels live here, and a reader of such
  // input allocates nothing for its path.
  static constexpr std::size_t kNear = 8;
  Level& at(std::size_t i) { return i < kNear ? near_[i] : (*far_)[i - kNear]; }
  [[nodiscard]] const Level& at(std::size_t i) const { return i < kNear ? near_[i] : (*far_)[i - kNear]; }
  Level& at_or_new(std::size_t i) {
    if (i < kNear) return near_[i];
    if (!far_) far_ = std::make_unique<std::deque<Level>>();
    if (i - kNear == far_->size()) far_->emplace_back();
    return (*far_)[i - kNear];
  }

  std::array<Level, kNear> near_;
  std::unique_ptr<std::deque<Level>> far_;  // stable addresses: keys may point into `owned`
  std::size_t depth_ = 0;
};

}  // namespace murmelo::json
