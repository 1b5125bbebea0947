// Authentication and account routes: sign-in with an optional second factor,
// sessions, the account record, password change and reset, two-step verification,
// sign-up and invites.

#include <algorithm>

#include "fake_service/realtime_frames.h"
#include "fake_service/records.h"
#include "fake_service/service.h"
#include "fake_service/totp.h"

namespace vy::testing::fake {
namespace {

namespace json = boost::json;

// Compared with utf8_length and not with the size in bytes. Password change, password reset and
// sign-up share it.
constexpr std::size_t kMinPassword = 8;
// Counts wrong codes for one pending sign-in. The first four leave it open; the fifth removes it,
// and the next try gets auth.mfa_token_invalid even with a right code.
constexpr int kMaxCodeAttempts = 5;

// The shared answer when the body cannot be read as an object or a required field is missing.
// Handlers give it before they change anything.
Response bad_body(const Ctx& ctx) { return ctx.problem(400, "request.invalid"); }

// One set of audiences serves all five privacy settings that patch_me accepts.
bool valid_audience(const std::string& v) { return v == "everyone" || v == "contacts" || v == "nobody"; }
bool valid_locale(const std::string& v) { return v == "en" || v == "ar"; }

std::string trim_ascii(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  // Text made of nothing but blanks ends here. Without this check, substr would be called with
  // npos as its start and throw.
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  // For two blanks, "ab" and one blank, first is 2 and last is 3, so two characters are taken.
  return s.substr(first, last - first + 1);
}

// The device a sign-in names: the id it already had with this account when it
// presents one (as its id or among its earlier ids), else a new one.
Device resolve_device(World& w, Account& a, const json::object* dev) {
  Device d;
  if (dev) {
    d.name = get_string(*dev, "name").value_or("");
    d.platform = get_string(*dev, "platform").value_or("");
    d.app_version = get_string(*dev, "app_version").value_or("");
    // The current id goes in before the earlier ones, so it wins if the account knows several of
    // them. Ids are put in lower case first, because the lookup in device_ids is exact.
    std::vector<std::string> candidates;
    if (auto id = get_string(*dev, "id")) candidates.push_back(lower_ascii(*id));
    if (auto it = dev->find("known_ids"); it != dev->end() && it->value().is_array()) {
      for (const auto& v : it->value().as_array()) {
        if (v.is_string()) candidates.push_back(lower_ascii(v.as_string()));
      }
    }
    for (const auto& c : candidates) {
      if (a.device_ids.count(c)) {
        d.id = c;
        break;
      }
    }
  }
  (void)w;
  // Reached with no device object, with no ids in it, or with ids this account has not seen. An
  // unknown id is thus not adopted but replaced: a client sending X to an account that does not
  // know X gets a new id back in the session.
  if (d.id.empty()) d.id = new_uuid();
  // Remembers the id so that the next sign-in from this device finds it. For an id already known
  // this changes nothing.
  a.device_ids.insert(d.id);
  return d;
}

// The last step shared by password sign-in, second factor and sign-up. It checks nothing itself,
// so callers must have finished their checks before they come here.
json::object login_ok(World& w, Account& a, Device device, std::string method) {
  AuthSession& s = create_session(w, a.id, std::move(device), std::move(method));
  json::object o;
  o["status"] = "ok";
  o["token"] = s.token;
  o["session"] = session_json(s, true);
  o["user"] = me_json(a);
  // Written as null so that this answer has the same five keys as the one login gives when a
  // second factor is needed.
  o["mfa_token"] = nullptr;
  return o;
}

// Null when the key is missing or is not an object, which resolve_device accepts. The pointer
// refers into body, so body has to outlive its use.
const json::object* device_of(const json::object& body) {
  auto it = body.find("device");
  if (it == body.end() || !it->value().is_object()) return nullptr;
  return &it->value().as_object();
}

Response login(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto password = get_string(*body, "password");
  auto login_name = get_string(*body, "email");
  // The email field wins when both are sent. Either one goes through the same lookup.
  if (!login_name) login_name = get_string(*body, "username");
  if (!password || !login_name) return bad_body(ctx);
  const Account* found = ctx.w.account_by_login(*login_name);
  // An unknown name and a wrong password give the same answer, so the reply does not tell which of
  // them was wrong.
  if (!found || found->password != *password) return ctx.problem(401, "auth.invalid_credentials");
  // The lookup by login name is held as a const pointer; this second one by id gives an account
  // that resolve_device can add a device to.
  Account& a = *ctx.w.account(found->id);
  Device device = resolve_device(ctx.w, a, device_of(*body));
  if (a.totp_secret) {
    const std::string token = new_token();
    // Keeps the device with the half-finished sign-in, because the second step sends just a token
    // and a code. The entry lasts 300 seconds and starts with no wrong codes. No session exists
    // yet.
    ctx.w.mfa[token] = PendingMfa{a.id, std::move(device), ctx.w.now() + std::chrono::seconds(300), 0};
    json::object o;
    o["status"] = "mfa_required";
    o["token"] = nullptr;
    o["session"] = nullptr;
    o["user"] = nullptr;
    o["mfa_token"] = token;
    return Response::json(200, o);
  }
  return Response::json(200, login_ok(ctx.w, a, std::move(device), "password"));
}

// A recovery code is used up when it signs in.
bool take_recovery_code(Account& a, const std::string& code) {
  // An exact comparison, so the code must be sent with its dash, in the form 1234-5678 that
  // totp_enable hands out.
  auto it = std::find(a.recovery_codes.begin(), a.recovery_codes.end(), code);
  if (it == a.recovery_codes.end()) return false;
  a.recovery_codes.erase(it);
  return true;
}

Response login_totp(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto token = get_string(*body, "mfa_token");
  const auto code = get_string(*body, "code");
  if (!token || !code) return bad_body(ctx);
  auto it = ctx.w.mfa.find(*token);
  // An expired entry is removed when someone tries to use it. Unknown and expired tokens get the
  // same answer, and a token is still good at the exact moment of its expiry.
  if (it == ctx.w.mfa.end() || it->second.expires < ctx.w.now()) {
    if (it != ctx.w.mfa.end()) ctx.w.mfa.erase(it);
    return ctx.problem(401, "auth.mfa_token_invalid");
  }
  Account* a = ctx.w.account(it->second.user_id);
  // The account is looked at again because it may have been deleted, or have had its second factor
  // switched off, since the password was accepted.
  if (!a || a->deleted || !a->totp_secret) {
    ctx.w.mfa.erase(it);
    return ctx.problem(401, "auth.mfa_token_invalid");
  }
  // The app's code is tried first, and the recovery codes are searched just when it fails. An
  // accepted app code therefore never uses up a recovery code.
  const bool by_app = totp_accepts(*a->totp_secret, *code, ctx.w.unix_now());
  if (!by_app && !take_recovery_code(*a, *code)) {
    // A few wrong codes are allowed; then the sign-in has to start again.
    if (++it->second.wrong_codes >= kMaxCodeAttempts) ctx.w.mfa.erase(it);
    return ctx.problem(401, "auth.invalid_code");
  }
  // The device has to be moved out before the erase on the next line, which destroys the entry
  // that it refers to. Erasing also means the token works for one sign-in.
  Device device = std::move(it->second.device);
  ctx.w.mfa.erase(it);
  return Response::json(200, login_ok(ctx.w, *a, std::move(device), by_app ? "password+totp" : "password+recovery_code"));
}

Response logout(Ctx& ctx) {
  // Copied up front, since the session's record is erased at the end and the id is needed up to
  // that point.
  const std::string id = ctx.session->id;
  ctx.service.close_auth_session(id, 1008, "session_ended");
  // The token is read from the session here, so this has to happen before the session itself is
  // erased.
  ctx.w.session_by_token.erase(ctx.session->token);
  ctx.w.missed_frames.erase(id);
  ctx.w.sessions.erase(id);
  return Response::no_content();
}

Response get_me(Ctx& ctx) { return Response::json(200, me_json(*ctx.me)); }

// Sends the account's present state to the user's contacts, so it must be called after the change.
// One frame serves them all.
void announce_user(Ctx& ctx) {
  const auto frame = user_updated_frame(user_json(ctx.w, *ctx.me));
  ctx.to_users(ctx.w.contacts_of(ctx.me->id), frame);
}

Response patch_me(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  // All changes go to a copy that replaces the account after the whole body has passed. A body
  // with a good display_name and a bad locale is refused, and the name stays as it was.
  Account next = *ctx.me;
  // A top-level key not named below is ignored without an error. The privacy object is stricter
  // and refuses keys it does not know.
  for (const auto& kv : *body) {
    const std::string_view key = kv.key();
    const json::value& v = kv.value();
    if (key == "display_name") {
      if (!v.is_string()) return bad_body(ctx);
      std::string name = trim_ascii(std::string(v.as_string()));
      // The length is tested after trimming, so a name of blanks counts as empty and blanks around
      // a name do not use up the 64.
      if (name.empty() || utf8_length(name) > 64) return ctx.problem(400, "user.display_name_invalid");
      next.display_name = std::move(name);
    } else if (key == "locale") {
      if (!v.is_string() || !valid_locale(std::string(v.as_string()))) return ctx.problem(400, "user.locale_invalid");
      next.locale = std::string(v.as_string());
    } else if (key == "last_seen_visible") {
      if (!v.is_bool()) return bad_body(ctx);
      next.last_seen_visible = v.as_bool();
    } else if (key == "phone") {
      // Null clears the number, while leaving the key out keeps it.
      if (v.is_null()) {
        next.phone.reset();
      } else if (v.is_string()) {
        next.phone = std::string(v.as_string());
      } else {
        return bad_body(ctx);
      }
    } else if (key == "privacy") {
      if (!v.is_object()) return ctx.problem(400, "user.privacy_invalid");
      // Starts from the present settings, or the defaults if there are none, so a body that names
      // just photo leaves the other four alone.
      Privacy p = next.privacy.value_or(Privacy{});
      for (const auto& pk : v.as_object()) {
        if (!pk.value().is_string()) return ctx.problem(400, "user.privacy_invalid");
        const std::string value(pk.value().as_string());
        if (!valid_audience(value)) return ctx.problem(400, "user.privacy_invalid");
        const std::string_view k = pk.key();
        if (k == "last_seen") p.last_seen = value;
        else if (k == "photo") p.photo = value;
        else if (k == "phone") p.phone = value;
        else if (k == "find") p.find = value;
        else if (k == "messages") p.messages = value;
        else return ctx.problem(400, "user.privacy_invalid");
      }
      next.privacy = p;
    }
  }
  *ctx.me = std::move(next);
  // Comes after the copy has replaced the account; any earlier and the contacts would be sent the
  // old values.
  announce_user(ctx);
  return Response::json(200, me_json(*ctx.me));
}

// Ends the user's sessions except the one whose id is passed. The ids are collected first and
// revoked in a second loop, so revoking may change the session map without disturbing the walk
// over it.
void revoke_all(Ctx& ctx, const std::string& user_id, const std::string& except_session) {
  std::vector<std::string> ids;
  for (const auto& [id, s] : ctx.w.sessions) {
    if (s.user_id == user_id && id != except_session) ids.push_back(id);
  }
  for (const auto& id : ids) ctx.service.revoke_session(id, "session_revoked");
}

Response delete_me(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto password = get_string(*body, "password");
  if (!password) return bad_body(ctx);
  // Being signed in is not enough for this step; the password has to be given again.
  if (*password != ctx.me->password) return ctx.problem(403, "password.current_wrong");
  // The account is marked and not erased, so ctx.me stays usable below, and user_json can still
  // write the account, now with status "disabled".
  ctx.me->deleted = true;
  // Follows the mark, so the contacts receive the account as deleted. The sessions are ended after
  // that, the one making this request among them.
  announce_user(ctx);
  revoke_all(ctx, ctx.me->id, {});
  return Response::no_content();
}

Response change_password(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto current = get_string(*body, "current_password");
  const auto next = get_string(*body, "new_password");
  if (!current || !next) return bad_body(ctx);
  if (*current != ctx.me->password) return ctx.problem(403, "password.current_wrong");
  if (utf8_length(*next) < kMinPassword) return ctx.problem(400, "password.too_short");
  ctx.me->password = *next;
  // Having chosen a new password meets the demand to change it, so the flag is cleared here and in
  // password_reset.
  ctx.me->must_change_password = false;
  return Response::no_content();
}

Response password_forgot(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto email = get_string(*body, "email");
  if (!email) return bad_body(ctx);
  // The same answer whether or not the address has an account.
  if (const Account* a = ctx.w.account_by_login(*email); a && a->email) {
    const std::string code = random_digits(6);
    // Filed under the account's own address in lower case, the form password_reset looks up. A
    // second request overwrites the first code, so just the newest one works.
    ctx.w.reset_codes[lower_ascii(*a->email)] = code;
    // The notice hook is optional; without it the code is stored but not announced.
    if (ctx.w.notice) ctx.w.notice("password reset code for " + *a->email + ": " + code);
  }
  return Response::no_content();
}

Response password_reset(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto code = get_string(*body, "code");
  const auto email = get_string(*body, "email");
  const auto next = get_string(*body, "new_password");
  if (!code || !email || !next) return bad_body(ctx);
  auto it = ctx.w.reset_codes.find(lower_ascii(*email));
  if (it == ctx.w.reset_codes.end() || it->second != *code) return ctx.problem(400, "auth.invalid_code");
  // Tested before the code is erased, so someone who picked too short a password can try again
  // with the same code.
  if (utf8_length(*next) < kMinPassword) return ctx.problem(400, "password.too_short");
  const Account* found = ctx.w.account_by_login(*email);
  // From here on the code is spent, whatever follows.
  ctx.w.reset_codes.erase(it);
  if (!found) return ctx.problem(400, "auth.invalid_code");
  Account& a = *ctx.w.account(found->id);
  a.password = *next;
  a.must_change_password = false;
  // Signs the user out everywhere after a reset, with no session spared. The request itself has no
  // session.
  revoke_all(ctx, a.id, {});
  return Response::no_content();
}

Response list_sessions(Ctx& ctx) {
  std::vector<const AuthSession*> mine;
  for (const auto& [id, s] : ctx.w.sessions) {
    if (s.user_id == ctx.me->id) mine.push_back(&s);
  }
  // Oldest first, so the order does not depend on how the session map is arranged.
  std::sort(mine.begin(), mine.end(), [](auto* a, auto* b) { return a->created_at < b->created_at; });
  json::array items;
  // Marks the session that sent this request, so the client can tell it from the others.
  for (const auto* s : mine) items.emplace_back(session_json(*s, s->id == ctx.session->id));
  json::object o;
  o["items"] = std::move(items);
  return Response::json(200, o);
}

Response revoke_session(Ctx& ctx) {
  const std::string id = lower_ascii(ctx.params.at(0));
  auto it = ctx.w.sessions.find(id);
  // Somebody else's session gets the same answer as one that does not exist.
  if (it == ctx.w.sessions.end() || it->second.user_id != ctx.me->id) return ctx.problem(404, "session.not_found");
  ctx.service.revoke_session(id, "session_revoked");
  return Response::no_content();
}

Response totp_setup(Ctx& ctx) {
  if (ctx.me->totp_secret) return ctx.problem(409, "totp.already_enabled");
  // Held as pending and not yet asked for at sign-in, because login looks at totp_secret alone.
  // Calling setup again replaces the pending secret, and codes from the earlier one stop being
  // accepted by totp_enable.
  ctx.me->totp_pending = new_totp_secret();
  json::object o;
  o["secret"] = *ctx.me->totp_pending;
  o["otpauth_url"] = "otpauth://totp/Vy:" + ctx.me->username + "?secret=" + *ctx.me->totp_pending + "&issuer=Vy";
  return Response::json(200, o);
}

Response totp_enable(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto code = get_string(*body, "code");
  if (!code) return bad_body(ctx);
  if (ctx.me->totp_secret) return ctx.problem(409, "totp.already_enabled");
  if (!ctx.me->totp_pending) return ctx.problem(400, "totp.not_started");
  // A right code shows that the user's app really holds the secret before sign-in starts to depend
  // on it. After a wrong code the pending secret stays, so the user can try again.
  if (!totp_accepts(*ctx.me->totp_pending, *code, ctx.w.unix_now())) return ctx.problem(400, "auth.invalid_code");
  ctx.me->totp_secret = std::move(ctx.me->totp_pending);
  // Needed after the move: a moved-from optional still counts as holding a value, so without the
  // reset a setup would seem to be pending.
  ctx.me->totp_pending.reset();
  ctx.me->recovery_codes.clear();
  json::array codes;
  // Makes eight codes of the form 1234-5678 and returns them in the same order as they are stored.
  // This answer is the one place in these routes that shows them.
  for (int i = 0; i < 8; ++i) {
    std::string c = random_digits(4) + "-" + random_digits(4);
    ctx.me->recovery_codes.push_back(c);
    codes.emplace_back(c);
  }
  json::object o;
  o["recovery_codes"] = std::move(codes);
  return Response::json(200, o);
}

Response totp_disable(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto code = get_string(*body, "code");
  const auto password = get_string(*body, "password");
  if (!code || !password) return bad_body(ctx);
  if (!ctx.me->totp_secret) return ctx.problem(400, "totp.not_enabled");
  if (*password != ctx.me->password) return ctx.problem(403, "password.current_wrong");
  // Either kind of code will do, so someone who has lost the app can switch the second factor off
  // with a recovery code and the password.
  if (!totp_accepts(*ctx.me->totp_secret, *code, ctx.w.unix_now()) && !take_recovery_code(*ctx.me, *code)) {
    return ctx.problem(400, "auth.invalid_code");
  }
  ctx.me->totp_secret.reset();
  // The codes go with the secret they stood in for; totp_enable makes a new set.
  ctx.me->recovery_codes.clear();
  return Response::no_content();
}

// Sign-up.

Invite* find_invite(World& w, const std::string& code) {
  // Searches the invites of every account, since a newcomer gives just the code and not who issued
  // it. The pointer refers into that account's list and is good until the list changes.
  for (auto& [id, a] : w.accounts) {
    for (auto& i : a.invites) {
      if (i.code == code) return &i;
    }
  }
  return nullptr;
}

Response signup_config(Ctx& ctx) {
  json::object o;
  o["mode"] = ctx.w.signup.mode;
  o["waitlist"] = ctx.w.signup.waitlist;
  o["open_until"] = opt(ctx.w.signup.open_until);
  return Response::json(200, o);
}

bool email_taken(const World& w, const std::string& email) {
  for (const auto& [id, a] : w.accounts) {
    // Both sides are put in lower case, because accounts keep the address as it was typed. Deleted
    // accounts are still in the map, so their addresses count as taken.
    if (a.email && lower_ascii(*a.email) == lower_ascii(email)) return true;
  }
  return false;
}

Response signup_email(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto email = get_string(*body, "email");
  const auto locale = get_string(*body, "locale").value_or("en");
  const auto invite = get_string(*body, "invite_code");
  if (!email) return bad_body(ctx);
  if (email->find('@') == std::string::npos) return ctx.problem(400, "signup.email_invalid");
  if (ctx.w.signup.mode == "closed") return ctx.problem(403, "signup.closed");
  // In this mode an invite is required. In the others it is optional, but the check below still
  // refuses one that is unknown or used.
  if (ctx.w.signup.mode == "invite" && !invite) return ctx.problem(400, "signup.invite_invalid");
  if (invite) {
    const Invite* i = find_invite(ctx.w, *invite);
    // Just looks at the invite. It is marked as used in signup_complete, so giving up halfway does
    // not spend it.
    if (!i || i->used_at) return ctx.problem(400, "signup.invite_invalid");
  }
  if (email_taken(ctx.w, *email)) return ctx.problem(409, "signup.email_taken");
  const std::string code = random_digits(6);
  // Keyed by the address in lower case, so signup_verify finds it however the address is typed.
  // Asking again replaces the earlier code.
  ctx.w.signup_codes[lower_ascii(*email)] = SignupCode{code, invite, locale};
  if (ctx.w.notice) ctx.w.notice("sign-up code for " + *email + ": " + code);
  return Response::no_content();
}

Response signup_verify(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto code = get_string(*body, "code");
  const auto email = get_string(*body, "email");
  if (!code || !email) return bad_body(ctx);
  auto it = ctx.w.signup_codes.find(lower_ascii(*email));
  if (it == ctx.w.signup_codes.end() || it->second.code != *code) return ctx.problem(400, "signup.code_invalid");
  const std::string token = new_token();
  const auto expires = ctx.w.now() + std::chrono::hours(1);
  // Carries the address and the invite over to the next step. signup_complete takes the email from
  // here and not from its body, so the account gets the address that was confirmed.
  ctx.w.signup_tokens[token] = SignupToken{*email, it->second.invite_code, expires};
  // Comes after the invite code has been read from the entry. The code works once; the token, good
  // for an hour, takes its place.
  ctx.w.signup_codes.erase(it);
  json::object o;
  o["signup_token"] = token;
  o["expires_at"] = rfc3339(expires);
  return Response::json(200, o);
}

bool valid_username(const std::string& u) {
  // Counted in bytes, which equals characters here because just ASCII is let through below. "a.b"
  // passes; "ab" is too short, and "Abc" fails for its capital.
  if (u.size() < 3 || u.size() > 32) return false;
  return std::all_of(u.begin(), u.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
}

Response signup_complete(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto token = get_string(*body, "signup_token");
  const auto username = get_string(*body, "username");
  const auto display_name = get_string(*body, "display_name");
  const auto password = get_string(*body, "password");
  const auto locale = get_string(*body, "locale");
  if (!token || !username || !display_name || !password || !locale) return bad_body(ctx);
  auto it = ctx.w.signup_tokens.find(*token);
  if (it == ctx.w.signup_tokens.end() || it->second.expires < ctx.w.now()) return ctx.problem(400, "signup.token_invalid");
  // A missing accept_terms is an empty optional, which is not equal to true, so it is refused just
  // as false is.
  if (get_bool(*body, "accept_terms") != true) return ctx.problem(400, "signup.terms_required");
  if (!valid_username(*username)) return ctx.problem(400, "user.username_invalid");
  if (ctx.w.account_by_login(*username)) return ctx.problem(409, "user.username_taken");
  const std::string name = trim_ascii(*display_name);
  if (name.empty() || utf8_length(name) > 64) return ctx.problem(400, "user.display_name_invalid");
  if (utf8_length(*password) < kMinPassword) return ctx.problem(400, "password.too_short");
  if (!valid_locale(*locale)) return ctx.problem(400, "user.locale_invalid");
  Account a;
  a.id = new_uuid();
  a.username = *username;
  a.display_name = name;
  a.email = it->second.email;
  a.password = *password;
  a.locale = *locale;
  // Runs after the last check, so a refused attempt does not spend the invite. The owner then sees
  // who used it through invite_json.
  if (it->second.invite_code) {
    if (Invite* i = find_invite(ctx.w, *it->second.invite_code)) {
      i->used_at = ctx.w.now_text();
      i->used_by = a.id;
    }
  }
  // Erased this late because the email and invite are read from it, and because a refusal above,
  // such as a taken username, leaves the token usable for another try.
  ctx.w.signup_tokens.erase(it);
  // The key a.id is still intact here, as std::move just casts and the contents are moved by the
  // assignment after the map slot is found. Past this line a must not be used; stored is the
  // account.
  Account& stored = ctx.w.accounts[a.id] = std::move(a);
  // Has to work on the stored account, since it adds the device id to it.
  Device device = resolve_device(ctx.w, stored, device_of(*body));
  return Response::json(200, login_ok(ctx.w, stored, std::move(device), "password"));
}

Response signup_waitlist(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto email = get_string(*body, "email");
  if (!email) return bad_body(ctx);
  // Goes by a switch of its own and not by the sign-up mode, so the waitlist can be open while
  // sign-up is closed.
  if (!ctx.w.signup.waitlist) return ctx.problem(403, "signup.waitlist_closed");
  if (email->find('@') == std::string::npos) return ctx.problem(400, "signup.email_invalid");
  ctx.w.waitlist.push_back(*email);
  return Response::no_content();
}

// Invites.

Response my_invites(Ctx& ctx) {
  json::object o;
  o["left"] = ctx.me->invites_left;
  o["frozen"] = ctx.me->invites_frozen;
  json::array codes;
  for (const auto& i : ctx.me->invites) codes.emplace_back(invite_json(ctx.w, i));
  o["codes"] = std::move(codes);
  return Response::json(200, o);
}

Response create_invite(Ctx& ctx) {
  // A freeze comes before the count, so a frozen user gets that answer even with invites left.
  if (ctx.me->invites_frozen) return ctx.problem(403, "invites.frozen");
  if (ctx.me->invites_left <= 0) return ctx.problem(403, "invites.none_left");
  Invite i;
  i.code = new_token().substr(0, 10);
  i.created_at = ctx.w.now_text();
  --ctx.me->invites_left;
  // The list takes a copy, so i is still whole for the answer below.
  ctx.me->invites.push_back(i);
  return Response::json(201, invite_json(ctx.w, i));
}

Response revoke_invite(Ctx& ctx) {
  const std::string& code = ctx.params.at(0);
  auto& list = ctx.me->invites;
  // Searches the caller's own invites alone, so another user's code is reported as not found.
  auto it = std::find_if(list.begin(), list.end(), [&](const Invite& i) { return i.code == code; });
  if (it == list.end()) return ctx.problem(404, "invites.not_found");
  // A used invite stays in the list, because it records who joined with it.
  if (it->used_at) return ctx.problem(409, "invites.used");
  list.erase(it);
  // Gives the invite back. With 3 left, creating one leaves 2, and revoking it brings the number
  // to 3 again.
  ++ctx.me->invites_left;
  return Response::no_content();
}

}  // namespace

// The third value says whether a route needs a signed-in user. Handlers that use ctx.me or
// ctx.session are listed with true and must stay so; sign-in, password recovery and sign-up have
// false, as their callers have no session yet. A {} in a path is the part a handler reads as
// ctx.params.at(0).
void add_auth_routes(std::vector<Route>& r) {
  r.push_back({"POST", "v1/auth/login", false, login});
  r.push_back({"POST", "v1/auth/login/totp", false, login_totp});
  r.push_back({"POST", "v1/auth/logout", true, logout});
  r.push_back({"GET", "v1/auth/sessions", true, list_sessions});
  r.push_back({"DELETE", "v1/auth/sessions/{}", true, revoke_session});
  r.push_back({"POST", "v1/auth/totp/setup", true, totp_setup});
  r.push_back({"POST", "v1/auth/totp/enable", true, totp_enable});
  r.push_back({"DELETE", "v1/auth/totp", true, totp_disable});
  r.push_back({"POST", "v1/auth/password", true, change_password});
  r.push_back({"POST", "v1/auth/password/forgot", false, password_forgot});
  r.push_back({"POST", "v1/auth/password/reset", false, password_reset});
  r.push_back({"GET", "v1/me", true, get_me});
  r.push_back({"PATCH", "v1/me", true, patch_me});
  r.push_back({"POST", "v1/me/delete", true, delete_me});
  r.push_back({"GET", "v1/me/invites", true, my_invites});
  r.push_back({"POST", "v1/me/invites", true, create_invite});
  r.push_back({"DELETE", "v1/me/invites/{}", true, revoke_invite});
  r.push_back({"GET", "v1/signup/config", false, signup_config});
  r.push_back({"POST", "v1/signup/email", false, signup_email});
  r.push_back({"POST", "v1/signup/verify", false, signup_verify});
  r.push_back({"POST", "v1/signup/complete", false, signup_complete});
  r.push_back({"POST", "v1/signup/waitlist", false, signup_waitlist});
}

}  // namespace vy::testing::fake
