/*
 * Builds the context with its two HTTP clients, and the requests sent through the first of them.
 * Both clients start from the same options and differ in their time limits. Requests are assembled
 * in steps: method, joined address and token first, then a body or query where one is needed.
 */
#include "api/api_context.h"

#include <boost/json/serialize.hpp>
#include <openssl/crypto.h>

namespace murmelo::core {

std::string_view method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::get: return "GET";
    case HttpMethod::post: return "POST";
    case HttpMethod::put: return "PUT";
    case HttpMethod::patch: return "PATCH";
    case HttpMethod::del: return "DELETE";
  }
  // Reached only by a value outside the enumeration.
  return "GET";
}

ApiContext make_api_context(Executor executor, Url base, const ApiClientSettings& settings) {
  HttpClientOptions api;
  api.user_agent = settings.user_agent;
  api.connect_timeout = settings.connect_timeout;
  api.total_timeout = settings.request_timeout;
  api.max_body_bytes = settings.max_body_bytes;
  // Copied before the limits are changed, so the user agent, connect limit and body size limit
  // hold for transfers too.
  HttpClientOptions transfer = api;
  // A long transfer may run past the request limit as long as data keeps arriving within the read
  // limit.
  transfer.total_timeout.reset();
  transfer.read_timeout = settings.read_timeout;
  ApiContext context;
  // Copied here because the base is moved away further down.
  context.transfer.base = base;
  context.transfer.http = HttpClient::create(executor, transfer);
  context.http = HttpClient::create(executor, api);
  context.base = std::move(base);
  return context;
}

// The addresses are copied, while the clients are shared through their pointers.
ApiContext clone_api_context(const ApiContext& context) { return context; }

HttpRequest build_api_request(const ApiContext& context, HttpMethod method, std::string_view path,
                              std::optional<std::string_view> token) {
  HttpRequest request(context.http, std::string(method_name(method)), std::string(api_url(context.base, path).buffer()));
  if (token) {
    std::string value;
    value.reserve(7 + token->size());  // one buffer, so no stray copy of the token is freed
    value.append("Bearer ").append(*token);
    request.header("Authorization", std::move(value), true);
  }
  return request;
}

void set_json_body(HttpRequest& request, const boost::json::value& value) {
  request.body(boost::json::serialize(value), "application/json");
}

void add_query(HttpRequest& request, const QueryPairs& pairs) {
  for (const auto& [key, value] : pairs) request.query(key, value);
}

}  // namespace murmelo::core
