/*
 * Each command here builds one HTTP request under the conversation's path and hands it to
 * change_and_apply, whose result it returns as its own. Moderation passes through a typed step
 * first: read_moderation_update checks a loose JSON value, and moderation_update_json writes the
 * checked update as the request body. The member page takes another way, through
 * request_member_page, and comes back as JSON text. Nothing is kept between calls, so the commands
 * need no order among themselves.
 */
#include "chat/members/member_changes.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "json/json.h"
#include "chat/members/apply.h"
#include "result/try.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

namespace bj = boost::json;

std::string chat_path(const Uuid& conversation_id) { return "v1/conversations/" + conversation_id.to_string(); }
// `rest` is appended as it stands, so it must bring its own leading slash: "/admin" ends the path
// in the user's id followed by /admin.
std::string member_path(const Uuid& conversation_id, const Uuid& user_id, std::string_view rest) {
  return chat_path(conversation_id) + "/members/" + user_id.to_string() + std::string(rest);
}

// A policy text: absent for a missing key or null; false for any other type.
bool read_policy(const bj::object& o, std::string_view key, std::optional<std::string>& out) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return true;
  if (!it->value().is_string()) return false;
  // `out` is written on this path alone, so a caller's fresh optional stays empty for an absent
  // key, while an empty text counts as present.
  out = std::string(it->value().as_string());
  return true;
}

}  // namespace

std::optional<ModerationUpdate> read_moderation_update(const bj::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.as_object();
  ModerationUpdate update;
  // An empty object here still yields a present PermissionsUpdate with four empty fields, which is
  // later written as "permissions":{}.
  if (auto it = o.find("permissions"); it != o.end() && !it->value().is_null()) {
    if (!it->value().is_object()) return std::nullopt;
    const auto& p = it->value().as_object();
    PermissionsUpdate perms;
    if (!read_policy(p, "send", perms.send) || !read_policy(p, "add_members", perms.add_members) ||
        !read_policy(p, "edit_info", perms.edit_info) || !read_policy(p, "pin", perms.pin)) {
      return std::nullopt;
    }
    update.permissions = std::move(perms);
  }
  if (auto it = o.find("slow_mode_seconds"); it != o.end() && !it->value().is_null()) {
    // Only an integer written without fraction or exponent reads as one.
    const auto& v = it->value();
    // Boost.JSON keeps signed and unsigned integers as separate kinds, so both are accepted. The
    // range is checked before the cast: 4294967296 would otherwise wrap to 0 and pass as a valid
    // setting.
    if (v.is_int64()) {
      const auto n = v.as_int64();
      if (n < 0 || n > 4294967295) return std::nullopt;
      update.slow_mode_seconds = static_cast<std::uint32_t>(n);
    } else if (v.is_uint64()) {
      if (v.as_uint64() > 4294967295u) return std::nullopt;
      update.slow_mode_seconds = static_cast<std::uint32_t>(v.as_uint64());
    } else {
      return std::nullopt;
    }
  }
  return update;
}

std::string moderation_update_json(const ModerationUpdate& update) {
  bj::object o;
  if (update.permissions) {
    bj::object p;
    // An empty field leaves its key out instead of writing null, which keeps "absent" the one way
    // to say unchanged.
    const auto put = [&](std::string_view key, const std::optional<std::string>& v) {
      if (v) p[key] = *v;
    };
    put("send", update.permissions->send);
    put("add_members", update.permissions->add_members);
    put("edit_info", update.permissions->edit_info);
    put("pin", update.permissions->pin);
    o["permissions"] = std::move(p);
  }
  // Presence is tested, not the value: a set 0 is written as "slow_mode_seconds":0 and is not
  // taken for unchanged.
  if (update.slow_mode_seconds) o["slow_mode_seconds"] = *update.slow_mode_seconds;
  return bj::serialize(o);
}

Task<Result<void>> add_members(ChatParts chat, const Uuid& conversation_id, const std::vector<Uuid>& user_ids) {
  bj::array ids;
  // Order and duplicates pass through as given, and an empty list goes out as an empty array.
  for (const auto& id : user_ids) ids.emplace_back(id.to_string());
  bj::object body;
  body["user_ids"] = std::move(ids);
  co_return co_await change_and_apply(chat, HttpMethod::post, chat_path(conversation_id) + "/members",
                                      bj::serialize(body));
}

Task<Result<void>> rename_chat(ChatParts chat, const Uuid& conversation_id, std::string_view title) {
  bj::object body;
  // A title of nothing but white space becomes an empty text and is still sent.
  body["title"] = unicode::trim(title);
  co_return co_await change_and_apply(chat, HttpMethod::patch, chat_path(conversation_id), bj::serialize(body));
}

Task<Result<void>> transfer_ownership(ChatParts chat, const Uuid& conversation_id, const Uuid& user_id) {
  bj::object body;
  body["user_id"] = user_id.to_string();
  co_return co_await change_and_apply(chat, HttpMethod::post, chat_path(conversation_id) + "/owner",
                                      bj::serialize(body));
}

Task<Result<void>> update_moderation(ChatParts chat, const Uuid& conversation_id, ModerationUpdate update) {
  co_return co_await change_and_apply(chat, HttpMethod::put, chat_path(conversation_id) + "/moderation",
                                      moderation_update_json(update));
}

Task<Result<void>> restrict_member(ChatParts chat, const Uuid& conversation_id, const Uuid& user_id,
                                   std::optional<std::uint32_t> seconds) {
  bj::object body;
  // Zero seconds is written as 0, which differs from the empty body of a restriction without an
  // end.
  if (seconds) body["seconds"] = *seconds;
  co_return co_await change_and_apply(chat, HttpMethod::put, member_path(conversation_id, user_id, "/restriction"),
                                      bj::serialize(body));
}

Task<Result<void>> unrestrict_member(ChatParts chat, const Uuid& conversation_id, const Uuid& user_id) {
  // This uses the path that restrict_member puts to, with no body at all rather than {}.
  co_return co_await change_and_apply(chat, HttpMethod::del, member_path(conversation_id, user_id, "/restriction"),
                                      std::nullopt);
}

Task<Result<void>> set_member_admin(ChatParts chat, const Uuid& conversation_id, const Uuid& user_id, bool admin) {
  bj::object body;
  body["admin"] = admin;
  co_return co_await change_and_apply(chat, HttpMethod::put, member_path(conversation_id, user_id, "/admin"),
                                      bj::serialize(body));
}

Task<Result<std::string>> members_page_json(ChatParts chat, const Uuid& conversation_id, std::string_view query,
                                            std::optional<std::string_view> cursor) {
  // A failed request ends the coroutine here with its error, so only a received page is turned
  // into text.
  VY_CO_TRY(auto page, co_await request_member_page(chat, conversation_id, query, cursor));
  co_return json::write_text(page);
}

}  // namespace murmelo::core
