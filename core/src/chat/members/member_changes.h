#pragma once
// The membership and moderation commands whose answer is the changed conversation:
// adding members, renaming, ownership, moderation, restriction and the admin role;
// and one page of a chat's members for the user interface.

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

struct PermissionsUpdate {
  std::optional<std::string> send;
  std::optional<std::string> add_members;
  std::optional<std::string> edit_info;
  std::optional<std::string> pin;
};

// Absent fields stay as they are on the service; null never means unchanged.
struct ModerationUpdate {
  std::optional<PermissionsUpdate> permissions;
  std::optional<std::uint32_t> slow_mode_seconds;
};

// The `update` argument: null and a missing key are absent at both levels, other keys
// are ignored. None for a value of the wrong type or out of range.
std::optional<ModerationUpdate> read_moderation_update(const boost::json::value& value);
// Compact, absent fields left out: {"permissions":{"send":"admins"},"slow_mode_seconds":0}.
std::string moderation_update_json(const ModerationUpdate& update);

Task<Result<void>> add_members(ChatParts chat, const Uuid& conversation_id, const std::vector<Uuid>& user_ids);
// The title is sent without White_Space at either end; the service judges it.
Task<Result<void>> rename_chat(ChatParts chat, const Uuid& conversation_id, std::string_view title);
Task<Result<void>> transfer_ownership(ChatParts chat, const Uuid& conversation_id, const Uuid& user_id);
Task<Result<void>> update_moderation(ChatParts chat, const Uuid& conversation_id, ModerationUpdate update);
// Without seconds the restriction lasts until lifted (the body is {}).
Task<Result<void>> restrict_member(ChatParts chat, const Uuid& conversation_id, const Uuid& user_id,
                                   std::optional<std::uint32_t> seconds);
Task<Result<void>> unrestrict_member(ChatParts chat, const Uuid& conversation_id, const Uuid& user_id);
Task<Result<void>> set_member_admin(ChatParts chat, const Uuid& conversation_id, const Uuid& user_id, bool admin);

// {"items": [members], "next_cursor": text or null}; nothing is kept.
Task<Result<std::string>> members_page_json(ChatParts chat, const Uuid& conversation_id, std::string_view query,
                                            std::optional<std::string_view> cursor);

}  // namespace murmelo::core
