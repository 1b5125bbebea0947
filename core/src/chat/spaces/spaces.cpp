/*
 * Runs the space and channel commands against the service and brings the chat state up to date
 * after them. A command builds an ApiCall and sends it under the session token; only once that has
 * succeeded does a reload follow. Join, leave, create and update reload the spaces and the chat
 * list, adding or removing a member reloads the spaces alone, and a role change reloads nothing.
 * Creating or joining a channel hands the returned conversation to apply_conversation instead.
 * Reads of one space or of a page return their answer without touching the chat state.
 */
#include "chat/spaces/spaces.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "api/address.h"
#include "chat/chat_list/refresh.h"
#include "chat/chat_list/refresh.h"
#include "chat/conversation/conversation_fetch.h"
#include "chat/members/apply.h"
#include "chat/state/list_events.h"
#include "logging/log.h"
#include "result/try.h"
#include "session/authorized.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

// `rest` is appended as it stands, so it must bring its own leading slash, as in "/members".
std::string path_of(const Uuid& space_id, std::string_view rest = {}) {
  return "v1/spaces/" + space_id.to_string() + std::string(rest);
}

bool blank(std::string_view text) { return unicode::trim(text).empty(); }

// After a change the service made, a failed reload is only logged: the change stands,
// and failing the command would invite a retry that makes it twice.
void note_reload(const Result<void>& reloaded) {
  if (!reloaded)
    logging::logger("murmelo_core::chat::spaces")
        ->info("could not reload after a space change code={}", client_error_code(reloaded.error()));
}

ApiCall json_call(HttpMethod method, std::string path, const boost::json::value& body) {
  return ApiCall{method, std::move(path), JsonBody(boost::json::serialize(body))};
}

boost::json::array id_array(const std::vector<Uuid>& ids) {
  boost::json::array out;
  for (const auto& id : ids) out.emplace_back(id.to_string());
  return out;
}

// Shared by the calls that are answered with one space. The lambda passes `call` without moving
// from it, so it can build the request again if it is run more than once.
Task<Result<Space>> send_space(ChatParts chat, ApiCall call) {
  co_return co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_decode_space(make_api_request(chat.session.api, call, token));
  });
}

// `query` and `cursor` are views, not copies: the caller's text must stay alive until the task has
// finished. `path` is owned by the coroutine and copied into each request the lambda builds.
template <class T>
Task<Result<Page<T>>> list_page(ChatParts chat, std::string path, std::string_view query,
                                std::optional<std::string_view> cursor) {
  co_return co_await with_session_token(chat.session, [&](std::string_view token) {
    HttpRequest request = make_api_request(chat.session.api, ApiCall{HttpMethod::get, path, {}}, token);
    add_query(request, list_query_params(query, cursor));
    return send_read<Page<T>>(std::move(request), json::Rules::service);
  });
}

}  // namespace

Task<Result<void>> refresh_spaces(ChatParts chat) {
  // Named: g++ 12 destroys the temporaries of an awaited call twice.
  ApiCall call{HttpMethod::get, "v1/spaces", {}};
  VY_CO_TRY(auto list, co_await authorized_read<Items<Space>>(chat.session, std::move(call)));
  // Sorted before it is stored, so the state and the event below carry the same display order.
  sort_spaces(list.items);
  {
    auto state = co_await chat.state.lock();
    // Copied rather than moved, because the event is built from the same list after the lock is
    // released.
    state->spaces = list.items;
  }
  emit_event(chat.out, spaces_event(list.items));
  co_return Result<void>{};
}

Task<Result<void>> refresh_spaces_and_chats(ChatParts chat) {
  // A failed spaces load ends here with its error, and the chat list is not reloaded.
  if (auto spaces = co_await refresh_spaces(chat); !spaces) co_return spaces;
  co_return co_await refresh_chat_list(chat);
}

// Used by leave_space with the user's own id and by remove_space_member with another's. This is
// not a coroutine: the path is built from both ids before the call returns.
Task<Result<void>> delete_space_member(const ApiContext& api, std::string_view token, const Uuid& space_id,
                                       const Uuid& user_id) {
  return send_expect_success(
      build_api_request(api, HttpMethod::del, path_of(space_id, "/members/" + user_id.to_string()), token));
}

