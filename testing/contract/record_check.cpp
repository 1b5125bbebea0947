/*
 * Checks a JSON text against the types declared in the contract and returns the mismatches as
 * lines of path and reason; an empty list means that it fits. contract_problems parses the text
 * and hands the value to a Checker, which walks value and declaration together: type resolves a
 * type name, record picks the fields to expect, and fields calls type again for each value
 * present. The problems gather in one list along the way. The two functions at the end only read
 * names out of the declarations.
 */
#include "contract/record_check.h"

#include <boost/json.hpp>
#include <span>

#include "events/contract_records.gen.h"
#include "json/uuid.h"

namespace vy::testing {
namespace {

namespace bj = boost::json;
namespace contract = murmelo::core::contract;

// Made anew for each check, since problems only grows. A failure does not stop the walk: the
// siblings of a wrong value are still checked.
struct Checker {
  std::vector<std::string> problems;

  void fail(const std::string& at, const std::string& why) { problems.push_back(at + ": " + why); }

  // Suffixes are peeled from the right, so the last one is the outermost: "uuid[]?" is null or a
  // list of ids, and "uuid?[]" is a list whose items may be null.
  void type(const bj::value& v, std::string_view t, const std::string& at) {
    if (t.ends_with("?")) {
      if (!v.is_null()) type(v, t.substr(0, t.size() - 1), at);
      return;
    }
    if (t.ends_with("[]")) {
      if (!v.is_array()) return fail(at, "not a list");
      std::size_t i = 0;
      for (const auto& e : v.as_array()) type(e, t.substr(0, t.size() - 2), at + "[" + std::to_string(i++) + "]");
      return;
    }
    if (t.ends_with("{}")) {
      if (!v.is_object()) return fail(at, "not an object");
      for (const auto& kv : v.as_object()) {
        if (!murmelo::json::Uuid::parse(std::string(kv.key()))) fail(at, "key " + std::string(kv.key()) + " is not an id");
        type(kv.value(), t.substr(0, t.size() - 2), at + "." + std::string(kv.key()));
      }
      return;
    }
    if (t == "uuid") {
      if (!v.is_string() || !murmelo::json::Uuid::parse(std::string(v.as_string()))) fail(at, "not a uuid");
    } else if (t == "string" || t == "secret") {
      if (!v.is_string()) fail(at, "not a string");
    } else if (t == "bool") {
      if (!v.is_bool()) fail(at, "not a bool");
    } else if (t == "int" || t == "int64") {
      // Boost.JSON keeps integers above the int64 range as uint64, so both kinds count. A number
      // written as 1.0 is a double and fails.
      if (!v.is_int64() && !v.is_uint64()) fail(at, "not an integer");
    } else if (t == "uint32" || t == "uint64") {
      // Boost.JSON parses a small number such as 5 as int64, so the uint64 kind alone would refuse
      // most valid values.
      if (!v.is_uint64() && !(v.is_int64() && v.as_int64() >= 0)) fail(at, "not an unsigned integer");
    } else if (t == "number") {
      if (!v.is_number()) fail(at, "not a number");
    } else if (t == "json") {
      // any value
    } else if (const auto* e = contract::find_enum(t)) {
      if (!v.is_string()) return fail(at, "not an enumeration text");
      for (auto text : e->values)
        if (text == v.as_string()) return;
      fail(at, "\"" + std::string(v.as_string()) + "\" is not a " + std::string(t));
    } else if (const auto* r = contract::find_record(t)) {
      record(v, *r, at);
    } else {
      // A misspelt type name becomes a problem instead of passing unchecked.
      fail(at, "the contract has no type " + std::string(t));
    }
  }

  // `skip` keys lead the object (a tag) and are not fields.
  void fields(const bj::object& o, std::span<const contract::FieldDecl> declared, std::size_t skip, bool open,
              const std::string& at) {
    // Views into the keys of o, valid while o is unchanged.
    std::vector<std::string_view> written;
    for (const auto& kv : o) written.push_back(kv.key());
    std::size_t next = skip;
    auto stray = [&](std::string_view key) {
      if (!open) fail(at, "key " + std::string(key) + " is out of order or not declared");
    };
    // Walks the declaration while next follows the written keys. With a, b declared and a, x, b
    // written, x is passed over as stray before b matches. With b, a written, b is stray while a
    // is sought, giving one problem.
    for (const auto& f : declared) {
      const auto* v = o.if_contains(f.name);
      if (!v) {
        // Optional means that the key may be missing; a key present with null still needs a type
        // ending in "?".
        if (!f.optional) fail(at, "no key " + std::string(f.name));
        continue;
      }
      type(*v, f.type, at + "." + std::string(f.name));
      while (next < written.size() && written[next] != f.name) stray(written[next++]);
      ++next;
    }
    while (next < written.size()) stray(written[next++]);
  }

  void record(const bj::value& v, const contract::RecordDecl& r, const std::string& at) {
    if (!v.is_object()) return fail(at, "not an object");
    const auto& o = v.as_object();
    if (r.tag.empty()) return fields(o, r.fields, 0, r.open, at);
    // The test for an empty object must come first, because begin() may not be dereferenced
    // without a member.
    if (o.empty() || o.begin()->key() != r.tag || !o.begin()->value().is_string())
      return fail(at, "the tag " + std::string(r.tag) + " does not lead");
    const auto tag = o.begin()->value().as_string();
    // Skips the tag, and passes open as false, so extra keys in a variant are always reported.
    for (const auto& variant : r.variants)
      if (variant.value == tag) return fields(o, variant.fields, 1, false, at);
    fail(at, "no variant " + std::string(tag));
  }
};

}  // namespace

// The type may carry suffixes, and it is also the root of each path. Invalid JSON gives a single
// line and no walk.
std::vector<std::string> contract_problems(std::string_view text, std::string_view type) {
  boost::system::error_code ec;
  bj::value v = bj::parse(text, ec);
  if (ec) return {std::string(type) + ": not JSON: " + ec.message()};
  Checker c;
  c.type(v, type, std::string(type));
  return c.problems;
}

// Names come in declared order. An unknown record gives an empty list, the same as one without
// fields.
std::vector<std::string> contract_keys(std::string_view record) {
  std::vector<std::string> out;
  if (const auto* r = contract::find_record(record))
    for (const auto& f : r->fields) out.emplace_back(f.name);
  return out;
}

// An unknown enumeration likewise gives an empty list, not an error.
std::vector<std::string> contract_texts(std::string_view enumeration) {
  std::vector<std::string> out;
  if (const auto* e = contract::find_enum(enumeration))
    for (auto v : e->values) out.emplace_back(v);
  return out;
}

}  // namespace vy::testing
