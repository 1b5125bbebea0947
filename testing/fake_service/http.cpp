/*
 * Looks up values in a parsed request, builds the common forms of answer, and splits a request
 * target into the fields that handlers read.
 */
#include "fake_service/http.h"

#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

namespace vy::testing::fake {

// The first of repeated keys wins; the pointer goes into `query` and lasts only until that
// changes.
const std::string* Request::query_value(std::string_view key) const {
  for (const auto& [k, v] : query) {
    if (k == key) return &v;
  }
  return nullptr;
}

Response Response::json(unsigned status, const boost::json::value& value) {
  Response r;
  r.status = status;
  r.body = boost::json::serialize(value);
  return r;
}

Response Response::no_content() {
  Response r;
  r.status = 204;
  r.content_type.clear();
  return r;
}

Response Response::problem(unsigned status, std::string_view code, std::string_view request_id) {
  boost::json::object o;
  o["status"] = status;
  o["code"] = code;
  o["request_id"] = request_id;
  return json(status, o);
}

// Compares exactly, so a name with capitals finds nothing.
const std::string* Request::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return &value;
  return nullptr;
}

bool parse_target(std::string_view target, Request& out) {
  auto parsed = boost::urls::parse_origin_form(target);
  if (!parsed) return false;
  // Cleared only after a successful parse: a refused target leaves `out` untouched.
  out.segments.clear();
  out.query.clear();
  out.raw_query = parsed->has_query() ? std::string(parsed->encoded_query()) : std::string();
  for (auto seg : parsed->segments()) out.segments.push_back(seg);
  out.path.clear();
  // "/v1/a%2Fb" gives segments "v1" and "a/b" but path "v1/a/b": only the segments tell an encoded
  // slash from a separator.
  for (std::size_t i = 0; i < out.segments.size(); ++i) {
    if (i) out.path.push_back('/');
    out.path += out.segments[i];
  }
  // "?a" and "?a=" both store an empty value, so `query_value` returns null only for an absent
  // key.
  for (auto param : parsed->params()) {
    out.query.emplace_back(param.key, param.has_value ? std::string(param.value) : std::string());
  }
  return true;
}

}  // namespace vy::testing::fake
