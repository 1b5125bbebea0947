#pragma once
// The sealed files an encrypted message names (its "attachment_ids"): each must be a
// finished upload of the sender; once the message is accepted the chat's members may
// download them, as the service never sees what they hold.

#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "fake_service/service.h"

namespace vy::testing::fake {

// The ids the body names, lower-cased; a problem answer for a list that does not read,
// or an id that is no finished upload of the caller ("attachment.not_found").
std::optional<Response> check_e2e_attachments(Ctx& ctx, const boost::json::object& body,
                                              std::vector<std::string>& ids);

// Makes the uploads downloadable by the members of the conversation.
void publish_e2e_attachments(Ctx& ctx, const std::string& conversation_id, const std::vector<std::string>& ids);

}  // namespace vy::testing::fake
