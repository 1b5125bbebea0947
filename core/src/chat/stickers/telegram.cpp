/*
 * Copies a Telegram sticker set into a new pack, one sticker at a time. The link and token are
 * checked before any request; then the set is read, the pack created, and each entry located,
 * downloaded and uploaded by import_one. The requests share one TelegramClient, which holds the
 * token and its own HTTP client. A failure either skips one sticker or stops the loop, as
 * stops_import decides, and a pack that received nothing is deleted again.
 */
#include "chat/stickers/telegram.h"

#include "logging/log.h"
#include "result/try.h"
#include "session/secret_text.h"
#include "chat/stickers/checks.h"
#include "chat/stickers/library.h"
#include "chat/stickers/upload.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

// Entries beyond this number are not tried, but they do count as skipped in the result.
constexpr std::uint32_t kMostStickers = 120;
// Used for a sticker whose emoji is absent or blank.
constexpr std::string_view kNoEmoji = "\xF0\x9F\x99\x82";  // U+1F642

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// One import's way to the Bot API: the endpoint, the token and a client of its own.
struct TelegramClient {
  std::string base;
  SecretText token;
  std::shared_ptr<HttpClient> http;

  // base + middle + token + "/" + rest, in a buffer sized once so that no copy of the
  // token is left behind in freed memory; the request zeroes it when it goes.
  HttpRequest request(std::string_view middle, std::string_view rest, std::size_t room = 0) const {
    std::string url;
    // The spare bytes cover the slash and a little more. A caller that appends a query must pass
    // its size as room, or the string could grow and leave the old buffer, token included, in
    // freed memory.
    url.reserve(base.size() + middle.size() + token.size() + rest.size() + room + 8);
    url.append(base).append(middle).append(token.view()).append("/").append(rest);
    return HttpRequest(http, "GET", std::move(url));
  }
};

// The reader must fit R: read_tg_set_reply for TgSet, read_tg_file_reply for TgFile.
template <class R>
using ReplyReader = json::Result<TgReply<R>> (*)(std::string_view);

// The choice of code also steers the import: telegram_pack_not_found for a single file only skips
// that sticker, whereas the other codes given here are on the list in stops_import.
ClientError bot_error_of(unsigned status, const std::optional<std::string>& description) {
  if (status == 400) {
    // Folded to upper case so that the wording matches whatever its letter case, as in "Bad
    // Request: file not found". Without a description a 400 counts as unreachable.
    const std::string d = upper_ascii(description.value_or(""));
    if (d.find("STICKERSET_INVALID") != std::string::npos || d.find("NOT FOUND") != std::string::npos)
      return sticker_error(codes::telegram_pack_not_found);
    return sticker_error(codes::telegram_unreachable);
  }
  if (status == 401 || status == 404) return sticker_error(codes::telegram_token_invalid);
  if (status == 429) return sticker_error(codes::telegram_busy);
  return sticker_error(codes::telegram_unreachable);
}

// Failures are sorted from the outside in: no answer, a body that cannot be read, an answer with
// ok false, and ok true without a result.
template <class R>
Task<Result<R>> call_bot_api(const TelegramClient& client, std::string_view method, std::string_view name,
                             std::string_view value, ReplyReader<R> read) {
  // Percent-encoding turns one byte into at most three, hence three times the value; the 2 is for
  // the question mark and the equals sign.
  auto request = client.request("/bot", method, name.size() + 3 * value.size() + 2);
  request.query(name, value);
  auto sent = co_await client.http->send(request);
  if (!sent) co_return std::unexpected(telegram_request_failed(std::move(sent.error())));
  auto reply = read(sent->body);
  if (!reply) {
    // The body explains nothing here, so the HTTP status alone decides between a refused token and
    // an unreachable service.
    const bool refused = sent->status == 401 || sent->status == 404;
    co_return std::unexpected(sticker_error(refused ? codes::telegram_token_invalid : codes::telegram_unreachable));
  }
  // The error_code inside the reply goes before the HTTP status, which stands in only when the
  // code is absent.
  if (!reply->ok) co_return std::unexpected(bot_error_of(reply->error_code.value_or(sent->status), reply->description));
  if (!reply->result) co_return std::unexpected(sticker_error(codes::telegram_unreachable));
  co_return std::move(*reply->result);
}

