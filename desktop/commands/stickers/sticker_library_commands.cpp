// The commands of the sticker library: changing stickers and packs, adding picked or
// made files as stickers, browsing packs, one sticker's record, and the Telegram import.

#include <filesystem>

#include "bridge/contract.gen.h"
#include "bridge/file_picker.h"
#include "commands/auth/session_commands.h"
#include "bridge/staging.h"
#include "shell/app.h"
#include "chat/stickers/checks.h"
#include "chat/stickers/fetch.h"
#include "chat/stickers/library.h"
#include "chat/stickers/telegram.h"
#include "chat/stickers/upload.h"
#include "chat/files/checks.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {

// Fetches the parts from the running core for the one command that asks.
mc::ChatParts chat_of(const CommandCall& call) { return call.running().chat_core->chat_parts(); }

// Any value other than shared maps to private, so an unexpected one cannot make a pack shared.
mc::PackVisibility visibility_of(contract::PackVisibility v) {
  return v == contract::PackVisibility::shared ? mc::PackVisibility::shared : mc::PackVisibility::private_pack;
}

// Turns a core result into an answer: an error becomes a command error, and write runs only on
// success. It must return finished JSON text, since the text is wrapped as it is.
template <class T, class Write>
Answer<Json> json_reply(mc::Result<T> result, Write write) {
  if (!result) return std::unexpected(command_error_from(std::move(result.error())));
  return Json{write(*result)};
}

// 20 MiB, or 20971520 bytes; a picture of exactly this size still passes in sticker_pick.
constexpr std::uint64_t kMostPictureBytes = 20 * 1024 * 1024;
constexpr std::size_t kMostPicked = 50;

}  // namespace

// The arguments are made before each co_await: g++ destroys temporaries of a co_await
// expression twice.
Task<Answer<void>> sticker_delete(CommandCall call, args::StickerDelete args) {
  auto chat = chat_of(call);
  auto done = co_await mc::delete_sticker(chat, args.id);
  co_return reply(std::move(done));
}

Task<Answer<Json>> sticker_set_emoji(CommandCall call, args::StickerSetEmoji args) {
  auto chat = chat_of(call);
  auto sticker = co_await mc::set_sticker_emoji(chat, args.id, std::move(args.emoji));
  co_return json_reply(std::move(sticker), mc::sticker_to_json);
}

// Answers only success or an error, while sticker_pack_order answers the whole pack after its
// reordering.
Task<Answer<void>> stickers_reorder(CommandCall call, args::StickersReorder args) {
  auto chat = chat_of(call);
  auto done = co_await mc::reorder_my_stickers(chat, std::move(args.ids));
  co_return reply(std::move(done));
}

// The staged file is taken only once it has become a sticker, so that a retry after
// a passing failure finds it still staged.
Task<Answer<Json>> sticker_add(CommandCall call, args::StickerAdd args) {
  auto chat = chat_of(call);
  // Looks the file up without removing it; every early return below therefore leaves it staged
  // under the same token.
  auto staged = call.staging->peek(args.token);
  if (!staged) co_return std::unexpected(CommandError{codes::file_not_staged, std::nullopt});
  // Name and size are checked before the upload starts, so an unsuitable file costs no transfer.
  if (auto check = mc::check_sticker_upload(staged->name, staged->size); !check)
    co_return std::unexpected(command_error_from(std::move(check.error())));
  // A copy, because the upload call moves from it; staged->source itself is left intact.
  auto source = staged->source;
  auto sticker = co_await mc::upload_sticker(chat, args.pack_id, staged->name, std::move(args.emoji), std::move(source));
  if (!sticker) co_return std::unexpected(command_error_from(std::move(sticker.error())));
  (void)call.staging->take(args.token);
  // By now the sticker exists and the staged file is gone. What the refresh returns is not looked
  // at, so the new sticker is still answered.
  co_await mc::refresh_stickers_after_change(chat);
  co_return Json{mc::sticker_to_json(*sticker)};
}

