#pragma once
// The user's spaces and what changes them: the list kept in the chat state and
// pushed as the `spaces` event, joining, leaving, creating, editing, member roles
// and removals, the space listings and the channel commands. Every operation sends
// one request with the session token (no session: "client.wrong_state", nothing
// sent) and lets the service decide what is allowed; a change the service made is
// followed by the reload the command owes, whose failure is logged and leaves the
// change answered as made.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client_error.h"
#include "chat/spaces/records.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// GET v1/spaces: the list sorted into display order replaces the chat state's whole
// and goes out as `spaces`. On failure the list stays and nothing is emitted.
Task<Result<void>> refresh_spaces(ChatParts chat);
// refresh_spaces, then the chat list; the first failure is the result.
Task<Result<void>> refresh_spaces_and_chats(ChatParts chat);

// DELETE v1/spaces/{space}/members/{user} with the given token; any 2xx is success.
Task<Result<void>> delete_space_member(const ApiContext& api, std::string_view token, const Uuid& space_id,
                                       const Uuid& user_id);

Task<Result<void>> join_space(ChatParts chat, const Uuid& space_id);
Task<Result<void>> leave_space(ChatParts chat, const Uuid& space_id);

// The new space's id.
Task<Result<Uuid>> create_space(ChatParts chat, std::string_view name, std::optional<std::string_view> icon,
                                bool open, const std::vector<Uuid>& member_ids, bool company);
// None leaves a value as it is; the answer is the PATCH's space.
Task<Result<Space>> update_space(ChatParts chat, const Uuid& space_id, std::optional<std::string_view> name,
                                 std::optional<std::string_view> icon);

// A role other than "owner", "admin" or "member" is "client.wrong_state", nothing sent.
Task<Result<void>> set_space_role(ChatParts chat, const Uuid& space_id, const Uuid& user_id, std::string_view role);
Task<Result<void>> remove_space_member(ChatParts chat, const Uuid& space_id, const Uuid& user_id);
Task<Result<void>> add_space_members(ChatParts chat, const Uuid& space_id, const std::vector<Uuid>& user_ids);

Task<Result<Space>> get_space(ChatParts chat, const Uuid& space_id);
Task<Result<Page<Space>>> browse_spaces(ChatParts chat, std::string_view query, std::optional<std::string_view> cursor);
Task<Result<Page<SpaceMember>>> space_members_page(ChatParts chat, const Uuid& space_id, std::string_view query,
                                                   std::optional<std::string_view> cursor);
Task<Result<Page<ChannelCard>>> space_channels_page(ChatParts chat, const Uuid& space_id, std::string_view query,
                                                    std::optional<std::string_view> cursor);

// The body channel_create sends (sorted keys, a blank topic left out).
boost::json::value channel_create_body(const NewChannel& channel);
// The body space_create sends (sorted keys, a blank icon left out).
boost::json::value space_create_body(std::string_view name, std::optional<std::string_view> icon, bool open,
                                     const std::vector<Uuid>& member_ids, bool company);

// The channel's conversation id, after the returned conversation was applied.
Task<Result<Uuid>> create_channel(ChatParts chat, const Uuid& space_id, const NewChannel& channel);
Task<Result<Uuid>> join_channel(ChatParts chat, const Uuid& conversation_id);

}  // namespace murmelo::core