Task<Result<void>> join_space(ChatParts chat, const Uuid& space_id) {
  ApiCall join{HttpMethod::post, path_of(space_id, "/join"), {}};
  // The returned space is not used here; the reload below fetches the whole list anew.
  VY_CO_TRY_VOID(co_await send_space(chat, std::move(join)));
  note_reload(co_await refresh_spaces_and_chats(chat));
  co_return Result<void>{};
}

Task<Result<void>> leave_space(ChatParts chat, const Uuid& space_id) {
  // The service has no separate leave call here: leaving is the removal of one's own membership,
  // so the user's id is needed first. Without it the command ends before the DELETE is sent.
  auto me = co_await current_me(chat.session);
  if (!me) co_return std::unexpected(ClientError::wrong_state());
  const Uuid own = me->id;
  auto left = co_await with_session_token(chat.session, [&](std::string_view token) {
    return delete_space_member(chat.session.api, token, space_id, own);
  });
  if (!left) co_return left;
  note_reload(co_await refresh_spaces_and_chats(chat));
  co_return Result<void>{};
}

// A company space overrides two arguments: `open` and `member_ids` are ignored, the list goes out
// empty and the visibility is "open". For example, name " Team ", no icon, open false, two members
// and company true give {"is_company":true,"member_ids":[],"name":"Team","visibility":"open"}.
boost::json::value space_create_body(std::string_view name, std::optional<std::string_view> icon, bool open,
                                     const std::vector<Uuid>& member_ids, bool company) {
  // Members in ascending key order; the object keeps them as inserted.
  boost::json::object body;
  if (icon && !blank(*icon))
    body["icon"] = *icon;
  else
    body["icon"] = nullptr;
  body["is_company"] = company;
  body["member_ids"] = company ? boost::json::array{} : id_array(member_ids);
  body["name"] = unicode::trim(name);
  body["visibility"] = (open || company) ? "open" : "private";
  // Drops the null icon set above, so the key is missing from the body rather than sent as null.
  return strip_json_nulls(std::move(body));
}

Task<Result<Uuid>> create_space(ChatParts chat, std::string_view name, std::optional<std::string_view> icon,
                                bool open, const std::vector<Uuid>& member_ids, bool company) {
  auto body = space_create_body(name, icon, open, member_ids, company);
  ApiCall call = json_call(HttpMethod::post, "v1/spaces", body);
  VY_CO_TRY(auto made, co_await send_space(chat, std::move(call)));
  note_reload(co_await refresh_spaces_and_chats(chat));
  co_return made.id;
}

Task<Result<Space>> update_space(ChatParts chat, const Uuid& space_id, std::optional<std::string_view> name,
                                 std::optional<std::string_view> icon) {
  boost::json::object body;
  // An absent value adds no key, while a blank one is sent as an empty string: icon "  " with no
  // name gives {"icon":""}. With neither given, the PATCH still goes out with the body {}.
  if (icon) body["icon"] = unicode::trim(*icon);
  if (name) body["name"] = unicode::trim(*name);
  ApiCall call = json_call(HttpMethod::patch, path_of(space_id), body);
  auto changed = co_await send_space(chat, std::move(call));
  if (!changed) co_return changed;
  note_reload(co_await refresh_spaces_and_chats(chat));
  // The answer is the space decoded from the PATCH, not the entry the reload brought, so it is
  // there even when the reload failed.
  co_return changed;
}

Task<Result<void>> set_space_role(ChatParts chat, const Uuid& space_id, const Uuid& user_id, std::string_view role) {
  // The match is exact and case-sensitive, so "Admin" is refused.
  if (role != "owner" && role != "admin" && role != "member") co_return std::unexpected(ClientError::wrong_state());
  boost::json::object body;
  body["role"] = role;
  ApiCall call = json_call(HttpMethod::put, path_of(space_id, "/members/" + user_id.to_string() + "/role"), body);
  // No reload follows, so the stored spaces stay as they were until the next refresh_spaces.
  co_return co_await authorized_send(chat.session, std::move(call));
}

