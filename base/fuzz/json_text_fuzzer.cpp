// Fuzz target over the JSON text reader: any text is read past or refused, under both
// rule sets, without a crash; a text that both it and Boost.JSON read is the same value
// to both (each refuses some texts the other reads: Boost numbers whose exponent it
// calls too large, the reader duplicate keys and numbers past a double's range), and
// the value written and read again is the same value.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cmath>
#include <cstddef>
#include <limits>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.h"
#include "json/text_reader.h"

namespace mj = murmelo::json;

namespace {

// The same value, a double allowed a few units in its last place apart: Boost 1.81 reads
// long numbers only approximately (12345678904163527890123456789 one unit off), the
// reader rounds them correctly.
bool same(const boost::json::value& a, const boost::json::value& b) {
  if (a.is_double() || b.is_double()) {
    if (!a.is_number() || !b.is_number()) return false;
    const double x = a.to_number<double>(), y = b.to_number<double>();
    return x == y || std::fabs(x - y) <= 4 * std::numeric_limits<double>::epsilon() * std::fabs(x);
  }
  if (a.is_array() && b.is_array()) {
    const auto &p = a.as_array(), &q = b.as_array();
    if (p.size() != q.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (!same(p[i], q[i])) return false;
    return true;
  }
  if (a.is_object() && b.is_object()) {
    const auto &p = a.as_object(), &q = b.as_object();
    if (p.size() != q.size()) return false;
    for (const auto& [k, v] : p) {
      const auto* w = q.if_contains(k);
      if (!w || !same(v, *w)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto rules : {mj::Rules::service, mj::Rules::stored}) {
    mj::TextReader reader(text, rules);
    if (reader.skip()) (void)reader.finish();
  }
  auto value = mj::parse(text);
  if (!value) return 0;
  boost::json::parse_options options;
  options.max_depth = 1024;
  boost::system::error_code ec;
  const auto theirs = boost::json::parse(text, ec, {}, options);
  // Boost 1.81 reads a zero with a large exponent (0e400) as NaN, 0 times infinity: a
  // value unequal to itself is its mistake, not a disagreement.
  const bool boost_misread = !ec && !(theirs == theirs);
  if (!ec && !boost_misread && !same(theirs, *value)) std::abort();
  auto again = mj::parse(boost::json::serialize(*value));
  if (!again || !(*again == *value)) std::abort();
  return 0;
}
