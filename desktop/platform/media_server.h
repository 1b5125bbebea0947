#pragma once
// The loopback media address: the web view's media player loads only web addresses,
// files and blobs, never the program's own scheme, so videos, voice notes and WebM
// stickers play from a small HTTP listener of the program instead. It is bound to
// 127.0.0.1 on a port the system picks, answers GET and HEAD only, and only under a
// random per-run secret in the path (compared in constant time). What a path serves is
// the resolver's business; the body is read piece by piece as it is written, so no
// answer holds more than one piece in memory.
//
// Any local process can connect, so a connection has a deadline for each request's
// header, the connections are capped (at the cap the longest-waiting idle one makes room,
// else the new one is refused), and an accept that fails (no descriptor left) is tried
// again after a pause that grows, not at once.
//
// Threading: start, stop and address may be called from any thread; connections run
// as tasks on the given executor, the resolver's reads where the resolver puts them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/runtime.h"

namespace vy::desktop::platform {

// What a path answers: a bare status, or headers and a body of `length` bytes read
// through `read` (offset within the body, at most `max` bytes; none or short: the
// connection is dropped, as the status line has already gone).
struct MediaAnswer {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::uint64_t length = 0;
  std::function<murmelo::core::Task<std::optional<std::vector<std::uint8_t>>>(std::uint64_t offset,
                                                                               std::uint64_t max)>
      read;
  static MediaAnswer bare(int status) {
    MediaAnswer a;
    a.status = status;
    return a;
  }
};

// `path` is what follows the secret ("v/<id>", percent-encoded as sent); `range` the
// Range header when there is one.
using MediaResolver =
    std::function<murmelo::core::Task<MediaAnswer>(std::string path, std::optional<std::string> range)>;

// The size of one body read.
inline constexpr std::uint64_t kMediaPiece = 256 * 1024;

struct MediaLimits {
  // From the moment a connection waits for a request until its header is in.
  std::chrono::milliseconds header_deadline{10'000};
  std::size_t max_connections = 64;
};

class MediaServer {
 public:
  MediaServer() = default;
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // Listens (once; a running server keeps its address) and returns the base address
  // "http://127.0.0.1:<port>/<secret>", or none when no socket could be had. `owner`
  // names what the server was started for (an account); another owner stops the old
  // server and starts a new one with a new port and secret.
  std::optional<std::string> start(const murmelo::core::Executor& executor, std::string owner, MediaResolver resolver);
  // Closes the listener and every open connection; the address then answers nothing.
  void stop();
  std::optional<std::string> address() const;
  // For the servers started after it.
  void set_limits(MediaLimits limits);

  struct Listener;
  struct Connection;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Listener> listener_;
  MediaLimits limits_;
};

// Raises this process's soft limit of open descriptors to its hard limit (sockets, the
// databases and the web view's pipes share it); the soft limit it leaves.
std::uint64_t raise_descriptor_limit();

// The part of a request target after "/<secret>/", or none when the secret does not
// match (constant time in the secret's length).
std::optional<std::string_view> path_under_secret(std::string_view target, std::string_view secret);

}  // namespace vy::desktop::platform
