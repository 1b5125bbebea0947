#pragma once
// Device linking as the commands run it. The new computer begins a link, shows the
// code and steps until the history has come over; the old computer lists waiting
// links, approves one with the typed code (or offers its own) and steps while it
// hands over the account key and its history. Every step answers a word, never a
// failure, for the ends of a link ("done", "partial", "wrong_code", "ended").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/state/chat_parts.h"
#include "session/session_state.h"
#include "e2e_engine/link/relay.h"
#include "e2e_engine/link/sessions.h"
#include "session/secret_text.h"

namespace murmelo::core {

struct LinkBegun {
  Uuid link_id;
  SecretText code;
  std::string expires_at;
};

struct LinkOffer {
  Uuid link_id;
  SecretText code;
  std::string qr;
};

// New computer.
Task<Result<LinkBegun>> e2e_link_begin(CoreClient& client);
Task<Result<std::string>> e2e_link_step(CoreClient& client, ChatParts chat);
Task<Result<LinkProgress>> e2e_link_moved(CoreClient& client);
Task<Result<bool>> e2e_link_cancel(CoreClient& client, ChatParts chat);

// Old computer.
Task<Result<std::vector<Link>>> e2e_links(CoreClient& client);
Task<Result<void>> e2e_link_approve(CoreClient& client, const Uuid& link_id, SecretText code,
                                    std::optional<SecretText> words);
Task<Result<LinkOffer>> e2e_link_offer(CoreClient& client, const Uuid& link_id, std::optional<SecretText> words);
Task<Result<std::string>> e2e_link_approve_step(CoreClient& client, ChatParts chat);
Task<Result<void>> e2e_link_abort(CoreClient& client);

// The ids of the encrypted chats of the chat list, in its order.
Task<std::vector<Uuid>> encrypted_chat_ids(ChatParts chat);

// Stores one page of moved history in one transaction.
Task<Result<void>> import_history_page(CoreClient& client, const std::shared_ptr<EngineSlot>& slot,
                                       const MovedPage& page);

}  // namespace murmelo::core
