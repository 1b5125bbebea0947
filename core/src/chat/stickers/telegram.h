#pragma once
// Copying a public Telegram sticker set into a new pack of the user's: the set read
// through the Telegram Bot API with the user's bot token, each sticker located,
// downloaded and uploaded into the pack, with a progress event after each.
//
// The token lives only in the import's client, in buffers that are zeroed when
// released; it is never logged, shown or stored. Telegram requests have their own HTTP
// client and never carry the session's token.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/state/chat_parts.h"
#include "session/secret_text.h"
#include "chat/stickers/records.h"

namespace murmelo::core {

struct TgSticker {
  std::string file_id;
  std::optional<std::string> emoji;
  bool is_animated = false;
  bool is_video = false;
};
constexpr auto json_record(json::Tag<TgSticker>) {
  using S = TgSticker;
  return json::record("TgSticker", json::required("file_id", &S::file_id), json::optional("emoji", &S::emoji),
                      json::defaulted("is_animated", &S::is_animated), json::defaulted("is_video", &S::is_video));
}

struct TgSet {
  std::string title;
  std::optional<std::string> sticker_type;
  std::vector<TgSticker> stickers;
};
constexpr auto json_record(json::Tag<TgSet>) {
  return json::record("TgSet", json::required("title", &TgSet::title),
                      json::optional("sticker_type", &TgSet::sticker_type),
                      json::required("stickers", &TgSet::stickers));
}

struct TgFile {
  std::optional<std::string> file_path;
  std::optional<std::uint64_t> file_size;
};
constexpr auto json_record(json::Tag<TgFile>) {
  return json::record("TgFile", json::optional("file_path", &TgFile::file_path),
                      json::optional("file_size", &TgFile::file_size));
}

// The envelope of every Bot API answer.
template <class R>
struct TgReply {
  bool ok = false;
  std::optional<R> result;
  std::optional<std::uint16_t> error_code;
  std::optional<std::string> description;
};
template <class R>
constexpr auto json_record(json::Tag<TgReply<R>>) {
  using P = TgReply<R>;
  return json::record("Reply", json::required("ok", &P::ok), json::optional("result", &P::result),
                      json::optional("error_code", &P::error_code), json::optional("description", &P::description));
}

json::Result<TgReply<TgSet>> read_tg_set_reply(std::string_view body);
json::Result<TgReply<TgFile>> read_tg_file_reply(std::string_view body);

// The set's name from a link or a bare name: "telegram.link_invalid".
Result<std::string> parse_sticker_set_link(std::string_view link);
// The trimmed token when it has a bot token's form: "telegram.token_invalid".
Result<void> check_bot_token(std::string_view token);
// The path of a file below the download address, each segment of [A-Za-z0-9._-] and
// neither "." nor ".."; "telegram.file_path_invalid" otherwise.
Result<std::string> checked_file_path(std::string_view path);

// Where the Bot API is reached: its public endpoint, or a test's.
struct TelegramEndpoint {
  std::string base;
  std::optional<std::string> ca_file;
};
TelegramEndpoint public_telegram_endpoint();

struct TelegramImport {
  StickerPack pack;
  std::uint32_t skipped = 0;
};

Task<Result<TelegramImport>> import_telegram_sticker_set(ChatParts chat, std::string link, SecretText token,
                                                         PackVisibility visibility, TelegramEndpoint endpoint);

std::string telegram_import_json(const TelegramImport& done);

}  // namespace murmelo::core
