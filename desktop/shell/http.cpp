/*
 * Looks up headers, builds responses with an in-memory body, and carries the answer of a scheme
 * request back to its sink. SchemeResponder keeps the sink beside an atomic flag in Shared;
 * whoever sets the flag first, respond() or the destructor of Shared, is the one that calls the
 * sink.
 */
#include "shell/http.h"

#include <atomic>

#include "text/ascii.h"

namespace vy::shell {
namespace {

using murmelo::text::ascii_iequals;

}  // namespace

// The first match wins when a name repeats; the view points into headers and lasts no longer than
// they do.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& h : headers)
    if (ascii_iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

HttpResponse HttpResponse::bare(int status) {
  HttpResponse r;
  r.status = status;
  r.body = std::make_shared<const std::vector<std::byte>>();
  return r;
}

HttpResponse HttpResponse::bytes(int status, std::string content_type,
                                 std::vector<std::byte> data) {
  HttpResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", std::move(content_type)});
  r.body = std::make_shared<const std::vector<std::byte>>(std::move(data));
  return r;
}

HttpResponse HttpResponse::text(int status, std::string content_type, std::string_view data) {
  std::vector<std::byte> bytes(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) bytes[i] = static_cast<std::byte>(data[i]);
  return HttpResponse::bytes(status, std::move(content_type), std::move(bytes));
}

// A stream of unknown length gives 0, the same as an empty body.
std::uint64_t HttpResponse::body_size() const {
  if (auto* b = std::get_if<Bytes>(&body)) return *b ? (*b)->size() : 0;
  return stream_length.value_or(0);
}

struct SchemeResponder::Shared {
  Sink sink;
  std::atomic<bool> answered{false};
  ~Shared() {
    // Released unanswered: the web view must not wait forever.
    if (!answered.exchange(true) && sink) sink(HttpResponse::bare(500));
  }
};

SchemeResponder::SchemeResponder(Sink sink) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
}

SchemeResponder::~SchemeResponder() = default;

bool SchemeResponder::respond(HttpResponse response) {
  if (!shared_) return false;
  // exchange() lets one of several racing threads through; the others get false and their response
  // is dropped.
  if (shared_->answered.exchange(true)) return false;
  auto sink = std::move(shared_->sink);
  if (sink) sink(std::move(response));
  return true;
}

}  // namespace vy::shell