Task<Result<std::vector<std::uint8_t>>> download_telegram_file(const TelegramClient& client, std::string_view path) {
  auto request = client.request("/file/bot", path);
  // The buffer and the flag are held jointly with the callback, so they live as long as either
  // side needs them.
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  auto too_large = std::make_shared<bool>(false);
  request.stream_body([bytes, too_large](std::string_view piece) {
    bytes->insert(bytes->end(), piece.begin(), piece.end());
    // Checked after each piece, so the buffer exceeds the limit by no more than one piece. A file
    // of exactly kStickerMaxBytes passes.
    if (bytes->size() > kStickerMaxBytes) {
      *too_large = true;
      return false;
    }
    return true;
  });
  auto sent = co_await client.http->send(request);
  if (sent && (sent->status < 200 || sent->status > 299)) co_return std::unexpected(sticker_error(codes::telegram_unreachable));
  // Looked at before a failed send, because a transfer refused by the callback may come back as an
  // error, and the size is the true reason. A status outside 200 to 299 goes before both.
  if (*too_large) co_return std::unexpected(sticker_error(codes::sticker_too_large));
  if (!sent) co_return std::unexpected(telegram_request_failed(std::move(sent.error())));
  co_return std::move(*bytes);
}

// Failures that end the import; every other failure only skips its sticker.
bool stops_import(const ClientError& error) {
  // These would meet the next sticker as well, such as a full pack or a lost connection. A code
  // not listed, such as sticker_too_large, concerns one file and lets the loop go on.
  static constexpr std::string_view kStopping[] = {
      codes::network_offline,       codes::network_timeout,      codes::client_wrong_state,   codes::telegram_busy,
      codes::telegram_unreachable,  codes::telegram_token_invalid, codes::auth_unauthorized,  codes::auth_session_revoked,
      codes::auth_unauthenticated,  codes::sticker_pack_full,    codes::sticker_pack_not_found};
  const std::string code = client_error_code(error);
  for (auto s : kStopping)
    if (code == s) return true;
  return false;
}

// The animated flag wins if both are set; with neither, the file is taken as a still image.
std::string import_file_name(const TgSticker& s) {
  if (s.is_animated) return "sticker.tgs";
  if (s.is_video) return "sticker.webm";
  return "sticker.webp";
}

// The first `n` code points of the text.
std::string first_chars(const std::string& text, std::size_t n) {
  // cut is a byte offset, so a character of several bytes is never split. In "héllo" with n = 2
  // the third character starts at byte 3, and the first three bytes, "hé", are kept. A text of n
  // characters or fewer stays whole.
  std::size_t count = 0;
  std::size_t cut = text.size();
  unicode::each_char(text, [&](std::size_t at, std::size_t, std::int32_t) {
    if (count++ == n && cut == text.size()) cut = at;
  });
  return text.substr(0, cut);
}

Task<Result<void>> import_one(ChatParts chat, const TelegramClient& client, const Uuid& pack_id,
                              const TgSticker& entry) {
  std::string emoji = entry.emoji ? unicode::trim(*entry.emoji) : std::string();
  if (emoji.empty()) emoji = std::string(kNoEmoji);
  VY_CO_TRY(auto file, co_await call_bot_api<TgFile>(client, "getFile", "file_id", entry.file_id, read_tg_file_reply));
  if (!file.file_path) co_return std::unexpected(sticker_error(codes::telegram_unreachable));
  // The announced size is optional and only saves a download; download_telegram_file enforces the
  // same limit on the bytes that arrive.
  if (file.file_size && *file.file_size > kStickerMaxBytes) co_return std::unexpected(sticker_error(codes::sticker_too_large));
  // The path comes from the reply and is put into a URL behind the token, so it is checked before
  // it is used.
  VY_CO_TRY(auto path, checked_file_path(*file.file_path));
  VY_CO_TRY(auto bytes, co_await download_telegram_file(client, path));
  auto name = import_file_name(entry);
  auto source = StagedSource::bytes(std::move(bytes));
  VY_CO_TRY_VOID(co_await upload_sticker(chat, pack_id, std::move(name), std::move(emoji), std::move(source)));
  co_return Result<void>{};
}

}  // namespace

