/*
 * Answers requests through one route table, keeps the list of realtime connections and hands their
 * frames to the sink. A request goes through handle() to route(), which picks the row, finds the
 * caller by token and runs the handler; the handler changes the model and may push frames with
 * publish(). The entry points for the server and the tests take the model lock themselves, while
 * helpers such as publish() and revoke_session() expect it held, since the mutex beneath cannot be
 * taken twice by one thread. Without a sink no frames go out, but the model still changes.
 */
#include "fake_service/service.h"

#include <algorithm>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "fake_service/realtime_frames.h"
#include "fake_service/records.h"

namespace vy::testing::fake {

namespace json = boost::json;

Response Ctx::problem(unsigned status, std::string_view code) const {
  return Response::problem(status, code, req.request_id);
}

void Ctx::to_user(const std::string& user_id, const std::string& frame) const { service.publish(user_id, frame); }

void Ctx::to_users(const std::set<std::string>& user_ids, const std::string& frame) const {
  for (const auto& u : user_ids) service.publish(u, frame);
}

// An empty body, broken JSON and valid JSON of another kind, such as an array, all give none. The
// error code keeps a syntax error from throwing.
std::optional<json::object> body_object(const Request& req) {
  boost::system::error_code ec;
  auto v = json::parse(req.body, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.as_object());
}

// A missing key, a null and a value of another type look the same to the caller; a handler that
// must tell them apart has to look at the object itself.
std::optional<std::string> get_string(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string()) return std::nullopt;
  return std::string(it->value().as_string());
}

std::optional<bool> get_bool(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_bool()) return std::nullopt;
  return it->value().as_bool();
}

// Boost.JSON parses an integer as int64 where it fits and as uint64 above that, so
// 9223372036854775808 ends as none. The unsigned branch serves objects built in code with small
// unsigned values. A double gives none, even 5.0.
std::optional<std::int64_t> get_int(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  if (it->value().is_int64()) return it->value().as_int64();
  if (it->value().is_uint64() && it->value().as_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(it->value().as_uint64());
  }
  return std::nullopt;
}

AuthSession& create_session(World& w, const std::string& user_id, Device device, std::string auth_method) {
  AuthSession s;
  s.id = new_uuid();
  s.token = new_token();
  s.user_id = user_id;
  s.device = std::move(device);
  s.auth_method = std::move(auth_method);
  s.created_at = w.now_text();
  s.last_used_at = s.created_at;
  // Two tables lead from a token to its session, token to id and id to session, and both must be
  // filled: route() looks the id up with at(), which throws if the session is not there.
  w.session_by_token[s.token] = s.id;
  // std::move is just a cast here, so s.id is still whole when it is used as the key. The
  // reference answered is to the stored session, not to the local one.
  return w.sessions[s.id] = std::move(s);
}

Service::Service() {
  // Rows are tried in the order they are added. Where a fixed path and a "{}" pattern fit the same
  // request and method, the first one added wins.
  add_auth_routes(routes_);
  add_chat_routes(routes_);
  add_chat_view_routes(routes_);
  add_conversation_routes(routes_);
  add_realtime_routes(routes_);
  add_membership_routes(routes_);
  add_sending_routes(routes_);
  add_space_routes(routes_);
  add_e2e_routes(routes_);
  add_e2e_group_routes(routes_);
  add_device_link_routes(routes_);
  add_people_routes(routes_);
  add_search_routes(routes_);
  add_call_routes(routes_);
  add_sticker_routes(routes_);
  // Before the downloads: "v1/files/limits" is no file id.
  add_upload_routes(routes_);
  add_download_routes(routes_);
  add_profile_routes(routes_);
}

Service::~Service() = default;

// The sink is not owned: it must stay alive until another one or null is set here. Because frames
// are sent under the same lock, the old sink is no longer in use once this returns.
void Service::set_sink(RealtimeSink* sink) {
  std::lock_guard lock(mutex_);
  sink_ = sink;
}

