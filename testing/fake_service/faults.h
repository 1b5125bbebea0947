#pragma once
// Faults a test asks for: answers replaced for the next N requests to a path,
// delays, dropped connections and malformed bodies.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy::testing {
class ReplyGate;
}

namespace vy::testing::fake {

struct HttpFault {
  // "GET", "POST", ...; empty matches every method.
  std::string method;
  // A path without the leading slash; a segment "*" matches any one segment, a
  // final "**" any rest ("v1/conversations/*/messages", "v1/**").
  std::string path;
  // How many matching requests it applies to; then it is gone.
  int times = 1;
  // Wait this long before answering (or before handling the request normally).
  std::chrono::milliseconds delay{0};
  // Answer with a problem record of this status and code (request_id filled in).
  std::optional<unsigned> status;
  std::string code;
  // Answer with this body as it stands (a malformed body, say), with `status` or 200.
  std::optional<std::string> raw_body;
  // Close the connection without answering.
  bool drop = false;
  // Handle the request as usual (or answer as above), then hold the answer until the
  // gate opens.
  std::shared_ptr<ReplyGate> gate;
};

bool path_matches(std::string_view pattern, std::string_view path);

// The fault rules, first match wins. Thread-safe.
class FaultTable {
 public:
  void add(HttpFault fault);
  void clear();
  // Takes one use of the first rule matching the request, if any.
  std::optional<HttpFault> take(std::string_view method, std::string_view path);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<HttpFault> rules_;
};

}  // namespace vy::testing::fake
