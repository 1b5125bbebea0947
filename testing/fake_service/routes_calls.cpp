// Call routes: starting, joining, declining and leaving calls, the chat's live call,
// the host's mute and remove, one call's lookup and the ringing report, with the rules
// a real service enforces and the realtime frames it sends.

#include <algorithm>

#include <boost/json/serialize.hpp>

#include "fake_service/realtime_frames.h"
#include "fake_service/records.h"
#include "fake_service/service.h"

namespace vy::testing::fake {
namespace {

namespace json = boost::json;

// These names serve twice: a mute request may name only these, and a request that names none gets
// the whole list.
constexpr std::string_view kSources[] = {"microphone", "camera", "screen_share"};

// A ringing call counts as live just as an active one does, so it blocks a second call in the chat
// and can still be declined or left.
bool live(const Call& c) { return c.status != "ended"; }

// The pointer goes into the call's own participant list, so it must be taken again after anything
// is added to that list. Null means the user has no entry, which happens when they came into the
// chat after the call began.
CallParticipant* participant(Call& c, const std::string& user_id) {
  for (auto& p : c.participants)
    if (p.user_id == user_id) return &p;
  return nullptr;
}

// Someone who is only being rung is not in the call. They hold no place in the count and don't
// count as busy.
bool in_call(const CallParticipant& p) { return p.state == "joined" || p.state == "joining"; }

// Counts afresh from the states instead of stepping a number up and down. Callers therefore change
// the state first and store this result afterwards.
std::uint32_t joined_count(const Call& c) {
  return static_cast<std::uint32_t>(std::count_if(c.participants.begin(), c.participants.end(), in_call));
}

// The caller's call, when it exists and the caller is in its chat.
Call* my_call(Ctx& ctx) {
  auto it = ctx.w.calls.calls.find(lower_ascii(ctx.params.at(0)));
  // An unknown call and a call in a chat the caller isn't in both give null, and the routes turn
  // both into the same 404.
  if (it == ctx.w.calls.calls.end()) return nullptr;
  auto c = ctx.w.conversations.find(it->second.conversation_id);
  if (c == ctx.w.conversations.end() || !c->second.member(ctx.me->id)) return nullptr;
  return &it->second;
}

// Read from the chat as it is now, not from the call's participants, so people who joined the chat
// later are told too. The set is empty when the chat is gone.
std::set<std::string> members_of(const World& w, const Call& call) {
  std::set<std::string> out;
  if (auto c = w.conversations.find(call.conversation_id); c != w.conversations.end())
    for (const auto& m : c->second.members) out.insert(m.user_id);
  return out;
}

// The running call that the user is in on any device, other than `except`.
const Call* busy_in(const World& w, const std::string& user_id, const std::string& except = {}) {
  for (const auto& [id, c] : w.calls.calls) {
    // join_call passes its own call as the exception. Otherwise a person already in that call
    // could not join it again, say from another device.
    if (id == except || !live(c)) continue;
    for (const auto& p : c.participants)
      if (p.user_id == user_id && in_call(p)) return &c;
  }
  return nullptr;
}

// A change the caller made to their own place in a group call.
GroupCallChange own_change(const Ctx& ctx, std::string reason) {
  GroupCallChange change;
  change.reason = std::move(reason);
  change.user_id = ctx.me->id;
  change.device_id = ctx.session->device.id;
  return change;
}

// A host's change to another participant.
GroupCallChange host_change(std::string reason, const CallParticipant& target, const std::string& host) {
  // The device is the target's and not the host's, so the frame says which device the change is
  // about. The host appears only in the "by" field.
  GroupCallChange change;
  change.reason = std::move(reason);
  change.user_id = target.user_id;
  change.device_id = target.device_id;
  change.by = host;
  return change;
}

// The caller is among the members, so their own sessions get the frame as well.
void tell_members(Ctx& ctx, const Call& call, const GroupCallChange& change) {
  ctx.to_users(members_of(ctx.w, call), group_call_updated_frame(call, change));
}

Response joined_answer(Ctx& ctx, const Call& call) {
  // A chat with no recorded epoch answers 0. The check comes first because at() throws on a
  // missing key.
  const auto epoch = ctx.w.calls.epochs.contains(call.conversation_id) ? ctx.w.calls.epochs.at(call.conversation_id) : 0;
  json::object join{{"url", ctx.w.calls.media_url},
                    {"token", "media-" + new_uuid()},
                    {"identity", ctx.me->id + ":" + ctx.session->device.id},
                    {"expires_at", ctx.w.now_text()},
                    {"epoch", epoch}};
  return Response::json(200, json::object{{"call", call_json(call)}, {"join", std::move(join)}});
}

// Changes only the record. Callers then write the chat line and send the ended frame, in that
// order, because both read what is set here. The joined_at times stay, since the chat line counts
// them.
void end_call(World& w, Call& c, const std::string& result, const std::string& by) {
  c.status = "ended";
  c.result = result;
  c.ended_by = by;
  c.ended_at = w.now_text();
  c.joined_count = 0;
  // Those who left or declined earlier keep their state and time. All the others become "left" at
  // the moment the call ended, including those who were still being rung.
  for (auto& p : c.participants)
    if (p.state != "left" && p.state != "declined") {
      p.state = "left";
      p.left_at = c.ended_at;
    }
}

// The line a call leaves in its chat's timeline once it ends, as the one who started it:
// a quiet system note the service writes, in encrypted chats too (the call is the
// service's own record, no member's words).
void write_call_line(Ctx& ctx, Call& c) {
  auto it = ctx.w.conversations.find(c.conversation_id);
  if (it == ctx.w.conversations.end()) return;
  // Counts everyone who was ever in the call, because joined_at survives leaving. A direct call
  // that nobody answered gives 1, the caller; a group call that three people joined and left gives
  // 3.
  std::int64_t joined = 0;
  for (const auto& p : c.participants)
    if (p.joined_at) ++joined;
  json::object event{{"event", "call"},       {"call_id", c.id},      {"video", c.video},
                     {"result", c.result.value_or("failed")}, {"group", c.group}, {"participants", joined},
                     {"duration_seconds", c.duration_seconds.value_or(0)}};
  Message m;
  m.sender_id = c.started_by;
  m.client_msg_id = new_uuid();
  // The "system" kind makes deliver_message skip the link search, the sender's draft and their
  // slow mode time.
  m.kind = "system";
  m.silent = true;
  m.body = json::serialize(event);
  // The id is kept on the call, so this must run before the ended frame or the JSON answer is
  // built if they are to carry it.
  c.message_id = deliver_message(ctx.service, ctx.w, it->second, std::move(m)).id;
}

// Nothing is stored until every check has passed, so a refusal leaves no trace. The checks go from
// the request's form to the chat, the policy, the chat's kind, its encryption and then the calls
// already running.
Response start_call(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  auto conv_id = get_string(*body, "conversation_id");
  auto video = get_bool(*body, "video");
  const bool group = get_bool(*body, "group").value_or(false);
  if (!conv_id || !video) return ctx.problem(400, "request.invalid");
  auto cit = ctx.w.conversations.find(lower_ascii(*conv_id));
  if (cit == ctx.w.conversations.end() || !cit->second.member(ctx.me->id))
    return ctx.problem(404, "conversation.not_found");
  Conversation& conv = cit->second;
  if (ctx.w.policy.calls != "on") return ctx.problem(403, "call.disabled");
  if (*video && ctx.w.policy.video_calls != "on") return ctx.problem(403, "call.video_disabled");
  // The flag must agree with the kind of chat. Asking for a group call in a direct chat gives
  // "call.not_group"; asking for a direct call in a group gives "call.not_allowed".
  if (group != (conv.kind == "group")) return ctx.problem(409, group ? "call.not_group" : "call.not_allowed");
  if (!conv.encrypted) return ctx.problem(409, "call.e2e_not_started");
  if (busy_in(ctx.w, ctx.me->id)) return ctx.problem(409, "call.in_another_call");
  // Calls are keyed by their own id, so finding one for this chat means looking through them all.
  // live_call relies on there being at most one live call per chat.
  for (const auto& [id, c] : ctx.w.calls.calls)
    if (c.conversation_id == conv.id && live(c)) return ctx.problem(409, "call.already_active");
  // The limit is held against the chat's size, not against who would join. With a limit of 8, a
  // chat of 8 may start a call and a chat of 9 may not.
  if (group && conv.members.size() > ctx.w.calls.max_participants) return ctx.problem(409, "call.too_many");

  Call call;
  call.id = new_uuid();
  call.conversation_id = conv.id;
  call.video = *video;
  call.started_by = ctx.me->id;
  call.created_at = ctx.w.now_text();
  call.group = group;
  call.max_participants = group ? ctx.w.calls.max_participants : 2;
  for (const auto& m : conv.members) {
    CallParticipant p;
    p.user_id = m.user_id;
    // The caller is in the call from the start, on the device that asked. The others get an entry
    // without a device or a joined time.
    if (m.user_id == ctx.me->id) {
      p.device_id = ctx.session->device.id;
      p.state = "joined";
      p.joined_at = call.created_at;
    }
    call.participants.push_back(std::move(p));
  }
  if (!group) {
    // A direct call is refused when the other side is in a call elsewhere. The new call is still a
    // local value here, so returning drops it.
    for (const auto& m : conv.members)
      if (m.user_id != ctx.me->id && busy_in(ctx.w, m.user_id)) return ctx.problem(409, "call.busy");
  }
  // A group call runs as soon as it is started, while a direct one rings until join_call makes it
  // active.
  call.status = group ? "active" : "ringing";
  call.joined_count = joined_count(call);
  // std::move only casts, so call.id can still be read as the key; the contents move in the
  // assignment that follows. After this line only "stored" may be used.
  Call& stored = ctx.w.calls.calls[call.id] = std::move(call);
  if (group) {
    GroupCallChange change = own_change(ctx, "joined");
    // In a group everyone gets the same started frame, the caller included, and the ring flag
    // marks it as one to ring for. A direct call sends its incoming frame to the other side only.
    change.ring = true;
    ctx.to_users(members_of(ctx.w, stored), group_call_started_frame(stored, change));
  } else {
    for (const auto& u : members_of(ctx.w, stored))
      if (u != ctx.me->id) ctx.to_user(u, call_incoming_frame(stored));
  }
  return joined_answer(ctx, stored);
}

Response join_call(Ctx& ctx) {
  Call* c = my_call(ctx);
  if (!c) return ctx.problem(404, "call.not_found");
  // An empty body means a direct call, and so does one that can't be read as an object. Joining a
  // group call therefore needs "group": true in the body.
  const bool group = ctx.req.body.empty() ? false : body_object(ctx.req) && get_bool(*body_object(ctx.req), "group").value_or(false);
  if (!live(*c)) return ctx.problem(409, "call.ended");
  if (c->group != group) return ctx.problem(409, c->group ? "call.not_allowed" : "call.not_group");
  if (busy_in(ctx.w, ctx.me->id, c->id)) return ctx.problem(409, "call.in_another_call");
  CallParticipant* p = participant(*c, ctx.me->id);
  if (!c->group) {
    // Only the person called can answer a direct call, and only once. A second join gets
    // "call.answered_elsewhere", even from the device that answered.
    if (!p || c->started_by == ctx.me->id) return ctx.problem(409, "call.not_allowed");
    if (c->status == "active") return ctx.problem(409, "call.answered_elsewhere");
  } else if (!p || !in_call(*p)) {
    // The limit applies only to people who aren't counted yet. In a full call of 8, someone
    // already inside may still join again from another device.
    if (joined_count(*c) >= c->max_participants) return ctx.problem(409, "call.full");
  }
  if (!p) {
    CallParticipant added;
    added.user_id = ctx.me->id;
    c->participants.push_back(std::move(added));
    // Adding to the list may move its entries, so the pointer is taken from the list afterwards.
    p = &c->participants.back();
  }
  // There is one entry per person, so joining from a second device replaces the first. Clearing
  // the left fields lets someone come back after leaving, or after a host removed them.
  p->state = "joined";
  p->device_id = ctx.session->device.id;
  p->joined_at = ctx.w.now_text();
  p->left_at.reset();
  p->left_reason.reset();
  c->joined_count = joined_count(*c);
  if (c->group) {
    tell_members(ctx, *c, own_change(ctx, "joined"));
  } else {
    c->status = "active";
    // leave_call looks at this time to tell an answered call from a missed one. It is set before
    // the frame is built, so the frame shows the call as active.
    c->answered_at = p->joined_at;
    ctx.to_users(members_of(ctx.w, *c), call_updated_frame(*c, std::string("answered"), ctx.session->device.id));
  }
  return joined_answer(ctx, *c);
}

Response decline_call(Ctx& ctx) {
  Call* c = my_call(ctx);
  if (!c) return ctx.problem(404, "call.not_found");
  if (!live(*c)) return ctx.problem(409, "call.ended");
  CallParticipant* p = participant(*c, ctx.me->id);
  // Only someone still being rung can decline. A second decline, or one after joining, is refused.
  if (!p || p->state != "ringing") return ctx.problem(409, "call.not_allowed");
  p->state = "declined";
  p->left_at = ctx.w.now_text();
  if (c->group) {
    tell_members(ctx, *c, own_change(ctx, "declined"));
  } else {
    // The result must be set before the chat line is written, and the line must exist before the
    // frame is built. In a group, declining touches only the caller's own entry and the call goes
    // on.
    end_call(ctx.w, *c, "declined", ctx.me->id);
    write_call_line(ctx, *c);
    ctx.to_users(members_of(ctx.w, *c), call_ended_frame(*c));
  }
  return Response::json(200, call_json(*c));
}

Response leave_call(Ctx& ctx) {
  Call* c = my_call(ctx);
  if (!c) return ctx.problem(404, "call.not_found");
  // Leaving a call that has ended succeeds without changing anything, so a repeat or two people
  // hanging up together write only one chat line.
  if (!live(*c)) return Response::json(200, call_json(*c));
  CallParticipant* p = participant(*c, ctx.me->id);
  if (!c->group) {
    // Either side leaving ends a direct call. A caller who hangs up while it rings leaves
    // answered_at unset, so the result is "missed".
    end_call(ctx.w, *c, c->answered_at ? "answered" : "missed", ctx.me->id);
    write_call_line(ctx, *c);
    ctx.to_users(members_of(ctx.w, *c), call_ended_frame(*c));
    return Response::json(200, call_json(*c));
  }
  if (p && in_call(*p)) {
    p->state = "left";
    p->left_at = ctx.w.now_text();
  }
  c->joined_count = joined_count(*c);
  // The last one out ends a group call. With two inside, the first leaving gives 1 and a "left"
  // frame; the second gives 0 and the ended frame.
  if (c->joined_count == 0) {
    end_call(ctx.w, *c, "answered", ctx.me->id);
    write_call_line(ctx, *c);
    ctx.to_users(members_of(ctx.w, *c), group_call_ended_frame(*c));
  } else {
    tell_members(ctx, *c, own_change(ctx, "left"));
  }
  return Response::json(200, call_json(*c));
}

// The host's call, the target joined in it: or the problem that stops the change.
std::optional<Response> host_target(Ctx& ctx, Call*& c, CallParticipant*& target) {
  // Both pointers may be used only when no problem is returned; on a refusal, c may already be set
  // while target is null.
  c = my_call(ctx);
  if (!c) return ctx.problem(404, "call.not_found");
  if (!live(*c)) return ctx.problem(409, "call.ended");
  if (!c->group) return ctx.problem(409, "call.not_group");
  // at() can't fail here, because my_call has just found this chat.
  const Member* me = ctx.w.conversations.at(c->conversation_id).member(ctx.me->id);
  // The person who started the call is a host, and so are the chat's owner and admins, whether or
  // not they are in the call themselves.
  const bool host = c->started_by == ctx.me->id || (me && (me->admin || me->role == "owner"));
  if (!host) return ctx.problem(403, "call.not_host");
  const std::string user = lower_ascii(ctx.params.at(1));
  if (user == ctx.me->id) return ctx.problem(409, "call.participant_self");
  target = participant(*c, user);
  // Someone who is ringing or has left can't be muted or removed, and gets the same answer as a
  // stranger.
  if (!target || !in_call(*target)) return ctx.problem(404, "call.participant_not_found");
  return std::nullopt;
}

Response mute_participant(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  std::vector<std::string> sources;
  if (auto it = body->find("sources"); it != body->end()) {
    if (!it->value().is_array()) return ctx.problem(400, "request.invalid");
    for (const auto& v : it->value().as_array()) {
      // One unknown name, or one value that isn't text, refuses the whole request before the call
      // is even looked up.
      if (!v.is_string() || std::find(std::begin(kSources), std::end(kSources), v.as_string()) == std::end(kSources))
        return ctx.problem(400, "request.invalid");
      sources.emplace_back(v.as_string());
    }
  }
  Call* c = nullptr;
  CallParticipant* target = nullptr;
  if (auto problem = host_target(ctx, c, target)) return std::move(*problem);
  // A missing list and an empty one both mean every source.
  if (sources.empty()) sources.assign(std::begin(kSources), std::end(kSources));
  GroupCallChange change = host_change("muted", *target, ctx.me->id);
  change.sources = sources;
  // The mute exists only as this frame; nothing about it is stored on the call.
  tell_members(ctx, *c, change);
  return Response::json(200, call_json(*c));
}

Response remove_participant(Ctx& ctx) {
  Call* c = nullptr;
  CallParticipant* target = nullptr;
  if (auto problem = host_target(ctx, c, target)) return std::move(*problem);
  // The state changes before the recount and before the frame, so both show the person gone. Their
  // device_id stays, and the frame uses it.
  target->state = "left";
  target->left_at = ctx.w.now_text();
  target->left_reason = "removed_by_host";
  c->joined_count = joined_count(*c);
  tell_members(ctx, *c, host_change("removed", *target, ctx.me->id));
  return Response::json(200, call_json(*c));
}

Response get_call(Ctx& ctx) {
  Call* c = my_call(ctx);
  if (!c) return ctx.problem(404, "call.not_found");
  return Response::json(200, call_json(*c));
}

Response report_ringing(Ctx& ctx) {
  Call* c = my_call(ctx);
  if (!c) return ctx.problem(404, "call.not_found");
  CallParticipant* p = participant(*c, ctx.me->id);
  // A report that comes too late, after an answer, a decline or the call's end, is accepted and
  // ignored.
  if (!live(*c) || !p || p->state != "ringing") return Response::json(200, call_json(*c));
  p->ringing_at = ctx.w.now_text();
  // Only the person who started a direct call hears that it rings. In a group the time is stored
  // and nobody is told.
  if (!c->group) ctx.to_user(c->started_by, call_updated_frame(*c, std::string("ringing"), ctx.session->device.id));
  return Response::json(200, call_json(*c));
}

Response live_call(Ctx& ctx) {
  auto cit = ctx.w.conversations.find(lower_ascii(ctx.params.at(0)));
  if (cit == ctx.w.conversations.end() || !cit->second.member(ctx.me->id))
    return ctx.problem(404, "conversation.not_found");
  const Call* newest = nullptr;
  // The order here is that of the ids, not of time. It still finds the right call, because
  // start_call allows one live call per chat.
  for (const auto& [id, c] : ctx.w.calls.calls)
    if (c.conversation_id == cit->second.id && live(c)) newest = &c;
  return Response::json(200, json::object{{"call", newest ? json::value(call_json(*newest)) : json::value(nullptr)}});
}

}  // namespace

// The placeholders fill ctx.params in order: the call or chat id is at 0 and, for mute and remove,
// the target's user id is at 1.
void add_call_routes(std::vector<Route>& r) {
  r.push_back({"POST", "v1/calls", true, start_call});
  r.push_back({"GET", "v1/calls/{}", true, get_call});
  r.push_back({"POST", "v1/calls/{}/join", true, join_call});
  r.push_back({"POST", "v1/calls/{}/decline", true, decline_call});
  r.push_back({"POST", "v1/calls/{}/leave", true, leave_call});
  r.push_back({"POST", "v1/calls/{}/ringing", true, report_ringing});
  r.push_back({"POST", "v1/calls/{}/participants/{}/mute", true, mute_participant});
  r.push_back({"POST", "v1/calls/{}/participants/{}/remove", true, remove_participant});
  r.push_back({"GET", "v1/conversations/{}/call", true, live_call});
}

}  // namespace vy::testing::fake
