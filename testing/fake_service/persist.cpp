#include "fake_service/persist.h"

#include <boost/json.hpp>

#include "fake_service/records.h"

namespace vy::testing::fake {
namespace {

namespace json = boost::json;

json::array strings(const auto& list) {
  json::array out;
  for (const auto& s : list) out.emplace_back(s);
  return out;
}

// Readers that throw on a wrong shape; load_world_state turns that into false.
std::string str(const json::object& o, std::string_view k) { return std::string(o.at(k).as_string()); }
std::optional<std::string> ostr(const json::object& o, std::string_view k) {
  const auto& v = o.at(k);
  if (v.is_null()) return std::nullopt;
  return std::string(v.as_string());
}
bool boolean(const json::object& o, std::string_view k) { return o.at(k).as_bool(); }

json::object account_json(const Account& a) {
  json::object o;
  o["id"] = a.id;
  o["username"] = a.username;
  o["display_name"] = a.display_name;
  o["email"] = opt(a.email);
  o["password"] = a.password;
  o["role"] = a.role;
  o["locale"] = a.locale;
  o["must_change_password"] = a.must_change_password;
  o["last_seen_visible"] = a.last_seen_visible;
  if (a.privacy)
    o["privacy"] = json::object{{"last_seen", a.privacy->last_seen}, {"photo", a.privacy->photo},
                                {"phone", a.privacy->phone}, {"find", a.privacy->find},
                                {"messages", a.privacy->messages}};
  else
    o["privacy"] = nullptr;
  o["phone"] = opt(a.phone);
  o["username_locked"] = a.username_locked;
  o["deleted"] = a.deleted;
  o["totp_pending"] = opt(a.totp_pending);
  o["totp_secret"] = opt(a.totp_secret);
  o["recovery_codes"] = strings(a.recovery_codes);
  o["invites_left"] = a.invites_left;
  o["invites_frozen"] = a.invites_frozen;
  json::array invites;
  for (const auto& i : a.invites)
    invites.emplace_back(json::object{
        {"code", i.code}, {"created_at", i.created_at}, {"used_at", opt(i.used_at)}, {"used_by", opt(i.used_by)}});
  o["invites"] = std::move(invites);
  o["last_seen_at"] = opt(a.last_seen_at);
  o["device_ids"] = strings(a.device_ids);
  return o;
}

Account account_from(const json::object& o) {
  Account a;
  a.id = str(o, "id");
  a.username = str(o, "username");
  a.display_name = str(o, "display_name");
  a.email = ostr(o, "email");
  a.password = str(o, "password");
  a.role = str(o, "role");
  a.locale = str(o, "locale");
  a.must_change_password = boolean(o, "must_change_password");
  a.last_seen_visible = boolean(o, "last_seen_visible");
  if (const auto& p = o.at("privacy"); p.is_null()) {
    a.privacy.reset();
  } else {
    const auto& po = p.as_object();
    a.privacy = Privacy{str(po, "last_seen"), str(po, "photo"), str(po, "phone"), str(po, "find"),
                        str(po, "messages")};
  }
  a.phone = ostr(o, "phone");
  a.username_locked = boolean(o, "username_locked");
  a.deleted = boolean(o, "deleted");
  a.totp_pending = ostr(o, "totp_pending");
  a.totp_secret = ostr(o, "totp_secret");
  for (const auto& c : o.at("recovery_codes").as_array()) a.recovery_codes.emplace_back(c.as_string());
  a.invites_left = static_cast<int>(o.at("invites_left").as_int64());
  a.invites_frozen = boolean(o, "invites_frozen");
  for (const auto& i : o.at("invites").as_array()) {
    const auto& io = i.as_object();
    a.invites.push_back(Invite{str(io, "code"), str(io, "created_at"), ostr(io, "used_at"), ostr(io, "used_by")});
  }
  a.last_seen_at = ostr(o, "last_seen_at");
  for (const auto& d : o.at("device_ids").as_array()) a.device_ids.emplace(d.as_string());
  return a;
}

json::object session_json(const AuthSession& s) {
  return json::object{{"id", s.id},
                      {"token", s.token},
                      {"user_id", s.user_id},
                      {"device", json::object{{"id", s.device.id},
                                              {"name", s.device.name},
                                              {"platform", s.device.platform},
                                              {"app_version", s.device.app_version}}},
                      {"auth_method", s.auth_method},
                      {"created_at", s.created_at},
                      {"last_used_at", s.last_used_at}};
}

AuthSession session_from(const json::object& o) {
  const auto& d = o.at("device").as_object();
  return AuthSession{str(o, "id"),
                     str(o, "token"),
                     str(o, "user_id"),
                     Device{str(d, "id"), str(d, "name"), str(d, "platform"), str(d, "app_version")},
                     str(o, "auth_method"),
                     str(o, "created_at"),
                     str(o, "last_used_at")};
}

}  // namespace

std::string world_state_json(const World& w) {
  json::array accounts, sessions;
  for (const auto& [id, a] : w.accounts) accounts.emplace_back(account_json(a));
  for (const auto& [id, s] : w.sessions) sessions.emplace_back(session_json(s));
  json::object o{{"version", 1},
                 {"accounts", std::move(accounts)},
                 {"sessions", std::move(sessions)},
                 {"revoked_tokens", strings(w.revoked_tokens)},
                 {"waitlist", strings(w.waitlist)}};
  return json::serialize(o);
}

bool load_world_state(World& w, std::string_view text) {
  try {
    auto doc = json::parse(text).as_object();
    if (doc.at("version").as_int64() != 1) return false;
    World next;
    for (const auto& a : doc.at("accounts").as_array()) {
      auto account = account_from(a.as_object());
      next.accounts[account.id] = std::move(account);
    }
    for (const auto& s : doc.at("sessions").as_array()) {
      auto session = session_from(s.as_object());
      next.session_by_token[session.token] = session.id;
      next.sessions[session.id] = std::move(session);
    }
    for (const auto& t : doc.at("revoked_tokens").as_array()) next.revoked_tokens.emplace(t.as_string());
    for (const auto& e : doc.at("waitlist").as_array()) next.waitlist.emplace_back(e.as_string());
    w.accounts = std::move(next.accounts);
    w.sessions = std::move(next.sessions);
    w.session_by_token = std::move(next.session_by_token);
    w.revoked_tokens = std::move(next.revoked_tokens);
    w.waitlist = std::move(next.waitlist);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vy::testing::fake