json::Result<TgReply<TgSet>> read_tg_set_reply(std::string_view body) {
  return json::read_text<TgReply<TgSet>>(body, json::Rules::service);
}
json::Result<TgReply<TgFile>> read_tg_file_reply(std::string_view body) {
  return json::read_text<TgReply<TgFile>>(body, json::Rules::service);
}

// Takes "addstickers/Cats_1?x=2" to "Cats_1"; a text with neither marker is taken as the name
// itself. The name must have 1 to 64 ASCII letters, digits or underscores.
Result<std::string> parse_sticker_set_link(std::string_view link) {
  std::string text = unicode::trim(link);
  while (!text.empty() && text.back() == '/') text.pop_back();
  std::string_view rest = text;
  for (std::string_view marker : {std::string_view("addstickers/"), std::string_view("addstickers?set=")}) {
    if (auto at = rest.find(marker); at != std::string_view::npos) {
      rest = rest.substr(at + marker.size());
      break;
    }
  }
  // Cuts off a query or fragment after the name; with none of these characters find_first_of gives
  // npos and the whole rest stays.
  rest = rest.substr(0, rest.find_first_of("?&#"));
  bool ok = !rest.empty() && rest.size() <= 64;
  for (char c : rest) ok = ok && (ascii_alnum(c) || c == '_');
  if (!ok) return std::unexpected(sticker_error(codes::telegram_link_invalid));
  return std::string(rest);
}

// The form is 1 to 20 digits, a colon, then 30 to 64 letters, digits, hyphens or underscores. Only
// the verdict is returned, so a caller must trim the token itself before use.
Result<void> check_bot_token(std::string_view token) {
  SecretText trimmed(unicode::trim(token));
  auto t = trimmed.view();
  auto colon = t.find(':');
  bool ok = colon != std::string_view::npos && colon >= 1 && colon <= 20;
  if (ok)
    for (char c : t.substr(0, colon)) ok = ok && c >= '0' && c <= '9';
  // Stays empty when the part before the colon is bad, so that substr is never reached with a
  // colon that was not found.
  auto after = ok ? t.substr(colon + 1) : std::string_view();
  ok = ok && after.size() >= 30 && after.size() <= 64;
  for (char c : after) ok = ok && (ascii_alnum(c) || c == '-' || c == '_');
  if (!ok) return std::unexpected(sticker_error(codes::telegram_token_invalid));
  return {};
}

