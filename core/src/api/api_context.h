#pragma once
// The API context: the base address and the two HTTP clients, and the building of an
// API request from a method, a path text and the bearer token.
//
// Threading: an ApiContext never changes after it is built; every API operation takes
// its own copy (clone_api_context) and uses it from its task.

#include <boost/json/value.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/address.h"
#include "api/http_client.h"
#include "runtime/runtime.h"

namespace murmelo::core {

enum class HttpMethod { get, post, put, patch, del };
std::string_view method_name(HttpMethod method);

// The file transfer layer's context: same base, its own client with a read time limit
// in place of a whole-request one.
struct TransferContext {
  Url base;
  std::shared_ptr<HttpClient> http;
};

struct ApiContext {
  Url base;
  std::shared_ptr<HttpClient> http;
  TransferContext transfer;
};

struct ApiClientSettings {
  std::string user_agent;  // "Vy-Desktop/" followed by the version
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds request_timeout{30'000};  // API client: connecting to the last body byte
  std::chrono::milliseconds read_timeout{60'000};     // transfer client: the longest wait for data
  std::size_t max_body_bytes = 32u * 1024 * 1024;
};

// Builds the context with both clients on the runtime's executor.
ApiContext make_api_context(Executor executor, Url base, const ApiClientSettings& settings);

ApiContext clone_api_context(const ApiContext& context);

// A request on the context's API client: the base joined with `path`, and the header
// "Authorization: Bearer <token>" (kept out of diagnostics, zeroed on release) when a
// token is given. A token that cannot be a header value marks the request failed.
HttpRequest build_api_request(const ApiContext& context, HttpMethod method, std::string_view path,
                              std::optional<std::string_view> token);

// Writes the value as compact JSON and sets Content-Type "application/json" unless set.
void set_json_body(HttpRequest& request, const boost::json::value& value);
// Appends the pairs to the URL's query in order, form-encoded.
void add_query(HttpRequest& request, const QueryPairs& pairs);

}  // namespace murmelo::core