// Lets the user choose files, stages the usable ones and answers a JSON array of their staged
// records. Unusable files are left out without an error, so the array can be shorter than the
// selection; with no usable file it is "[]".
Task<Answer<Json>> sticker_pick(CommandCall call) {
  shell::OpenFileOptions options;
  options.multiple = true;
  options.filters.push_back({"Stickers and pictures", {"png", "webp", "jpg", "jpeg", "gif", "tgs", "webm"}});
  auto paths = co_await pick_local_files(call, std::move(options));
  // The cut comes before the checks, so skipped files count towards the limit: of 60 picked, the
  // last 10 are never looked at, and if 15 of the first 50 are unusable, 35 are staged.
  if (paths.size() > kMostPicked) paths.resize(kMostPicked);
  std::string items;
  for (const auto& path : paths) {
    std::error_code ec;
    // The error_code overloads report failures without throwing, so a file that vanished after
    // being picked is skipped and does not end the command.
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) continue;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) continue;
    const std::string name = path.filename().string();
    const std::string type = mc::guess_content_type(name);
    // The type is guessed from the file name alone; the contents are not read here.
    const bool picture = type == "image/png" || type == "image/gif" || type == "image/webp" || type == "image/jpeg";
    // Two ways in: a picture up to kMostPictureBytes, or whatever the sticker upload check
    // accepts. A 5 MiB png passes by the first without that check; a tgs, a webm or a 25 MiB png
    // must pass the second.
    if (!(picture && size <= kMostPictureBytes) && !mc::check_sticker_upload(name, size)) continue;
    // Only the path is handed over, not the bytes. A staging failure ends the command with an
    // error, unlike the skips above.
    auto staged = call.staging->stage(name, mc::StagedSource::path(path), size);
    if (!staged) co_return std::unexpected(command_error_from(std::move(staged.error())));
    // The comma goes before every record but the first, so records a and b give "[a,b]".
    items += (items.empty() ? "" : ",") + staged_file_json(*staged);
  }
  co_return Json{"[" + items + "]"};
}

Task<Answer<Json>> sticker_pack_create(CommandCall call, args::StickerPackCreate args) {
  auto chat = chat_of(call);
  auto pack = co_await mc::create_upload_sticker_pack(chat, std::move(args.title), visibility_of(args.visibility));
  co_return json_reply(std::move(pack), mc::write_sticker_pack_json);
}

Task<Answer<Json>> sticker_pack(CommandCall call, args::StickerPack args) {
  auto chat = chat_of(call);
  auto pack = co_await mc::fetch_sticker_pack(chat, args.id);
  co_return json_reply(std::move(pack), mc::write_sticker_pack_json);
}

Task<Answer<Json>> sticker_pack_update(CommandCall call, args::StickerPackUpdate args) {
  auto chat = chat_of(call);
  // Stays empty when the caller names no visibility, so the core can tell "not given" from a
  // choice of private.
  std::optional<mc::PackVisibility> visibility;
  if (args.visibility) visibility = visibility_of(*args.visibility);
  auto pack = co_await mc::update_sticker_pack(chat, args.id, std::move(args.title), visibility);
  co_return json_reply(std::move(pack), mc::write_sticker_pack_json);
}

Task<Answer<void>> sticker_pack_delete(CommandCall call, args::StickerPackDelete args) {
  auto chat = chat_of(call);
  auto done = co_await mc::delete_sticker_pack(chat, args.id);
  co_return reply(std::move(done));
}

Task<Answer<Json>> sticker_pack_order(CommandCall call, args::StickerPackOrder args) {
  auto chat = chat_of(call);
  auto pack = co_await mc::order_sticker_pack(chat, args.id, std::move(args.ids));
  co_return json_reply(std::move(pack), mc::write_sticker_pack_json);
}

Task<Answer<void>> sticker_pack_added(CommandCall call, args::StickerPackAdded args) {
  auto chat = chat_of(call);
  auto done = co_await mc::set_sticker_pack_added(chat, args.id, args.on);
  co_return reply(std::move(done));
}

Task<Answer<Json>> sticker_packs_browse(CommandCall call, args::StickerPacksBrowse args) {
  auto chat = chat_of(call);
  auto packs = co_await mc::browse_sticker_packs(chat, std::move(args.query));
  co_return json_reply(std::move(packs), mc::sticker_pack_list_json);
}

Task<Answer<Json>> sticker_info(CommandCall call, args::StickerInfo args) {
  auto chat = chat_of(call);
  auto info = co_await mc::fetch_sticker_info(chat, args.id);
  // Joins texts that are already JSON, so nothing is escaped here. The pack key is present in
  // either case: a sticker without a pack gives {"sticker":...,"pack":null}.
  co_return json_reply(std::move(info), [](const mc::StickerInfo& i) {
    return "{\"sticker\":" + mc::sticker_to_json(i.sticker) +
           ",\"pack\":" + (i.pack ? mc::write_sticker_pack_json(*i.pack) : std::string("null")) + "}";
  });
}

Task<Answer<Json>> sticker_import_telegram(CommandCall call, args::StickerImportTelegram args) {
  auto chat = chat_of(call);
  // Not a staging token as in sticker_add: it is never looked up in call.staging, only handed to
  // the import.
  auto token = std::move(args.token);
  auto endpoint = mc::public_telegram_endpoint();
  auto done = co_await mc::import_telegram_sticker_set(chat, std::move(args.link), std::move(token),
                                                       visibility_of(args.visibility), std::move(endpoint));
  // The import's report is written by the core; a failed import answers the core's error instead.
  co_return json_reply(std::move(done), mc::telegram_import_json);
}

}  // namespace vy::desktop::commands
