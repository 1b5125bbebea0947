/*
 * Answers media requests, with HTTP ranges, for one account's videos, attachments and stickers.
 * The resolver starts one `answer` task per request, which parses the path, checks the account and
 * then fetches the source by kind. Videos go to `stream_answer`, which reads pieces on the
 * blocking pool, and whole items to `item_answer`, which copies from memory. Both let `ranged`
 * settle status and headers before they attach a read function whose offsets count from the start
 * of the chosen range.
 */
#include "commands/files_fetch/media_source.h"

#include <algorithm>
#include <cstring>

#include "chat/files/content_types.h"
#include "commands/files_fetch/file_protocol.h"
#include "commands/files_fetch/sticker_source.h"
#include "session/session_state.h"

namespace vy::desktop {

namespace mc = murmelo::core;
using platform::MediaAnswer;

namespace {

// `chosen` is written only for 200 and 206; after a 416 it keeps its old value, so callers test
// the status before using it.
MediaAnswer ranged(std::string content_type, std::uint64_t total, const std::optional<std::string>& range,
                   ByteRange* chosen) {
  const RangeResult r = parse_range_header(range, total);
  if (std::holds_alternative<RangeInvalid>(r)) {
    MediaAnswer a = MediaAnswer::bare(416);
    a.headers.push_back({"Content-Range", "bytes */" + std::to_string(total)});
    return a;
  }
  MediaAnswer a;
  a.headers.push_back({"Content-Type", std::move(content_type)});
  a.headers.push_back({"X-Content-Type-Options", "nosniff"});
  a.headers.push_back({"Accept-Ranges", "bytes"});
  if (const auto* br = std::get_if<ByteRange>(&r)) {
    a.status = 206;
    a.headers.push_back({"Content-Range", "bytes " + std::to_string(br->start) + "-" + std::to_string(br->end) +
                                              "/" + std::to_string(total)});
    *chosen = *br;
    // Both ends of the range are inclusive: bytes 0 to 99 of 1000 give a length of 100 and "bytes
    // 0-99/1000".
    a.length = br->end - br->start + 1;
  } else {
    a.status = 200;
    *chosen = ByteRange{0, total == 0 ? 0 : total - 1};
    // The length comes from the total and not from `chosen`, since an empty item also gets the
    // range 0 to 0, which would count as one byte.
    a.length = total;
  }
  return a;
}

}  // namespace

bool media_type(std::string_view content_type) {
  // Parameters after the type must not affect the match. Ogg's application type is named
  // separately because neither prefix covers it.
  const std::string essence = mc::content_type_essence(std::string(content_type));
  return essence.starts_with("audio/") || essence.starts_with("video/") || essence == "application/ogg";
}

MediaAnswer stream_answer(mc::VideoStream video, const std::optional<std::string>& range,
                          boost::asio::thread_pool* pool) {
  if (!media_type(video.content_type)) return MediaAnswer::bare(415);
  ByteRange chosen;
  MediaAnswer a = ranged(video.content_type, video.total, range, &chosen);
  // A 416 goes back without a read function, as it has no body.
  if (a.status >= 300) return a;
  // Shared ownership keeps the video alive for reads made after this function has returned. The
  // move comes last because `ranged` needed its type and size.
  auto held = std::make_shared<const mc::VideoStream>(std::move(video));
  const std::uint64_t start = chosen.start;
  // Only the chunks each piece covers are decrypted, as the piece is written.
  a.read = [held, start, pool](std::uint64_t offset,
                               std::uint64_t max) -> mc::Task<std::optional<std::vector<std::uint8_t>>> {
    // The offset is relative to the answer: with a range starting at 1000, offset 64 reads from
    // byte 1064. `pool` is dereferenced here and must not be null.
    co_return co_await mc::run_blocking(*pool, [held, at = start + offset, max]() -> std::optional<std::vector<std::uint8_t>> {
      auto piece = mc::read_stream_window(*held, at, max);
      if (!piece) return std::nullopt;
      return std::move(*piece);
    });
  };
  return a;
}

MediaAnswer item_answer(mc::WholeItem item, const std::optional<std::string>& range) {
  if (!media_type(item.content_type)) return MediaAnswer::bare(415);
  // Missing content is treated as zero bytes, so the code below needs no null check.
  const mc::SharedBytes bytes = item.content ? item.content : std::make_shared<const std::vector<std::byte>>();
  ByteRange chosen;
  MediaAnswer a = ranged(item.content_type, bytes->size(), range, &chosen);
  if (a.status >= 300) return a;
  const std::uint64_t start = chosen.start;
  a.read = [bytes, start](std::uint64_t offset, std::uint64_t max) -> mc::Task<std::optional<std::vector<std::uint8_t>>> {
    const std::uint64_t at = start + offset;
    // This test also keeps the subtraction below from wrapping around.
    if (at >= bytes->size()) co_return std::nullopt;
    // With 1000 bytes, a start of 900, offset 64 and max 100, `at` is 964 and 36 bytes are copied.
    // The limit is the item's end; the range's own end is expressed only by `a.length`.
    const std::uint64_t n = std::min<std::uint64_t>(max, bytes->size() - at);
    std::vector<std::uint8_t> out(n);
    std::memcpy(out.data(), bytes->data() + at, n);
    co_return out;
  };
  return a;
}

namespace {

int status_of(const mc::ClientError& error, char kind) { return status_for_error(error, kind); }

mc::Task<MediaAnswer> answer(std::shared_ptr<Core> core, murmelo::json::Uuid account, std::string path,
                             std::optional<std::string> range, boost::asio::thread_pool* pool) {
  // The path is dressed as a GET request so that the file protocol's own parser judges it, and
  // both routes accept the same paths.
  shell::SchemeRequest request;
  request.method = "GET";
  request.path = "/" + path;
  auto parsed = parse_file_request(request);
  if (const int* status = std::get_if<int>(&parsed)) co_return MediaAnswer::bare(*status);
  const FileRequest req = std::get<FileRequest>(parsed);
  if (req.kind != 'v' && req.kind != 'a' && req.kind != 'k') co_return MediaAnswer::bare(404);
  const Core::Running* running = core ? core->running() : nullptr;
  if (!running) co_return MediaAnswer::bare(404);
  // Only the account the address was made for, and only while it is signed in.
  const mc::AuthState state = co_await mc::current_auth_state(running->client->session);
  if (state.kind != mc::AuthKind::signed_in || !state.me || state.me->id != account) co_return MediaAnswer::bare(404);
  const mc::FileParts files = running->chat_core->file_parts();
  if (req.kind == 'v') {
    auto video = co_await mc::video_stream_source(files, req.id);
    if (!video) co_return MediaAnswer::bare(status_of(video.error(), 'v'));
    co_return stream_answer(std::move(*video), range, pool);
  }
  // A placeholder, since a FileSource must hold something; both branches below overwrite it.
  FileSource source{mc::ClientError::wrong_state()};
  if (req.kind == 'a') {
    auto item = co_await mc::fetch_inline_file(files, req.id);
    source = item ? FileSource{std::move(*item)} : FileSource{std::move(item.error())};
  } else {
    source = co_await sticker_source(core, req);
  }
  if (const auto* error = std::get_if<mc::ClientError>(&source)) co_return MediaAnswer::bare(status_of(*error, req.kind));
  co_return item_answer(std::get<mc::WholeItem>(std::move(source)), range);
}

}  // namespace

platform::MediaResolver media_resolver(std::shared_ptr<Core> core, murmelo::json::Uuid account,
                                       boost::asio::thread_pool* pool) {
  // Each call copies the core pointer and account into its task, so a running answer does not
  // depend on this closure. The pool is a bare pointer and must outlive the resolver's use.
  return [core = std::move(core), account, pool](std::string path, std::optional<std::string> range) {
    return answer(core, account, std::move(path), std::move(range), pool);
  };
}

}  // namespace vy::desktop
