/*
 * Answers the web views' file requests. A request is parsed into a kind letter, an id and optional
 * Range and Origin values; the kind picks the source, and the source's result becomes a whole
 * item, a video window or a bare error status. Staged files of kind 's' are dealt with before the
 * session check, and the other kinds need a running core. The handler at the end ties this to the
 * shell by spawning a runtime task that passes the answer to the responder.
 */
#include "commands/files_fetch/file_protocol.h"

#include <charconv>
#include <fstream>

#include "commands/files_fetch/sticker_source.h"
#include "commands/files_fetch/local_source.h"
#include "chat/files/content_types.h"
#include "shell/app.h"
#include "url/percent.h"

namespace vy::desktop {

namespace mc = murmelo::core;
using murmelo::json::Uuid;

namespace {

// 4 << 20 is 4,194,304 bytes, the most that one video response reads into memory.
constexpr std::uint64_t kVideoWindow = 4ull << 20;
const std::string_view kAllowedOrigins[] = {shell::kPageOrigin, "http://vy-app.localhost", "https://vy-app.localhost"};

using mc::trim_ascii_space;
bool usable_header(std::string_view v) { return mc::visible_ascii(v); }

// A value with characters outside visible ASCII is treated as if the header were absent, so it
// can't reach a response header later.
std::optional<std::string> header(const shell::Headers& headers, std::string_view name) {
  auto v = shell::find_header(headers, name);
  if (!v || !usable_header(*v)) return std::nullopt;
  return std::string(*v);
}

// Digits with one optional leading '+', within 64 bits.
std::optional<std::uint64_t> unsigned_number(std::string_view t) {
  // "+12" gives 12, while "+", "-1" and "1 2" give nothing.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The digits are already checked, so what fails here is a number too large for 64 bits.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// Kinds are case-sensitive: 'j' and 'J' take different routes in handle_file_request. A new letter
// needs both an entry here and a case in that switch.
bool known_kind(char k) {
  return std::string_view("aJWkjwsptlgv").find(k) != std::string_view::npos;
}

// Shared by whole-item and video responses. Accept-Ranges tells media elements that they may seek
// with Range requests.
void add_safety_headers(shell::HttpResponse& r, std::string content_type) {
  r.headers.push_back({"Content-Type", std::move(content_type)});
  r.headers.push_back({"X-Content-Type-Options", "nosniff"});
  r.headers.push_back({"Cache-Control", "no-store"});
  r.headers.push_back({"Accept-Ranges", "bytes"});
  r.headers.push_back({"Content-Security-Policy", "sandbox; default-src 'none'"});
}

// Decides whether script on an allowed origin may read the item. Some types depend on the kind as
// well: JSON passes for 'j' and 'J' but not for 'a', and the listed image types pass for 's'
// alone.
bool echo_origin(std::string_view type, char kind) {
  if (type.starts_with("audio/")) return true;
  if (type == "video/mp4" || type == "video/webm" || type == "application/ogg") return true;
  if (type == "application/json" && (kind == 'j' || kind == 'J')) return true;
  if (type == "application/x-sticker-frames" && (kind == 'w' || kind == 'W')) return true;
  return kind == 's' && (type == "image/png" || type == "image/gif" || type == "image/jpeg" || type == "image/webp");
}

shell::HttpResponse unsatisfiable(std::uint64_t total) {
  shell::HttpResponse r = shell::HttpResponse::bare(416);
  r.headers.push_back({"Content-Range", "bytes */" + std::to_string(total)});
  return r;
}

shell::HttpResponse with_body(int status, std::vector<std::byte> body) {
  shell::HttpResponse r;
  r.status = status;
  r.body = std::make_shared<const std::vector<std::byte>>(std::move(body));
  return r;
}

}  // namespace

std::variant<FileRequest, int> parse_file_request(const shell::SchemeRequest& request) {
  if (request.method != "GET") return 405;
  // Decoding must come before the split, because the slash between kind and id may arrive as %2F.
  std::string path = murmelo::url::percent_decode(request.path.empty() ? "/" : request.path);
  std::string_view rest = path;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return 404;
  std::string_view kind = rest.substr(0, slash);
  std::string_view id_text = rest.substr(slash + 1);
  if (kind.size() != 1 || !known_kind(kind[0])) return 404;
  FileRequest out;
  out.kind = kind[0];
  // For this kind the id may carry an index after a dot: "<id>.3" sets index 3, and no dot leaves
  // it at 0. A dot without a valid number after it is a 404.
  if (out.kind == 'p') {
    if (auto dot = id_text.find('.'); dot != std::string_view::npos) {
      auto index = unsigned_number(id_text.substr(dot + 1));
      if (!index) return 404;
      out.index = *index;
      id_text = id_text.substr(0, dot);
    }
  }
  auto id = Uuid::parse(id_text);
  if (!id) return 404;
  out.id = *id;
  out.range = header(request.headers, "Range");
  // An origin that is not on the list leaves out.origin unset, and the response then carries no
  // cross-origin header.
  if (auto origin = header(request.headers, "Origin")) {
    for (auto allowed : kAllowedOrigins)
      if (*origin == allowed) out.origin = *origin;
  }
  return out;
}

// With a total of 1000, "bytes=0-499" gives 0 to 499, "bytes=900-" gives 900 to 999 and
// "bytes=-200" gives 800 to 999. A missing header gives monostate, which stands for the whole item
// and is distinct from RangeInvalid.
RangeResult parse_range_header(const std::optional<std::string>& header, std::uint64_t total) {
  if (!header) return std::monostate{};
  std::string_view t = trim_ascii_space(*header);
  if (!t.starts_with("bytes=")) return RangeInvalid{};
  t.remove_prefix(6);
  // An empty item must be turned away before total - 1 is computed below, since that would wrap
  // around. Lists of several ranges are refused too.
  if (t.find(',') != std::string_view::npos || total == 0) return RangeInvalid{};
  const auto dash = t.find('-');
  if (dash == std::string_view::npos) return RangeInvalid{};
  const std::string_view first = trim_ascii_space(t.substr(0, dash)), last = trim_ascii_space(t.substr(dash + 1));
  std::uint64_t start = 0, end = total - 1;
  if (!first.empty()) {
    auto s = unsigned_number(first);
    if (!s) return RangeInvalid{};
    start = *s;
    if (!last.empty()) {
      auto e = unsigned_number(last);
      if (!e) return RangeInvalid{};
      // An end past the last byte is clamped, not refused: "bytes=900-5000" of 1000 bytes becomes
      // 900 to 999.
      end = std::min(*e, total - 1);
    }
  } else {
    if (last.empty()) return RangeInvalid{};
    auto n = unsigned_number(last);
    if (!n || *n == 0) return RangeInvalid{};
    // A suffix longer than the item means all of it; the test also keeps the subtraction from
    // wrapping below zero.
    start = *n > total ? 0 : total - *n;
  }
  // Catches a start beyond the end of the item, such as 1000 of 1000 bytes, and reversed ranges
  // such as 500-100.
  if (start >= total || end < start) return RangeInvalid{};
  return ByteRange{start, end};
}

// Video gets its own status for some codes: a blocked file is 404 instead of 403, and an uncached
// one 409 instead of 404. Codes not listed here end as 404.
int status_for_error(const mc::ClientError& error, char kind) {
  const std::string code = mc::client_error_code(error);
  const bool video = kind == 'v';
  if (code == murmelo::core::codes::file_blocked) return video ? 404 : 403;
  if (code == murmelo::core::codes::file_not_ready) return 409;
  if (code == murmelo::core::codes::file_not_cached) return video ? 409 : 404;
  if (code == murmelo::core::codes::file_not_inline) return 415;
  if (code == murmelo::core::codes::sticker_no_alpha) return video ? 404 : 415;
  return 404;
}

shell::HttpResponse build_file_response(const FileSource& source, char kind, const std::optional<std::string>& range,
                                        const std::optional<std::string>& origin) {
  // The error and video alternatives must be handled first, since the std::get<WholeItem> below
  // would throw on them.
  if (const auto* error = std::get_if<mc::ClientError>(&source)) return shell::HttpResponse::bare(status_for_error(*error, kind));
  if (const auto* video = std::get_if<mc::VideoStream>(&source)) return build_video_response(*video, range, origin);
  const auto& item = std::get<mc::WholeItem>(source);
  if (!usable_header(item.content_type)) return shell::HttpResponse::bare(500);
  // Null content counts as an empty body. The const reference keeps the resulting temporary alive
  // until the function returns.
  const auto& bytes = item.content ? *item.content : std::vector<std::byte>{};
  const std::uint64_t total = bytes.size();
  const RangeResult r = parse_range_header(range, total);
  if (std::holds_alternative<RangeInvalid>(r)) return unsatisfiable(total);
  shell::HttpResponse out;
  // Vary goes with the echoed origin, because the header's value depends on who asked.
  if (origin && echo_origin(item.content_type, kind)) {
    out.headers.push_back({"Access-Control-Allow-Origin", *origin});
    out.headers.push_back({"Vary", "Origin"});
  }
  add_safety_headers(out, item.content_type);
  if (const auto* br = std::get_if<ByteRange>(&r)) {
    out.status = 206;
    out.headers.push_back({"Content-Range", "bytes " + std::to_string(br->start) + "-" + std::to_string(br->end) +
                                                "/" + std::to_string(total)});
    out.headers.push_back({"Content-Length", std::to_string(br->end - br->start + 1)});
    // The range's end is inclusive while the iterator pair's end is not, hence the + 1 here and in
    // Content-Length: 0 to 499 is 500 bytes.
    out.body = std::make_shared<const std::vector<std::byte>>(bytes.begin() + static_cast<std::ptrdiff_t>(br->start),
                                                              bytes.begin() + static_cast<std::ptrdiff_t>(br->end) + 1);
    return out;
  }
  out.status = 200;
  out.headers.push_back({"Content-Length", std::to_string(total)});
  // A full reply shares the item's buffer; a partial one copies its slice.
  out.body = item.content ? item.content : std::make_shared<const std::vector<std::byte>>();
  return out;
}

shell::HttpResponse build_video_response(const mc::VideoStream& video, const std::optional<std::string>& range,
                                         const std::optional<std::string>& origin) {
  // A missing Range is read as "bytes=0-", so a successful video reply is always a 206 with one
  // window, never the whole file at once.
  const RangeResult r = parse_range_header(range.value_or("bytes=0-"), video.total);
  const auto* br = std::get_if<ByteRange>(&r);
  if (!br) return unsatisfiable(video.total);
  // For a 10 MiB video, "bytes=0-" would end at 10485759 but is cut to 4194303, a length of
  // 4194304. Content-Range then shows the full total, so the player can request the rest from
  // 4194304 on.
  const std::uint64_t length = std::min(br->end, br->start + kVideoWindow - 1) - br->start + 1;
  // A sealed copy has only the chunks of this window decrypted.
  auto plain = mc::read_stream_window(video, br->start, length);
  // A short read is refused, because Content-Length and Content-Range promise exactly this many
  // bytes.
  if (!plain || plain->size() != length) return shell::HttpResponse::bare(404);
  const auto* begin = reinterpret_cast<const std::byte*>(plain->data());
  std::vector<std::byte> window(begin, begin + plain->size());
  // The bytes were copied into the response window, so the decrypted buffer is wiped instead of
  // being left in freed memory.
  murmelo::core::file_crypto::wipe(*plain);
  shell::HttpResponse out = with_body(206, std::move(window));
  if (origin) {
    out.headers.push_back({"Access-Control-Allow-Origin", *origin});
    out.headers.push_back({"Vary", "Origin"});
  }
  add_safety_headers(out, video.content_type);
  out.headers.push_back({"Content-Range", "bytes " + std::to_string(br->start) + "-" +
                                              std::to_string(br->start + length - 1) + "/" +
                                              std::to_string(video.total)});
  out.headers.push_back({"Content-Length", std::to_string(length)});
  return out;
}

namespace {

// A video stream's window, read off the runtime's workers.
mc::Task<shell::HttpResponse> video_answer(boost::asio::thread_pool* pool, mc::VideoStream video,
                                           std::optional<std::string> range, std::optional<std::string> origin) {
  // The closure holds its own copies of the range and origin and owns the video, as it runs on a
  // pool thread.
  co_return co_await mc::run_blocking(pool, [v = std::move(video), range, origin] {
    return build_video_response(v, range, origin);
  });
}

}  // namespace

mc::Task<shell::HttpResponse> handle_file_request(std::shared_ptr<Core> core, shell::SchemeRequest request,
                                                  boost::asio::thread_pool* pool, std::shared_ptr<Staging> staging) {
  auto parsed = parse_file_request(request);
  if (const int* status = std::get_if<int>(&parsed)) co_return shell::HttpResponse::bare(*status);
  const FileRequest req = std::get<FileRequest>(parsed);
  // This branch has to stay ahead of the 503 checks below, or staged previews would fail while
  // signed out.
  if (req.kind == 's') {
    // Staged files need no session: they are served while signed out too.
    auto staged = co_await staged_file_source(core, staging, pool, req);
    if (auto* video = std::get_if<mc::VideoStream>(&staged)) {
      co_return co_await video_answer(pool, std::move(*video), req.range, req.origin);
    }
    co_return build_file_response(staged, req.kind, req.range, req.origin);
  }
  if (!core) co_return shell::HttpResponse::bare(503);
  if (!core->running()) co_return shell::HttpResponse::bare(503);
  const mc::FileParts files = core->running()->chat_core->file_parts();
  // Starts as "not found", so a case that left the source untouched would still produce an error
  // status.
  FileSource source{mc::ClientError::server(murmelo::core::codes::file_not_found, std::nullopt, 400)};
  // Folds a core result, value or error, into the FileSource variant that build_file_response
  // takes.
  auto from = [](auto result) -> FileSource {
    if (!result) return FileSource{std::move(result.error())};
    return FileSource{std::move(*result)};
  };
  switch (req.kind) {
    case 'p':
      source = co_await staged_file_source(core, staging, files.chat.session.blocking, req);
      break;
    case 'k':
    case 'j':
    case 'w':
      source = co_await sticker_source(core, req);
      break;
    case 'a':
      source = from(co_await mc::fetch_inline_file(files, req.id));
      break;
    // These fetch the file as kind 'a' does and then convert it, unlike 'j' and 'w', which go
    // through sticker_source.
    case 'J':
    case 'W': {
      auto item = co_await mc::fetch_inline_file(files, req.id);
      source = item ? convert_sticker_item(req.kind, std::move(*item)) : FileSource{std::move(item.error())};
      break;
    }
    case 't':
    case 'l':
    case 'g':
      source = from(co_await mc::fetch_media_image(files, req.kind, req.id));
      break;
    // Video returns from inside the switch so that its window is read on the blocking pool and not
    // in this task.
    case 'v': {
      auto video = co_await mc::video_stream_source(files, req.id);
      if (!video) co_return shell::HttpResponse::bare(status_for_error(video.error(), 'v'));
      co_return co_await video_answer(files.chat.session.blocking, std::move(*video), req.range, req.origin);
    }
    // Every kind the parser accepts has a route above; this catches a letter added to known_kind
    // without one.
    default:
      co_return shell::HttpResponse::bare(404);
  }
  co_return build_file_response(source, req.kind, req.range, req.origin);
}

// The handler keeps pointers to the app and runtime slots and looks into them on each request, so
// it can be registered before either is filled.
shell::SchemeHandler file_protocol_handler(std::shared_ptr<shell::App*> app,
                                           std::shared_ptr<std::unique_ptr<mc::Runtime>> runtime) {
  return [app, runtime](shell::SchemeRequest request, shell::SchemeResponder responder) {
    std::shared_ptr<Core> core = *app ? (*app)->state().try_get<Core>() : nullptr;
    std::shared_ptr<Staging> staging = *app ? (*app)->state().try_get<Staging>() : nullptr;
    // Without a runtime no task can be spawned, so the responder is answered directly, before it
    // is moved from below.
    if (!*runtime) {
      responder.respond(shell::HttpResponse::bare(503));
      return;
    }
    auto shared = std::make_shared<shell::SchemeResponder>(std::move(responder));
    (*runtime)->spawn(
        [](std::shared_ptr<Core> held, shell::SchemeRequest asked, boost::asio::thread_pool* pool,
           std::shared_ptr<Staging> staged, std::shared_ptr<shell::SchemeResponder> answer) -> mc::Task<void> {
          // The task's values come in as parameters, not captures: parameters live in the
          // coroutine frame, while captures would be gone once the temporary lambda is destroyed,
          // before a suspended task resumes.
          answer->respond(co_await handle_file_request(std::move(held), std::move(asked), pool, std::move(staged)));
        }(std::move(core), std::move(request), &(*runtime)->blocking_pool(), std::move(staging), shared),
        "file_request");
  };
}

}  // namespace vy::desktop
