/*
 * Walks a parsed JSON value through pull calls, without copying it until a caller asks for an
 * owned string or value. A cursor points to the value due next: a successful read clears it, and
 * next_key or next_element sets it to the following child. Entering a container moves it from the
 * cursor to a stack of open containers, and the path grows and shrinks with that stack so that
 * errors can name their place.
 */
#include "json/value_reader.h"

#include <limits>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <fmt/format.h>

#include "result/try.h"

namespace murmelo::json {

namespace {

Kind kind_of(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return Kind::null;
    case boost::json::kind::bool_: return Kind::boolean;
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return Kind::number;
    case boost::json::kind::string: return Kind::string;
    case boost::json::kind::array: return Kind::array;
    case boost::json::kind::object: return Kind::object;
  }
  return Kind::null;
}

}  // namespace

ValueReader::ValueReader(const boost::json::value& root, Rules rules, const Limits& limits)
    : cur_(&root), rules_(rules), limits_(limits) {}

Error ValueReader::fail(ErrorKind kind, std::string reason) const {
  return Error{kind, path_.text(), std::move(reason)};
}

// Looks without consuming, so it can be called repeatedly before a read.
Result<Kind> ValueReader::peek() {
  if (cur_ == nullptr) return std::unexpected(fail(ErrorKind::syntax, "no value to read"));
  return kind_of(*cur_);
}

// On a type mismatch the cursor stays put, so the caller can still read the value as another type
// or skip it.
Result<const boost::json::value*> ValueReader::take(Kind want, std::string_view expected) {
  VY_TRY(auto k, peek());
  if (k != want)
    return std::unexpected(fail(ErrorKind::invalid_type,
                                fmt::format("invalid type: {}, expected {}", to_string(k), expected)));
  const boost::json::value* v = cur_;
  // Clearing the cursor makes a second read of the same value fail instead of returning it twice.
  cur_ = nullptr;
  return v;
}

Result<void> ValueReader::read_null() {
  VY_TRY_VOID(take(Kind::null, "null"));
  return {};
}

Result<bool> ValueReader::read_bool() {
  VY_TRY(auto v, take(Kind::boolean, "a boolean"));
  return v->get_bool();
}

Result<Number> ValueReader::read_number() {
  VY_TRY(auto v, take(Kind::number, "a number"));
  Number n;
  const boost::json::value& x = *v;
  if (x.is_int64()) {
    std::int64_t i = x.get_int64();
    n.integer = n.fits = true;
    n.negative = i < 0;
    // The negation is done unsigned because the lowest int64 has no positive counterpart: -5 gives
    // 5, and -9223372036854775808 gives 9223372036854775808 without overflow.
    n.magnitude = n.negative ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    n.value = static_cast<double>(i);
  } else if (x.is_uint64()) {
    n.integer = n.fits = true;
    n.magnitude = x.get_uint64();
    // Above 2^53 the double may be rounded; magnitude stays exact.
    n.value = static_cast<double>(n.magnitude);
  } else {
    // A double does not set integer or fits, even when it is whole, such as 3.0.
    n.value = x.get_double();
    n.negative = n.value < 0;
  }
  return n;
}

Result<std::string_view> ValueReader::read_string_view() {
  VY_TRY(auto v, take(Kind::string, "a string"));
  const boost::json::string& s = v->get_string();
  // The view points into the parsed value, so it is good only while that value lives unchanged;
  // read_string returns a copy.
  return std::string_view(s.data(), s.size());
}

Result<std::string> ValueReader::read_string() {
  VY_TRY(auto v, read_string_view());
  return std::string(v);
}

Result<void> ValueReader::enter(bool array) {
  // Checked before anything is pushed, so a refusal leaves the cursor, the path and the stack as
  // they were.
  if (path_.depth() + 1 > limits_.max_depth)
    return std::unexpected(fail(ErrorKind::too_deep,
                                fmt::format("nesting deeper than {} levels", limits_.max_depth)));
  open_.push_back(Open{cur_, 0});
  cur_ = nullptr;
  path_.push(array);
  return {};
}

Result<void> ValueReader::begin_object() {
  // Peeks rather than takes, because enter still needs the cursor to record the container.
  VY_TRY(auto k, peek());
  if (k != Kind::object)
    return std::unexpected(fail(
        ErrorKind::invalid_type, fmt::format("invalid type: {}, expected an object", to_string(k))));
  return enter(false);
}

// Call it only while the innermost open container is an object. A member value left unread is
// simply passed over, as the cursor is overwritten.
Result<std::optional<std::string_view>> ValueReader::next_key() {
  Open& o = open_.back();
  const boost::json::object& obj = o.container->get_object();
  if (o.next >= obj.size()) {
    // The end closes the object on both stacks, and the empty cursor marks the whole object as
    // read, so the enclosing container can go on.
    open_.pop_back();
    path_.pop();
    cur_ = nullptr;
    return std::nullopt;
  }
  const auto& entry = *(obj.begin() + static_cast<std::ptrdiff_t>(o.next++));
  cur_ = &entry.value();
  Path::Level& level = path_.top();
  level.first = false;
  level.key = std::string_view(entry.key().data(), entry.key().size());
  return std::optional<std::string_view>(level.key);
}

Result<void> ValueReader::begin_array() {
  VY_TRY(auto k, peek());
  if (k != Kind::array)
    return std::unexpected(fail(
        ErrorKind::invalid_type, fmt::format("invalid type: {}, expected an array", to_string(k))));
  return enter(true);
}

Result<bool> ValueReader::next_element() {
  Open& o = open_.back();
  const boost::json::array& arr = o.container->get_array();
  if (o.next >= arr.size()) {
    open_.pop_back();
    path_.pop();
    cur_ = nullptr;
    return false;
  }
  Path::Level& level = path_.top();
  // Recorded before next advances, so an error in the first element carries index 0.
  level.index = o.next;
  level.first = false;
  cur_ = &arr[o.next++];
  return true;
}

Result<void> ValueReader::skip() {
  if (cur_ == nullptr) return std::unexpected(fail(ErrorKind::syntax, "no value to read"));
  // Dropping the pointer passes over a whole subtree without walking it.
  cur_ = nullptr;
  return {};
}

Result<boost::json::value> ValueReader::read_any() {
  if (cur_ == nullptr) return std::unexpected(fail(ErrorKind::syntax, "no value to read"));
  // A deep copy, which may outlive the document.
  boost::json::value copy = *cur_;
  cur_ = nullptr;
  return copy;
}

}  // namespace murmelo::json
