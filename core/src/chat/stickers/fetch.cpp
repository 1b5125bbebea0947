/*
 * Reads stickers from the service with the session's token and keeps what it accepts: a sticker's
 * file goes into the media memory cache once its type and size pass, the user's list into the chat
 * state. A file already cached is returned without a request. The list reload takes the chat-state
 * lock twice, before and after its request, and uses a ticket to see whether its answer is still
 * wanted.
 */
#include "chat/stickers/fetch.h"

#include <charconv>

#include "chat/state/list_events.h"
#include "result/try.h"
#include "session/authorized.h"
#include "chat/stickers/checks.h"

namespace murmelo::core {
namespace {

std::string sticker_path(const Uuid& id, std::string_view rest = {}) {
  return "v1/stickers/" + id.to_string() + std::string(rest);
}

std::optional<std::uint64_t> announced_length(const HttpResponse& response) {
  auto value = response.header("content-length");
  if (!value) return std::nullopt;
  std::uint64_t n = 0;
  // The whole value must be a number: "512 kB" stops before the end and gives none, as does one
  // too large for 64 bits.
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (ec != std::errc{} || end != value->data() + value->size()) return std::nullopt;
  return n;
}

}  // namespace

Task<Result<StickerInfo>> fetch_sticker_info(ChatParts chat, const Uuid& sticker_id) {
  // Built before the co_await: g++ destroys temporaries of a co_await expression twice.
  ApiCall call{HttpMethod::get, sticker_path(sticker_id), {}};
  co_return co_await authorized_read<StickerInfo>(chat.session, std::move(call), json::Rules::stored);
}

Task<Result<CachedContent>> fetch_sticker_data(ChatParts chat, const Uuid& sticker_id) {
  if (auto hit = media_memory_get(chat, sticker_id)) co_return std::move(*hit);
  const std::string path = sticker_path(sticker_id, "/file");
  auto send = [&](std::string_view token) { return send_transfer_request(chat, token, path); };
  VY_CO_TRY(auto answer, co_await with_session_token(chat.session, send));
  std::string content_type(answer.header("content-type").value_or(""));
  // A type that fails this test becomes empty, matches none of the four below and is refused.
  if (!visible_ascii(content_type)) content_type.clear();
  bool accepted = false;
  for (auto t : {"image/png", "image/webp", "video/webm", "application/x-tgsticker"})
    accepted = accepted || content_type_is(content_type, t);
  if (!accepted) co_return std::unexpected(sticker_error(codes::file_not_inline));
  if (auto n = announced_length(answer); n && *n > kStickerMaxBytes)
    co_return std::unexpected(sticker_error(codes::file_not_inline));
  // The announced length may be missing, so the body is measured too; one cut off at 524,289 bytes
  // is still one above the limit.
  if (answer.body.size() > kStickerMaxBytes) co_return std::unexpected(sticker_error(codes::file_not_inline));
  CachedContent content{std::move(content_type), std::make_shared<const std::string>(std::move(answer.body))};
  media_memory_put(chat, sticker_id, content);
  co_return content;
}

// Of reloads in flight, the one started last stores its answer; earlier ones are dropped.
Task<Result<void>> refresh_my_stickers(ChatParts chat) {
  ChangeClock::Ticket number = 0;
  {
    auto state = co_await chat.state.lock();
    // Stamped before the request goes out, so a reload begun during the wait counts as newer.
    number = state->changes.stamp(ChangeKind::sticker_reload, std::nullopt);
  }
  ApiCall call{HttpMethod::get, "v1/stickers/mine", {}};
  VY_CO_TRY(auto mine, co_await authorized_read<MyStickers>(chat.session, std::move(call), json::Rules::service));
  bool stored = false;
  {
    auto state = co_await chat.state.lock();
    if (!state->changes.changed_since(number, ChangeKind::sticker_reload, std::nullopt)) {
      state->stickers = mine;
      stored = true;
    }
  }
  // Emitted after the lock is released; a dropped answer raises no event but still returns
  // success.
  if (stored) emit_event(chat.out, stickers_event(mine));
  co_return Result<void>{};
}

std::optional<MyStickers> held_stickers(const ChatState& state) { return state.stickers; }

}  // namespace murmelo::core