namespace {

// Matches "v1/conversations/{}/messages" against the request's segments.
bool match(std::string_view pattern, const std::vector<std::string>& segments, std::vector<std::string>& params) {
  // route() passes the same vector for row after row, so what an earlier row captured must go. A
  // failed match can leave captures behind; they count only when the answer is true.
  params.clear();
  std::size_t i = 0;
  std::size_t start = 0;
  while (true) {
    const auto slash = pattern.find('/', start);
    const auto piece = pattern.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (i >= segments.size()) return false;
    // Stands for exactly one segment, whatever it holds, an empty one included.
    if (piece == "{}") {
      params.push_back(segments[i]);
    } else if (piece != segments[i]) {
      return false;
    }
    ++i;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Segments left over mean no match: "v1/uploads/{}" against v1/uploads/a/b stops at 3 of 4.
  return i == segments.size();
}

std::string bearer_of(const Request& req) {
  constexpr std::string_view prefix = "Bearer ";
  // The prefix is compared with its case and its blank. A header with nothing after it gives an
  // empty token, which route() treats like a missing one.
  if (req.authorization.size() <= prefix.size() || req.authorization.compare(0, prefix.size(), prefix) != 0) return {};
  return req.authorization.substr(prefix.size());
}

}  // namespace

Response Service::handle(Request req) {
  // Held through the handler and the recording, so requests run one at a time and are recorded in
  // the order they were answered. A handler must not call a method that locks, such as requests()
  // or set_limits().
  std::lock_guard lock(mutex_);
  Response res = route(req);
  requests_.push_back(RecordedRequest{req.method, req.path, req.body, !req.authorization.empty(), res.status,
                                      req.raw_query, req.query});
  return res;
}

void Service::note_request(const Request& req, unsigned status) {
  std::lock_guard lock(mutex_);
  requests_.push_back(RecordedRequest{req.method, req.path, req.body, !req.authorization.empty(), status,
                                      req.raw_query, req.query});
}

Response Service::route(Request& req) {
  std::vector<std::string> params;
  bool path_known = false;
  for (const auto& r : routes_) {
    if (!match(r.pattern, req.segments, params)) continue;
    path_known = true;
    // Another row may serve the same path with this method, so the search goes on. The path is
    // remembered to tell a 405 from a 404 at the end.
    if (r.method != req.method) continue;
    Ctx ctx{*this, world_, req, params};
    if (r.authorized) {
      const std::string token = bearer_of(req);
      if (token.empty()) return ctx.problem(401, "auth.unauthenticated");
      // Must come before the lookup: revoke_session() takes the token out of session_by_token, so
      // the lookup alone would answer "auth.unauthenticated" for a revoked one.
      if (world_.revoked_tokens.count(token)) return ctx.problem(401, "auth.session_revoked");
      auto it = world_.session_by_token.find(token);
      if (it == world_.session_by_token.end()) return ctx.problem(401, "auth.unauthenticated");
      ctx.session = &world_.sessions.at(it->second);
      ctx.me = world_.account(ctx.session->user_id);
      // The session can outlast its account; the caller then gets the same answer as for a revoked
      // session.
      if (!ctx.me || ctx.me->deleted) return ctx.problem(401, "auth.session_revoked");
      // Set before the handler runs, so a request the handler refuses counts as use too.
      ctx.session->last_used_at = world_.now_text();
    }
    return r.handler(ctx);
  }
  if (path_known) return Response::problem(405, "request.method_not_allowed", req.request_id);
  return Response::problem(404, "request.not_found", req.request_id);
}

// Sends once per connection: a user with two gets the frame on both, and a user with none misses
// it. Use publish_kept() where a frame must not be lost that way.
void Service::publish(const std::string& user_id, const std::string& frame) {
  if (!sink_) return;
  for (const auto& [id, c] : world_.realtime) {
    if (c.user_id == user_id) sink_->send(id, frame);
  }
}

void Service::publish_kept(const std::string& user_id, const std::string& frame) {
  publish(user_id, frame);
  for (const auto& [id, s] : world_.sessions) {
    if (s.user_id != user_id) continue;
    // Asked per session, not per user: with a phone connected and a laptop away, the phone gets
    // the frame now and the laptop's queue grows by one. realtime_open() hands that queue over.
    const bool connected = std::any_of(world_.realtime.begin(), world_.realtime.end(),
                                       [&](const auto& r) { return r.second.auth_session_id == id; });
    if (!connected) world_.missed_frames[id].push_back(frame);
  }
}

void Service::close_auth_session(const std::string& auth_session_id, std::uint16_t code, const std::string& reason) {
  if (!sink_) return;
  for (const auto& [id, c] : world_.realtime) {
    // Only asks for the close. The connection stays in the table, and counts as online, until
    // realtime_closed() takes it out.
    if (c.auth_session_id == auth_session_id) sink_->close(id, code, reason);
  }
}

// An unknown id does nothing, so revoking twice does no harm. A handler that revokes its own
// caller's session must not touch ctx.session afterwards, as it points at the erased entry.
void Service::revoke_session(const std::string& auth_session_id, const std::string& reason) {
  auto it = world_.sessions.find(auth_session_id);
  if (it == world_.sessions.end()) return;
  world_.revoked_tokens.insert(it->second.token);
  world_.session_by_token.erase(it->second.token);
  close_auth_session(auth_session_id, 1008, reason);
  world_.missed_frames.erase(auth_session_id);
  // Last, because the steps above read the token from this entry, and the caller's id may itself
  // be a reference into it.
  world_.sessions.erase(it);
}

std::string Service::realtime_id_for(const std::string& auth_session_id) const {
  std::string out;
  for (const auto& [id, c] : world_.realtime) {
    if (c.auth_session_id == auth_session_id) out = id;
  }
  return out;
}

std::optional<Service::Opened> Service::realtime_open(std::string_view ticket) {
  std::lock_guard lock(mutex_);
  auto it = world_.tickets.find(std::string(ticket));
  if (it == world_.tickets.end()) return std::nullopt;
  const Ticket t = it->second;
  // Erased before the expiry check, so a ticket that came too late is used up as well. The copy
  // above is needed because the entry is gone from here on. A ticket that expires exactly now
  // still works.
  world_.tickets.erase(it);
  if (t.expires < world_.now()) return std::nullopt;
  auto s = world_.sessions.find(t.session_id);
  if (s == world_.sessions.end()) return std::nullopt;
  const std::string user_id = s->second.user_id;
  // Read before the connection is added; afterwards the user would count as online in any case and
  // no contact would be told.
  const bool was_online = world_.online(user_id);
  RealtimeConn conn{new_uuid(), user_id, t.session_id};
  world_.realtime[conn.id] = conn;

  // Across a block neither side sees the other online.
  Ids online;
  for (const auto& u : world_.contacts_of(user_id)) {
    if (world_.online(u) && !blocked_between(world_, user_id, u)) online.push_back(u);
  }
  // Contacts are told on the first connection only: a second device joining changes nothing they
  // can see.
  if (!was_online) {
    const auto frame = presence_frame(user_id, true, std::nullopt, std::nullopt);
    for (const auto& u : world_.contacts_of(user_id))
      if (!blocked_between(world_, user_id, u)) publish(u, frame);
  }
  std::vector<std::string> missed;
  if (auto m = world_.missed_frames.find(t.session_id); m != world_.missed_frames.end()) {
    // Moved out and erased together, so the kept frames are handed over once, in the order they
    // were queued.
    missed = std::move(m->second);
    world_.missed_frames.erase(m);
  }
  // hello_user changes just the name in this frame. The connection itself is stored under the
  // ticket's account and gets that account's frames.
  return Opened{conn.id, hello_frame(world_.hello_user.value_or(user_id), conn.id, world_.edit_window_seconds, online),
                std::move(missed)};
}

void Service::realtime_closed(const std::string& connection_id) {
  std::lock_guard lock(mutex_);
  auto it = world_.realtime.find(connection_id);
  // An id that is unknown or already taken out is ignored, so reporting the same end twice
  // announces nothing twice.
  if (it == world_.realtime.end()) return;
  const std::string user_id = it->second.user_id;
  world_.realtime.erase(it);
  // Asked after the erase, so that the closed connection does not count. With another one still
  // open the user stays online and no time is noted.
  if (world_.online(user_id)) return;
  Account* a = world_.account(user_id);
  if (!a) return;
  a->last_seen_at = world_.now_text();
  // The time is stored either way but shown only if both settings allow it; an account without
  // privacy settings passes the second. With last_seen at any value but "everyone" the frame
  // carries no time, just "recently".
  const bool visible = a->last_seen_visible && (!a->privacy || a->privacy->last_seen == "everyone");
  const auto frame = presence_frame(user_id, false, visible ? a->last_seen_at : std::nullopt, "recently");
  for (const auto& u : world_.contacts_of(user_id))
    if (!blocked_between(world_, user_id, u)) publish(u, frame);
}

void Service::realtime_frame(const std::string& connection_id, std::string_view text) {
  std::lock_guard lock(mutex_);
  auto it = world_.realtime.find(connection_id);
  if (it == world_.realtime.end()) return;
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  // A frame that is not understood is dropped without an answer, and the connection stays open.
  // The same goes for the checks below.
  if (ec || !v.is_object()) return;
  const auto& o = v.as_object();
  const auto type = get_string(o, "type");
  auto data_it = o.find("data");
  if (!type || data_it == o.end() || !data_it->value().is_object()) return;
  const auto& data = data_it->value().as_object();
  if (*type != "typing") return;
  const auto conv_id = get_string(data, "conversation_id");
  if (!conv_id) return;
  auto c = world_.conversations.find(lower_ascii(*conv_id));
  // Only members may announce typing; the id is put in lower case first, so a client may send it
  // either way.
  if (c == world_.conversations.end() || !c->second.member(it->second.user_id)) return;
  const auto frame = typing_frame(c->second.id, it->second.user_id, get_string(data, "action").value_or("typing"));
  for (const auto& m : c->second.members) {
    // Skips the typist by user, so their other devices get no frame either. In a group a block
    // hides the typing between those two alone; the others still see it.
    if (m.user_id != it->second.user_id && !blocked_between(world_, m.user_id, it->second.user_id)) publish(m.user_id, frame);
  }
}

std::string Service::add_account(const NewAccount& n) {
  std::lock_guard lock(mutex_);
  Account a;
  a.id = new_uuid();
  a.username = lower_ascii(n.username);
  a.display_name = n.display_name;
  a.email = n.email;
  a.password = n.password;
  a.must_change_password = n.must_change_password;
  a.totp_secret = n.totp_secret;
  a.role = n.role;
  // Copied out first, since the account is moved into the table on the next line.
  const std::string id = a.id;
  world_.accounts[id] = std::move(a);
  return id;
}

std::string Service::open_session(const std::string& user_id, std::string device_name) {
  std::lock_guard lock(mutex_);
  Device d{new_uuid(), std::move(device_name), "linux", "0.5.0"};
  // Goes straight to the session without checking the password or that the account exists; route()
  // refuses the token if it finds no account for it.
  return create_session(world_, user_id, std::move(d), "password").token;
}

std::string Service::add_conversation(const NewConversation& n) {
  std::lock_guard lock(mutex_);
  Conversation c;
  c.id = new_uuid();
  c.kind = n.kind;
  c.title = n.title;
  c.created_by = n.created_by;
  c.created_at = world_.now_text();
  c.channel = n.channel;
  Member owner;
  owner.user_id = n.created_by;
  // Direct and saved chats have no owner, so their creator is a plain member.
  owner.role = (n.kind == "dm" || n.kind == "saved") ? "member" : "owner";
  c.members.push_back(owner);
  for (const auto& u : n.member_ids) {
    // The creator is already in the list; naming them among the members too must not add them
    // twice.
    if (u == n.created_by) continue;
    Member m;
    m.user_id = u;
    c.members.push_back(m);
  }
  const std::string id = c.id;
  world_.conversations[id] = std::move(c);
  return id;
}

std::vector<RecordedRequest> Service::requests() const {
  std::lock_guard lock(mutex_);
  // Answers a copy, so a test can walk through it while further requests are being recorded.
  return requests_;
}

void Service::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// Counts connections, not users: one user on two devices makes 2. Without a user id it counts
// those of everybody.
std::size_t Service::realtime_connections(const std::optional<std::string>& user_id) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [id, c] : world_.realtime) {
    if (!user_id || c.user_id == *user_id) ++n;
  }
  return n;
}

