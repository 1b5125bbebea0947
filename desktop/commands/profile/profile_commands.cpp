// The own profile commands: display name, phone, username, custom status, and the
// photos of the account, of chats and of spaces.

#include "bridge/contract.gen.h"
#include "bridge/file_picker.h"
#include "bridge/managed_state.h"
#include "commands/auth/session_commands.h"
#include "chat/profile/account.h"
#include "chat/profile/photo.h"
#include "chat/profile/status.h"
#include "chat/profile/username.h"
#include "shell/app.h"
#include "shell/invoke.h"
#include "text/unicode_text.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {

mc::ChatParts chat_of(const CommandCall& call) { return call.running().chat_core->chat_parts(); }

// Shared by `photo_set` and `photo_remove` for a `kind` and `id` that do not parse into a target.
CommandError invalid_target() { return CommandError{codes::request_invalid, std::nullopt}; }

// The one picture the user chose, or none when the dialog was cancelled.
Task<std::optional<std::string>> pick_picture(const CommandCall& call) {
  shell::OpenFileOptions options;
  options.filters.push_back({"Pictures", {"jpg", "jpeg", "png", "webp"}});
  auto paths = co_await pick_local_files(call, std::move(options));
  // An empty list means the dialog was cancelled; checking it first is what makes `front()` valid.
  if (paths.empty()) co_return std::nullopt;
  co_return paths.front().string();
}

}  // namespace

// The commands that change the account answer with an `AuthState`, so the page gets the state
// along with the success.
Task<Answer<mc::AuthState>> set_display_name(CommandCall call, args::SetDisplayName args) {
  co_return reply(co_await mc::set_display_name(session_of(call), args.name));
}

Task<Answer<mc::AuthState>> set_phone(CommandCall call, args::SetPhone args) {
  co_return reply(co_await mc::set_phone(session_of(call), args.phone));
}

Task<Answer<Json>> check_username(CommandCall call, args::CheckUsername args) {
  auto answer = co_await mc::check_username(session_of(call), args.username);
  if (!answer) co_return std::unexpected(command_error_from(std::move(answer.error())));
  co_return Json{murmelo::json::write_text(*answer)};
}

Task<Answer<mc::AuthState>> change_username(CommandCall call, args::ChangeUsername args) {
  co_return reply(co_await mc::change_username(session_of(call), args.username));
}

Task<Answer<mc::AuthState>> set_status(CommandCall call, args::SetStatus args) {
  // An absent status is read as JSON null, so leaving the key out and sending null have the same
  // effect.
  auto status = mc::read_status_argument(args.status.value_or(nullptr));
  if (!status)
    co_return std::unexpected(CommandError::plain(shell::invalid_argument_text("status", "set_status", status.error().describe())));
  co_return reply(co_await mc::set_custom_status(session_of(call), std::move(*status)));
}

// The first half of changing a photo: choose, check and stage the file, and answer with its staged
// description. `photo_set` later takes the staged file by its token.
Task<Answer<Json>> photo_pick(CommandCall call) {
  auto path = co_await pick_picture(call);
  // A cancelled dialog is no error; the page gets JSON null.
  if (!path) co_return Json{"null"};
  const std::filesystem::path file(*path);
  std::string name;
  // A file name on Linux is bytes that need not be UTF-8; decoding and encoding again gives valid
  // text for the page. `file` keeps the original bytes, so the picture can still be found.
  for (char32_t c : murmelo::unicode::decode_utf8_lossy(file.filename().string())) murmelo::unicode::append_utf8(c, name);
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  // With an error code `file_size` does not throw, and the size it returns on failure is
  // meaningless, so `ec` is tested before `size` is used.
  if (ec) co_return std::unexpected(CommandError{murmelo::core::codes::photo_unreadable, std::nullopt});
  // Checked before staging, so a refused picture leaves nothing staged. The dialog's filter alone
  // does not settle what file comes back.
  if (auto checked = mc::check_photo(name, size); !checked)
    co_return std::unexpected(command_error_from(std::move(checked.error())));
  auto info = call.staging->stage(name, mc::StagedSource::path(file), size);
  if (!info) co_return std::unexpected(command_error_from(std::move(info.error())));
  co_return Json{staged_file_json(*info)};
}

Task<Answer<void>> photo_set(CommandCall call, args::PhotoSet args) {
  // The target is read before the staging is touched, so an invalid one is answered without taking
  // the staged file.
  auto target = mc::parse_photo_target(args.kind, args.id);
  if (!target) co_return std::unexpected(invalid_target());
  auto staged = call.staging->take(args.token);
  if (!staged) co_return std::unexpected(CommandError{codes::file_not_staged, std::nullopt});
  // The name and the source are moved out, so `staged` must not be used after this call.
  co_return reply(co_await mc::set_photo(chat_of(call), *target, std::move(staged->name), std::move(staged->source)));
}

Task<Answer<void>> photo_remove(CommandCall call, args::PhotoRemove args) {
  auto target = mc::parse_photo_target(args.kind, args.id);
  if (!target) co_return std::unexpected(invalid_target());
  co_return reply(co_await mc::remove_photo(chat_of(call), *target));
}

}  // namespace vy::desktop::commands