// Accepts "stickers/file_1.webp" and refuses "/a", "a//b", "a/" and "a/../b": a slash at either
// end or a double one yields an empty segment. An empty path fails the same way.
Result<std::string> checked_file_path(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    auto slash = path.find('/', start);
    auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    bool ok = !segment.empty() && segment != "." && segment != "..";
    for (char c : segment) ok = ok && (ascii_alnum(c) || c == '.' || c == '_' || c == '-');
    if (!ok) return std::unexpected(sticker_error(codes::telegram_file_path_invalid));
    // Every byte kept is unreserved, so its percent-encoded form is itself.
    if (!out.empty()) out.push_back('/');
    out.append(segment);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

TelegramEndpoint public_telegram_endpoint() { return {"https://api.telegram.org", std::nullopt}; }

Task<Result<TelegramImport>> import_telegram_sticker_set(ChatParts chat, std::string link, SecretText argument,
                                                         PackVisibility visibility, TelegramEndpoint endpoint) {
  auto name = parse_sticker_set_link(link);
  if (!name) co_return std::unexpected(std::move(name.error()));
  VY_CO_TRY_VOID(check_bot_token(argument.view()));

  TelegramClient client;
  // The trailing slashes go because request adds parts that begin with one.
  client.base = endpoint.base;
  while (!client.base.empty() && client.base.back() == '/') client.base.pop_back();
  client.token = SecretText(unicode::trim(argument.view()));
  // Clears the argument once the client has its trimmed token, instead of keeping it through the
  // whole import.
  argument.clear();
  HttpClientOptions options;
  options.user_agent = "sticker-import";
  options.connect_timeout = std::chrono::seconds(10);
  options.total_timeout = std::chrono::seconds(30);
  options.ca_file = endpoint.ca_file;
  client.http = HttpClient::create(chat.session.api.http->executor(), std::move(options));
  if (!client.http) co_return std::unexpected(sticker_error(codes::telegram_unreachable));

  VY_CO_TRY(auto set, co_await call_bot_api<TgSet>(client, "getStickerSet", "name", *name, read_tg_set_reply));
  // A set without a type is accepted as regular.
  if (set.sticker_type && *set.sticker_type != "regular") co_return std::unexpected(sticker_error(codes::telegram_not_stickers));
  if (set.stickers.empty()) co_return std::unexpected(sticker_error(codes::telegram_pack_not_found));

  auto title = first_chars(unicode::trim(set.title), 64);
  std::string source = "telegram";
  // Created only after the set proved readable and not empty, so those failures leave no pack
  // behind on the service.
  VY_CO_TRY(auto pack, co_await create_sticker_pack(chat, std::move(title), visibility, std::move(source)));

  auto log = logging::logger("murmelo_core::chat::telegram");
  const auto total = static_cast<std::uint32_t>(std::min<std::size_t>(set.stickers.size(), kMostStickers));
  std::uint32_t done = 0;
  std::uint32_t imported = 0;
  // Announces the total with nothing done, before the first download.
  emit_event(chat.out, events::StickerImport{done, total});
  std::optional<ClientError> stopped;
  for (std::uint32_t i = 0; i < total; ++i) {
    auto one = co_await import_one(chat, client, pack.id, set.stickers[i]);
    if (one) {
      ++imported;
    } else if (stops_import(one.error())) {
      stopped = std::move(one.error());
      break;
    } else {
      log->info("a telegram sticker was not taken code={}", client_error_code(one.error()));
    }
    // Counts stickers taken and skipped alike; the one that stops the import is not counted,
    // because break leaves the loop first.
    ++done;
    emit_event(chat.out, events::StickerImport{done, total});
  }
  if (stopped) log->info("telegram import stopped code={}", client_error_code(*stopped));
  // The result of the deletion is ignored, so the caller learns why the import failed. With at
  // least one sticker taken, the pack stays even if the import was stopped.
  if (imported == 0) {
    (void)co_await delete_sticker_pack(chat, pack.id);
    if (stopped) co_return std::unexpected(std::move(*stopped));
    co_return std::unexpected(sticker_error(codes::telegram_nothing_imported));
  }
  co_await refresh_stickers_after_change(chat);
  TelegramImport result;
  auto fresh = co_await fetch_sticker_pack(chat, pack.id);
  // If the pack cannot be read back, the record from its creation is returned, so a finished
  // import does not turn into a failure.
  result.pack = fresh ? std::move(*fresh) : std::move(pack);
  // Counted from the whole set: of 150 stickers, 120 are tried, and if 118 succeed the result says
  // 32 skipped.
  result.skipped = static_cast<std::uint32_t>(set.stickers.size() - imported);
  co_return result;
}

std::string telegram_import_json(const TelegramImport& done) {
  return "{\"pack\":" + write_sticker_pack_json(done.pack) + ",\"skipped\":" + std::to_string(done.skipped) + "}";
}

}  // namespace murmelo::core