std::optional<std::string> Service::signup_code(const std::string& email) const {
  std::lock_guard lock(mutex_);
  // The address is put in lower case for the lookup, so the entry has to be stored under a
  // lower-case key to be found.
  auto it = world_.signup_codes.find(lower_ascii(email));
  if (it == world_.signup_codes.end()) return std::nullopt;
  return it->second.code;
}

std::optional<std::string> Service::reset_code(const std::string& email) const {
  std::lock_guard lock(mutex_);
  auto it = world_.reset_codes.find(lower_ascii(email));
  if (it == world_.reset_codes.end()) return std::nullopt;
  return it->second;
}

void Service::set_policy(const Policy& policy) {
  std::lock_guard lock(mutex_);
  // Stored before the sink is looked at, so the policy holds even when there is nobody to tell.
  world_.policy = policy;
  if (!sink_) return;
  const auto frame = policy_updated_frame(policy);
  for (const auto& [id, c] : world_.realtime) sink_->send(id, frame);
}

void Service::set_limits(const UploadLimits& limits) {
  std::lock_guard lock(mutex_);
  // Applies to uploads created from now on. One already begun keeps the length it was granted,
  // because its chunks are measured against that and not against the limits.
  world_.limits = limits;
  if (!sink_) return;
  const auto frame = limits_updated_frame(limits, world_.edit_window_seconds, std::nullopt);
  for (const auto& [id, c] : world_.realtime) sink_->send(id, frame);
}

