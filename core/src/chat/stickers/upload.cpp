/*
 * Turns one staged file into a sticker in a fixed sequence: the size is checked before the content
 * is read, the bytes go up whole, the attachment is waited on, and then the sticker is asked for.
 * Both transfer requests run through one helper, which fetches the session's current token for
 * each and lets the session react to the answer. The first failure ends the sequence and is
 * returned. The attachment id given with the upload target ties the transfer to the final request.
 */
#include "chat/stickers/upload.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>

#include "chat/profile/attachment_ready.h"
#include "result/try.h"
#include "runtime/timer.h"
#include "session/authorized.h"
#include "chat/stickers/checks.h"
#include "chat/stickers/file_access.h"
#include "text/unicode_text.h"
#include "chat/files/tus.h"
#include "chat/files/checks.h"

namespace murmelo::core {
namespace {

// Pauses of 400, 800, 1600 and 3200 ms lie between the five requests, 6 seconds in all.
constexpr int kCreateAttempts = 5;
constexpr std::chrono::milliseconds kFirstRetryWait{400};

// A path must name a regular file itself: a folder or a link is refused.
Result<std::uint64_t> source_size(const StagedSource& source) {
  if (const auto* bytes = source.in_memory()) return (*bytes)->size();
  std::error_code ec;
  // symlink_status looks at the link itself; status would follow it and report the target as a
  // regular file.
  auto status = std::filesystem::symlink_status(*source.on_disk(), ec);
  if (ec) return std::unexpected(map_upload_io_error(ec));
  if (!std::filesystem::is_regular_file(status)) return std::unexpected(sticker_error(codes::file_not_a_file));
  auto size = std::filesystem::file_size(*source.on_disk(), ec);
  if (ec) return std::unexpected(map_upload_io_error(ec));
  return size;
}

// One transfer request with the current token and the session's rule after an answer.
template <class T, class Send>
Task<Result<T>> transfer_step(SessionCore& session, Send send) {
  auto token = co_await current_token(session);
  if (!token) co_return std::unexpected(ClientError::wrong_state());
  auto answer = co_await send(token->view());
  // The session sees the raw API error, or null on success, before the error is converted for the
  // caller.
  co_await after_session_answer(session, token->view(), answer ? nullptr : answer.error().api());
  if (!answer) co_return std::unexpected(transfer_error_to_api(answer.error()));
  co_return std::move(*answer);
}

}  // namespace

Task<Result<Sticker>> upload_sticker(ChatParts chat, Uuid pack_id, std::string name, std::string emoji,
                                     StagedSource source) {
  VY_CO_TRY(auto size, source_size(source));
  VY_CO_TRY(auto type, check_sticker_upload(name, size));
  VY_CO_TRY(auto data, read_staged_chunk(source, 0, size));
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));

  const TransferContext& ctx = chat.session.api.transfer;
  UploadMeta meta;
  meta.name = name;
  meta.content_type = type;
  meta.size = size;
  VY_CO_TRY(auto target, co_await transfer_step<UploadTarget>(
      chat.session, [&](std::string_view token) { return create_upload(ctx, meta, token); }));
  auto offset = co_await transfer_step<std::uint64_t>(chat.session, [&](std::string_view token) {
    return send_upload_chunk(ctx, target, 0, bytes, {}, token);
  });
  if (!offset) co_return std::unexpected(std::move(offset.error()));
  // A short or long final offset means the service holds another file than ours.
  if (*offset != size) co_return std::unexpected(sticker_error(codes::file_upload_incomplete));
  // Drops this function's hold on the file before the waits below, which can last seconds.
  bytes.reset();

  const Uuid attachment = target.attachment_id;
  VY_CO_TRY_VOID(co_await await_attachment_ready(chat.session, attachment));

  boost::json::object body;  // keys in this order: emoji, upload_id
  body["emoji"] = unicode::trim(emoji);
  body["upload_id"] = target.attachment_id.to_string();
  const std::string text = boost::json::serialize(body);
  const std::string path = "v1/sticker-packs/" + pack_id.to_string() + "/stickers";
  auto wait = kFirstRetryWait;
  for (int attempt = 1;; ++attempt) {
    // A fresh call each round, since the last one was moved away; path and text stay for the next.
    ApiCall call{HttpMethod::post, path, JsonBody(text)};
    auto sticker = co_await authorized_read<Sticker>(chat.session, std::move(call));
    // Another error ends the loop at once, and the fifth answer is returned even if it is still
    // "not ready".
    if (sticker || attempt == kCreateAttempts || client_error_code(sticker.error()) != codes::file_not_ready)
      co_return sticker;
    co_await sleep_for(wait);
    wait *= 2;
  }
}

}  // namespace murmelo::core
