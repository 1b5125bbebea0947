#pragma once
// The records of spaces and their channels as the service sends them and the user
// interface reads them: a space, a person who runs one, one channel of a space's
// list, and the new-channel argument. Values such as visibility and roles pass
// through unchecked; the service and the screens decide what they mean.

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "json/json.h"
#include "model/conversation_parts.h"
#include "model/me.h"
#include "model/page_records.h"
#include "model/space_records.h"
#include "model/users.h"
#include "runtime/runtime.h"
#include "api/http_client.h"

namespace murmelo::core {

// One channel of a space's channel list.
struct ChannelCard {
  Uuid id;
  std::string title;
  std::int32_t member_count = 0;
  bool large = false;
  bool joined = false;
  std::optional<std::string> last_message_at;
  ChannelInfo channel;
  std::optional<Photo> photo;
  friend bool operator==(const ChannelCard&, const ChannelCard&) = default;
};
constexpr auto json_record(json::Tag<ChannelCard>) {
  return json::record("ChannelCard", json::required("id", &ChannelCard::id),
                      json::required("title", &ChannelCard::title),
                      json::required("member_count", &ChannelCard::member_count),
                      json::defaulted("large", &ChannelCard::large), json::required("joined", &ChannelCard::joined),
                      json::optional("last_message_at", &ChannelCard::last_message_at),
                      json::required("channel", &ChannelCard::channel), json::optional("photo", &ChannelCard::photo));
}

// The `channel` argument of channel_create.
struct NewChannel {
  std::string title;
  bool public_ = false;
  std::optional<std::string> topic;
  bool admins_only = false;
  bool allow_thread_replies = false;
  std::vector<Uuid> member_ids;
  friend bool operator==(const NewChannel&, const NewChannel&) = default;
};
constexpr auto json_record(json::Tag<NewChannel>) {
  return json::record("NewChannel", json::required("title", &NewChannel::title),
                      json::required("public", &NewChannel::public_), json::optional("topic", &NewChannel::topic),
                      json::defaulted("admins_only", &NewChannel::admins_only),
                      json::defaulted("allow_thread_replies", &NewChannel::allow_thread_replies),
                      json::defaulted("member_ids", &NewChannel::member_ids));
}

// The display order of the user's spaces: the company space first, then by the
// lower-cased name compared as bytes; equal keys keep the service's order.
void sort_spaces(std::vector<Space>& spaces);

// The reply of a command that answers with one space.
std::string write_space_reply(const Space& space);

// Removes the members whose value is null from an object's top level; anything else
// is returned as it is.
boost::json::value strip_json_nulls(boost::json::value value);

// Sends a prepared request and reads its 2xx answer as exactly one Space.
Task<Result<Space>> send_decode_space(HttpRequest request);

}  // namespace murmelo::core
