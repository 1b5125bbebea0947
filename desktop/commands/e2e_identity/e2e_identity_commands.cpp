// The encryption identity commands: status and requirement, set-up with the recovery
// words, recovery, accepting a changed key and starting over. The recovery words and
// the password are read into zeroing buffers and the argument texts wiped at once; the
// words handed to the screen leave in a reply that is wiped once sent.

#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/identity/setup.h"
#include "e2e_engine/road/key_change.h"
#include "shell/invoke.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {

mc::CoreClient& client_of(const CommandCall& call) { return *call.running().client; }
mc::ChatParts chat_of(const CommandCall& call) { return call.running().chat_core->chat_parts(); }

// [[position, word], ...]; none when an element is not such a pair.
std::optional<std::vector<mc::TypedWord>> typed_words(const boost::json::value& typed) {
  const auto* list = typed.if_array();
  if (!list) return std::nullopt;
  std::vector<mc::TypedWord> out;
  for (const auto& e : *list) {
    const auto* pair = e.if_array();
    if (!pair || pair->size() != 2) return std::nullopt;
    const auto& pos = (*pair)[0];
    const auto* word = (*pair)[1].if_string();
    std::uint64_t position = 0;
    if (pos.is_uint64()) position = pos.as_uint64();
    else if (pos.is_int64() && pos.as_int64() >= 0) position = static_cast<std::uint64_t>(pos.as_int64());
    else return std::nullopt;
    if (!word) return std::nullopt;
    out.push_back({position, mc::SecretText(std::string_view(*word))});
  }
  return out;
}

}  // namespace

Task<Answer<std::string>> e2e_status(CommandCall call) { co_return reply(co_await mc::compute_e2e_status(client_of(call))); }

Task<Answer<bool>> e2e_required(CommandCall call) { co_return reply(co_await mc::e2e_required(client_of(call))); }

Task<Answer<mc::SecretText>> e2e_begin_setup(CommandCall call) {
  auto words = co_await mc::e2e_begin_setup(client_of(call));
  if (!words) co_return std::unexpected(command_error_from(std::move(words.error())));
  co_return std::move(*words);
}

Task<Answer<void>> e2e_finish_setup(CommandCall call, args::E2eFinishSetup args) {
  auto typed = typed_words(args.typed);
  wipe_argument_texts(args.typed);
  wipe_argument_texts(call.args);
  if (!typed)
    co_return std::unexpected(CommandError::plain(shell::invalid_argument_text(
        "typed", call.entry->name, "invalid type: expected an array of [position, word] pairs")));
  co_return reply(co_await mc::e2e_finish_setup(client_of(call), chat_of(call), std::move(*typed)));
}

Task<Answer<std::vector<murmelo::json::Uuid>>> e2e_recover(CommandCall call, args::E2eRecover args) {
  co_return reply(co_await mc::e2e_recover(client_of(call), chat_of(call), std::move(args.words)));
}

Task<Answer<std::optional<std::string>>> e2e_accept_key_change(CommandCall call, args::E2eAcceptKeyChange args) {
  co_return reply(co_await mc::accept_key_change(client_of(call), chat_of(call), args.conversation_id,
                                                 std::move(args.fingerprint), args.user_id));
}

Task<Answer<mc::AuthState>> e2e_start_over(CommandCall call, args::E2eStartOver args) {
  co_return reply(co_await mc::e2e_start_over(client_of(call), std::move(args.password)));
}

}  // namespace vy::desktop::commands
