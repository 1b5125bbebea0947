#pragma once
// The vy-file protocol: every picture, sound, video and file preview the web views show
// is loaded from vy-file://localhost/<kind>%2F<id>. A request is parsed, its item found
// (the core's caches, the file cache, the service), and answered with bare error
// statuses or a strict response: no sniffing, no caching, a sandboxing content policy,
// cross-origin reads only for what the UI must read from script, and Range requests as
// media elements expect (videos in windows of at most 4 MiB).
//
// Threading: parsing and building are pure; handle_file_request runs as a task on the
// core's runtime, its file reads on the blocking pool.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/managed_state.h"
#include "chat/files/inline_file.h"
#include "shell/app.h"
#include "shell/http.h"

namespace vy::desktop {

struct FileRequest {
  char kind = 0;
  murmelo::json::Uuid id;
  std::uint64_t index = 0;
  std::optional<std::string> range;
  std::optional<std::string> origin;
};

// The request, or the bare status that answers it (405, 404).
std::variant<FileRequest, int> parse_file_request(const shell::SchemeRequest& request);

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
};
struct RangeInvalid {};
using RangeResult = std::variant<std::monostate, ByteRange, RangeInvalid>;
RangeResult parse_range_header(const std::optional<std::string>& header, std::uint64_t total);

// What a kind's source hands to the response.
using FileSource = std::variant<murmelo::core::WholeItem, murmelo::core::VideoStream, murmelo::core::ClientError>;

// The status of an error for a kind.
int status_for_error(const murmelo::core::ClientError& error, char kind);

// The response to a whole item or an error (a video stream goes through read_video_window).
shell::HttpResponse build_file_response(const FileSource& source, char kind, const std::optional<std::string>& range,
                                        const std::optional<std::string>& origin);

// The response to a video stream: one window of at most 4 MiB read from its file.
shell::HttpResponse build_video_response(const murmelo::core::VideoStream& video,
                                         const std::optional<std::string>& range,
                                         const std::optional<std::string>& origin);

// `staging` serves kind 's' (none: staged files are not found).
// `pool` is the runtime's blocking pool: staged files are read there while signed out too.
murmelo::core::Task<shell::HttpResponse> handle_file_request(std::shared_ptr<Core> core, shell::SchemeRequest request,
                                                             boost::asio::thread_pool* pool,
                                                             std::shared_ptr<Staging> staging = nullptr);

// The scheme handler the shell registers: one task on the runtime per request, each
// answered once.
shell::SchemeHandler file_protocol_handler(std::shared_ptr<shell::App*> app,
                                           std::shared_ptr<std::unique_ptr<murmelo::core::Runtime>> runtime);

}  // namespace vy::desktop
