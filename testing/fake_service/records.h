#pragma once
// The service's records as JSON, keys in the order the client's records declare them.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "fake_service/state.h"

namespace vy::testing::fake {

boost::json::object me_json(const Account& a);
// A chat user as `viewer` sees them.
boost::json::object user_json(const World& w, const Account& a);
boost::json::object member_json(const World& w, const Member& m);
boost::json::object message_json(const World& w, const Conversation& c, const Message& m, const std::string& viewer);
boost::json::object draft_json(const Draft& d);
boost::json::object settings_json(const ChatSettings& s);
boost::json::object summary_json(const World& w, const Conversation& c, const std::string& viewer);
boost::json::object conversation_json(const World& w, const Conversation& c, const std::string& viewer);
boost::json::object session_json(const AuthSession& s, bool current);
boost::json::object scheduled_json(const ScheduledMessage& s);
boost::json::object attachment_json(const Attachment& a);
boost::json::object call_json(const Call& c);
boost::json::object upload_limits_json(const UploadLimits& l);
boost::json::object policy_json(const Policy& p);
boost::json::object invite_json(const World& w, const Invite& i);
boost::json::object folder_json(const Folder& f);
boost::json::object folder_list_json(const FolderSet& set);
// A space as `viewer` sees it.
boost::json::object space_json(const World& w, const SpaceRecord& s, const std::string& viewer,
                               std::size_t channel_count);
boost::json::object blocked_json(const World& w, const Account& a, const std::string& blocked_at);
// `source`: "added" for a contact added by hand, "chat" for one met in a direct chat.
boost::json::object contact_json(const World& w, const Account& a, std::string_view source,
                                 const std::string& added_at);
boost::json::value opt(const std::optional<std::string>& v);
boost::json::value opt_int(const std::optional<std::int64_t>& v);
boost::json::array string_array(const std::vector<std::string>& items);

// A realtime frame {"type", "data"} as text.
std::string frame_text(std::string_view type, boost::json::value data);

}  // namespace vy::testing::fake