Task<Result<void>> remove_space_member(ChatParts chat, const Uuid& space_id, const Uuid& user_id) {
  auto removed = co_await with_session_token(chat.session, [&](std::string_view token) {
    return delete_space_member(chat.session.api, token, space_id, user_id);
  });
  if (!removed) co_return removed;
  // Only the spaces are reloaded; the chat list is left as it is, unlike in leave_space.
  note_reload(co_await refresh_spaces(chat));
  co_return Result<void>{};
}

Task<Result<void>> add_space_members(ChatParts chat, const Uuid& space_id, const std::vector<Uuid>& user_ids) {
  boost::json::object body;
  body["user_ids"] = id_array(user_ids);
  ApiCall call = json_call(HttpMethod::post, path_of(space_id, "/members"), body);
  // The answer must decode as a space even though its content is not used; otherwise the command
  // fails before the reload.
  VY_CO_TRY_VOID(co_await send_space(chat, std::move(call)));
  note_reload(co_await refresh_spaces(chat));
  co_return Result<void>{};
}

Task<Result<Space>> get_space(ChatParts chat, const Uuid& space_id) {
  ApiCall get{HttpMethod::get, path_of(space_id), {}};
  co_return co_await send_space(chat, std::move(get));
}

Task<Result<Page<Space>>> browse_spaces(ChatParts chat, std::string_view query,
                                        std::optional<std::string_view> cursor) {
  // These are listings to look through: the page goes to the caller in the service's order and
  // never into `state->spaces`.
  co_return co_await list_page<Space>(chat, "v1/spaces/browse", query, cursor);
}

Task<Result<Page<SpaceMember>>> space_members_page(ChatParts chat, const Uuid& space_id, std::string_view query,
                                                   std::optional<std::string_view> cursor) {
  co_return co_await list_page<SpaceMember>(chat, path_of(space_id, "/members"), query, cursor);
}

Task<Result<Page<ChannelCard>>> space_channels_page(ChatParts chat, const Uuid& space_id, std::string_view query,
                                                    std::optional<std::string_view> cursor) {
  co_return co_await list_page<ChannelCard>(chat, path_of(space_id, "/channels"), query, cursor);
}

// Turns the flags into the words the request uses. Title " News ", public, admins only and a blank
// topic give
// {"allow_thread_replies":false,"member_ids":[],"posting_policy":"admins","title":"News","visibility":"public"}.
boost::json::value channel_create_body(const NewChannel& channel) {
  boost::json::object body;
  body["allow_thread_replies"] = channel.allow_thread_replies;
  body["member_ids"] = id_array(channel.member_ids);
  body["posting_policy"] = channel.admins_only ? "admins" : "everyone";
  body["title"] = unicode::trim(channel.title);
  if (channel.topic && !blank(*channel.topic))
    body["topic"] = *channel.topic;
  else
    body["topic"] = nullptr;
  body["visibility"] = channel.public_ ? "public" : "private";
  return strip_json_nulls(std::move(body));
}

namespace {

// The common second half of creating and joining a channel: both are answered with a conversation,
// which is then applied locally.
Task<Result<Uuid>> send_and_apply(ChatParts chat, ApiCall call) {
  auto conversation = co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_decode_conversation(make_api_request(chat.session.api, call, token));
  });
  if (!conversation) co_return std::unexpected(std::move(conversation.error()));
  // Copied out before the conversation is moved into apply_conversation, since the id is still
  // needed for the result.
  const Uuid id = conversation->id;
  auto applied = co_await apply_conversation(chat, std::move(*conversation));
  // By now the service has made the change, so an error from applying it is logged and the id is
  // returned all the same.
  if (!applied) note_reload(std::unexpected(std::move(applied.error())));
  co_return id;
}

}  // namespace

Task<Result<Uuid>> create_channel(ChatParts chat, const Uuid& space_id, const NewChannel& channel) {
  ApiCall call = json_call(HttpMethod::post, path_of(space_id, "/channels"), channel_create_body(channel));
  co_return co_await send_and_apply(chat, std::move(call));
}

Task<Result<Uuid>> join_channel(ChatParts chat, const Uuid& conversation_id) {
  ApiCall call{HttpMethod::post, "v1/conversations/" + conversation_id.to_string() + "/join", {}};
  co_return co_await send_and_apply(chat, std::move(call));
}

}  // namespace murmelo::core