void Service::send_raw_frame(const std::optional<std::string>& user_id, std::string text) {
  std::lock_guard lock(mutex_);
  if (!sink_) return;
  for (const auto& [id, c] : world_.realtime) {
    // The text goes out unparsed, so a test can send broken JSON or an unknown type.
    if (!user_id || c.user_id == *user_id) sink_->send(id, text);
  }
}

void Service::close_realtime(const std::optional<std::string>& user_id, std::uint16_t code, std::string reason) {
  std::lock_guard lock(mutex_);
  if (!sink_) return;
  for (const auto& [id, c] : world_.realtime) {
    // The connections stay in the table until realtime_closed() is called for them, so
    // realtime_connections() may still count them right after this.
    if (!user_id || c.user_id == *user_id) sink_->close(id, code, reason);
  }
}

void Service::drop_realtime(const std::optional<std::string>& user_id) {
  std::lock_guard lock(mutex_);
  if (!sink_) return;
  for (const auto& [id, c] : world_.realtime) {
    if (!user_id || c.user_id == *user_id) sink_->drop(id);
  }
}

void Service::send_masked_frame(const std::optional<std::string>& user_id, std::string text) {
  std::lock_guard lock(mutex_);
  if (!sink_) return;
  for (const auto& [id, c] : world_.realtime) {
    if (!user_id || c.user_id == *user_id) sink_->send_masked(id, text);
  }
}

void Service::stall_realtime(const std::optional<std::string>& user_id) {
  std::lock_guard lock(mutex_);
  if (!sink_) return;
  for (const auto& [id, c] : world_.realtime) {
    // The model does not learn of the stall: the user remains online, and publish_kept() sees a
    // connected session and keeps nothing for it.
    if (!user_id || c.user_id == *user_id) sink_->stall(id);
  }
}

void Service::set_hello_user(std::optional<std::string> user_id) {
  std::lock_guard lock(mutex_);
  // Stays in force for each later hello until it is set again; hellos already sent are not
  // changed.
  world_.hello_user = std::move(user_id);
}

}  // namespace vy::testing::fake
