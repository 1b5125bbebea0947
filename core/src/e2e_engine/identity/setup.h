#pragma once
// This computer's place in the account's encryption: device registration and the
// key-package stock, the status, set-up with the recovery words, recovery on another
// computer, accepting a contact's changed key and starting encryption over.
//
// Each command takes, in this order: the engine, the session token, then the engine
// lock; the chat-state lock is taken and released before the engine opens. Recovery
// words and passwords stay in zeroing buffers and never reach an error or a log.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/state/chat_parts.h"
#include "e2e_engine/identity/engine_slot.h"
#include "session/auth_state.h"
#include "session/secret_text.h"

namespace murmelo::core {

// One typed check word: its position (from 0) and the text typed.
struct TypedWord {
  std::uint64_t position = 0;
  SecretText word;
};

Task<Result<void>> register_device(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                   const e2e::identity::AccountKey& key);
Task<Result<void>> top_up_key_packages(const ApiContext& api, std::string_view token, OpenEngine& engine);

// "needs_setup", "needs_recovery", "ready" or "replaced".
Task<Result<std::string>> compute_e2e_status(CoreClient& client);
Task<Result<bool>> e2e_required(CoreClient& client);

// The 12 words, lowercase, joined by single spaces.
Task<Result<SecretText>> e2e_begin_setup(CoreClient& client);
Task<Result<void>> e2e_finish_setup(CoreClient& client, ChatParts chat, std::vector<TypedWord> typed);
// Recovery on this computer with the recovery words, under the engine lock the caller
// holds: the device registered with the account key the words open, its seed stored and
// key packages topped up. The caller then rejoins the encrypted chats (groups/joins.h's
// e2e_recover). The words are cleared.
Task<Result<void>> recover_identity(SessionCore& core, EngineGuard& guard, std::string_view token, SecretText& words);
// Whose code: the other person of a direct chat, or `person`, a member of a group (a
// group needs one). Without `fingerprint`: the security code of the key the directory
// now shows, nothing changed; asked about a `person`, none when that key is the one held
// here. With it: pins that key only when it is the one the code names ("e2e.key_changed"
// otherwise), and answers none.
Task<Result<std::optional<std::string>>> e2e_accept_key_change(CoreClient& client, ChatParts chat,
                                                               const Uuid& conversation,
                                                               std::optional<std::string> fingerprint,
                                                               std::optional<Uuid> person = std::nullopt);
Task<Result<AuthState>> e2e_start_over(CoreClient& client, SecretText password);

}  // namespace murmelo::core
