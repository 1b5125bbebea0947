/*
 * Turns the fake service's in-memory state into the JSON objects its routes and realtime frames
 * send. Most writers fill a loose object in whatever order suits them and hand it to declared,
 * which sorts the keys, fills gaps and aborts the process when the writer and the generated
 * contract disagree. Larger records are built from smaller ones, so a conversation summary holds a
 * message, users, settings and a channel that have each passed that check themselves. The state is
 * taken by const reference, and pointers looked up in it are used within the call and not kept.
 */
#include "fake_service/records.h"

#include <boost/json/serialize.hpp>
#include <cstdio>
#include <cstdlib>

#include "fake_service/records.gen.h"

namespace vy::testing::fake {

namespace json = boost::json;

// Keeps absent and empty apart: no value becomes JSON null, while an empty string stays an empty
// JSON string.
json::value opt(const std::optional<std::string>& v) {
  if (!v) return nullptr;
  return json::string(*v);
}

// As opt, for numbers: a stored 0 is written as 0, and null means that there is no value.
json::value opt_int(const std::optional<std::int64_t>& v) {
  if (!v) return nullptr;
  return *v;
}

// An empty list gives an empty array, not null, so a key filled from here holds an array whatever
// the input.
json::array string_array(const std::vector<std::string>& items) {
  json::array a;
  for (const auto& item : items) a.emplace_back(item);
  return a;
}

namespace {

// The record's keys in the contract's order, the ones the writer left out filled in.
json::object declared(std::string_view record, json::object o) {
  // Stays null when no declaration has this name, which the check further down turns into an
  // abort. The pointer refers into the generated table, so the loop has to take its candidates by
  // reference.
  const contract_keys::Record* r = nullptr;
  for (const auto& candidate : contract_keys::kRecords)
    if (candidate.name == record) r = &candidate;
  // Ends the process, so the code after a call to it can rely on the condition that was checked,
  // such as r not being null. The string views are printed with explicit lengths because they need
  // not end in a zero byte.
  auto fault = [&](std::string_view why, std::string_view key) {
    // A writer of this service is wrong: no answer is better than a wrong one.
    std::fprintf(stderr, "fake service: %.*s %.*s of %.*s\n", static_cast<int>(why.size()), why.data(),
                 static_cast<int>(key.size()), key.data(), static_cast<int>(record.size()), record.data());
    std::abort();
  };
  if (!r) fault("no declaration", "");
  json::object out;
  out.reserve(r->keys.size());
  // Walks the contract's keys, not the writer's. Boost.JSON objects keep insertion order, so this
  // loop is what fixes the order of the output.
  for (const auto& k : r->keys) {
    const json::string_view name(k.name.data(), k.name.size());
    if (auto* v = o.if_contains(name)) {
      // Moves the value but leaves the key behind in o, and the last loop needs those keys to find
      // undeclared ones.
      out.emplace(name, std::move(*v));
      continue;
    }
    // The contract says for each key what its absence means: write null, write an empty list,
    // leave the key out, or treat it as a mistake in the writer. A new optional key therefore
    // needs no change in a writer if its declaration allows one of the first three.
    switch (k.missing) {
      case contract_keys::Missing::null: out.emplace(name, nullptr); break;
      case contract_keys::Missing::empty_list: out.emplace(name, json::array{}); break;
      case contract_keys::Missing::left_out: break;
      case contract_keys::Missing::fails: fault("left out the key", k.name);
    }
  }
  // Catches the opposite mistake. If the contract declares a and b, with b null when missing, and
  // the writer gives a and c, then out holds a and a null b, and c aborts here.
  for (const auto& kv : o)
    if (!out.contains(kv.key())) fault("wrote the undeclared key", std::string_view(kv.key().data(), kv.key().size()));
  return out;
}

// Declared ahead because me_json uses this and the next function before their definitions. Both
// places sit in the unnamed namespace, so they name the same functions.
json::value photo_json(const std::optional<Photo>& p);
json::value custom_status_json(const std::optional<CustomStatus>& s);
}  // namespace

// The account as its owner sees it: email, phone and privacy settings are written without the
// privacy tests that user_json makes.
json::object me_json(const Account& a) {
  json::object o;
  o["id"] = a.id;
  o["username"] = a.username;
  o["display_name"] = a.display_name;
  o["email"] = opt(a.email);
  o["role"] = a.role;
  o["locale"] = a.locale;
  o["must_change_password"] = a.must_change_password;
  // Tells whether a second factor is on without giving the secret away. A secret that is still
  // pending after totp_setup does not count.
  o["totp_enabled"] = a.totp_secret.has_value();
  o["last_seen_visible"] = a.last_seen_visible;
  // Without privacy settings the key is not written at all, and the declaration of Me decides what
  // the client gets.
  if (a.privacy) {
    json::object p;
    p["last_seen"] = a.privacy->last_seen;
    p["photo"] = a.privacy->photo;
    p["phone"] = a.privacy->phone;
    p["find"] = a.privacy->find;
    p["messages"] = a.privacy->messages;
    o["privacy"] = declared("Privacy", std::move(p));
  }
  o["photo"] = photo_json(a.photo);
  o["phone"] = opt(a.phone);
  o["custom_status"] = custom_status_json(a.custom_status);
  o["username_locked"] = a.username_locked;
  o["username_changeable_at"] = opt(a.username_changeable_at);
  return declared("Me", std::move(o));
}

namespace {

json::value photo_json(const std::optional<Photo>& p) {
  if (!p) return nullptr;
  return declared("Photo", json::object{{"id", p->id}, {"updated_at", p->updated_at}});
}

// Only the members that are set, as the service writes a custom status.
json::value custom_status_json(const std::optional<CustomStatus>& s) {
  // Null means no status at all. A status with just a text passes one key on, and declared settles
  // what becomes of the other two.
  if (!s) return nullptr;
  json::object o;
  if (s->emoji) o["emoji"] = *s->emoji;
  if (s->text) o["text"] = *s->text;
  if (s->expires_at) o["expires_at"] = *s->expires_at;
  return declared("CustomStatus", std::move(o));
}

// Null for a conversation that carries no chat request.
json::value request_json(const std::optional<ChatRequest>& r) {
  if (!r) return nullptr;
  return declared("ChatRequest", json::object{{"state", r->state}, {"by_user_id", r->by_user_id}});
}

// The limit itself is not yet large: with large_chat_members at 100, a chat of 100 members is not
// large and one of 101 is. Summary and full record both ask here, so their flags agree.
bool is_large(const World& w, const Conversation& c) { return c.members.size() > w.large_chat_members; }

}  // namespace

// Takes no viewer, so the result is the same for whoever receives it. That is what lets
// announce_user send one frame to many users.
json::object user_json(const World& w, const Account& a) {
  json::object o;
  o["id"] = a.id;
  o["username"] = a.username;
  o["display_name"] = a.display_name;
  o["status"] = a.deleted ? "disabled" : "active";
  // Both switches must allow it: the account's own flag, and the privacy setting if there is one.
  // An audience of "contacts" counts as hidden here, because the function does not know who is
  // asking.
  const bool visible = a.last_seen_visible && (!a.privacy || a.privacy->last_seen == "everyone");
  // Someone online and someone who hides the time get the same answer, with no last_seen_at
  // written, so that key is set just for visible people who are offline.
  if (w.online(a.id) || !visible) {
    o["last_seen"] = "recently";
  } else {
    o["last_seen"] = a.last_seen_at ? json::value("recently") : json::value("never");
    o["last_seen_at"] = opt(a.last_seen_at);
  }
  o["photo"] = photo_json(a.photo);
  o["custom_status"] = custom_status_json(a.custom_status);
  // The key is written just for an audience of "everyone", and is then null if no number is
  // stored. In the other cases the declaration of User decides how the missing key appears.
  if (a.privacy && a.privacy->phone == "everyone") o["phone"] = opt(a.phone);
  // Written just when true; an account in use leaves the key to the declaration.
  if (a.deleted) o["deleted"] = true;
  return declared("User", std::move(o));
}

json::object member_json(const World& w, const Member& m) {
  json::object o;
  const Account* a = w.account(m.user_id);
  // A member whose account is not found gets an empty object. It does not go through declared as a
  // User, and the check on Member looks at the outer keys alone, so this does not abort.
  o["user"] = a ? user_json(w, *a) : json::object{};
  o["role"] = m.role;
  o["last_read_seq"] = m.last_read_seq;
  o["admin"] = m.admin;
  o["restricted_until"] = opt(m.restricted_until);
  return declared("Member", std::move(o));
}

namespace {

// Linear search by id, null when nothing matches. The pointer refers into the conversation's
// messages, so it must not be kept across a change to them.
const Message* find_message(const Conversation& c, const std::string& id) {
  for (const auto& m : c.messages) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

json::value reply_preview(const Conversation& c, const Message& m) {
  // Null covers both a message that is no reply and a reply whose target is not in this
  // conversation. In the second case message_json still writes reply_to_id, so the client can tell
  // them apart.
  if (!m.reply_to_id) return nullptr;
  const Message* r = find_message(c, *m.reply_to_id);
  if (!r) return nullptr;
  json::object o;
  o["id"] = r->id;
  o["seq"] = r->seq;
  o["sender_id"] = r->sender_id;
  o["kind"] = r->kind;
  // A deleted target keeps its id, seq and sender in the preview but loses its text. A target
  // without a body also has a null snippet, and the deleted flag below separates the two.
  if (r->deleted_at || !r->body) {
    o["snippet"] = nullptr;
  } else {
    o["snippet"] = r->body->substr(0, 120);
  }
  o["deleted"] = r->deleted_at.has_value();
  return declared("ReplyPreview", std::move(o));
}

}  // namespace

// Writes one message for one viewer. The viewer matters just for the thread summary, where the
// follow state and read position are personal.
json::object message_json(const World& w, const Conversation& c, const Message& m, const std::string& viewer) {
  json::object o;
  // Decides below that body, quote and links are withheld. The identifying fields, the reactions
  // and the deletion details are still written, so the message keeps its place in the history.
  const bool gone = m.deleted_at.has_value();
  o["id"] = m.id;
  o["conversation_id"] = m.conversation_id;
  o["seq"] = m.seq;
  o["rev"] = m.rev;
  o["sender_id"] = m.sender_id;
  o["client_msg_id"] = m.client_msg_id;
  o["kind"] = m.kind;
  o["body"] = gone ? json::value(nullptr) : opt(m.body);
  o["reply_to_id"] = opt(m.reply_to_id);
  o["reply_to"] = reply_preview(c, m);
  o["reply_quote"] = gone ? json::value(nullptr) : opt(m.reply_quote);
  o["silent"] = m.silent;
  json::array reactions;
  for (const auto& r : m.reactions) {
    json::object ro;
    ro["emoji"] = r.emoji;
    // The count is taken from the list of users and not stored beside it, so the two cannot drift
    // apart.
    ro["count"] = static_cast<std::int64_t>(r.user_ids.size());
    json::array ids;
    for (const auto& u : r.user_ids) ids.emplace_back(u);
    ro["user_ids"] = std::move(ids);
    reactions.emplace_back(declared("Reaction", std::move(ro)));
  }
  o["reactions"] = std::move(reactions);
  o["poll"] = nullptr;  // the client's writer leaves it out; this service writes null
  o["edited_at"] = opt(m.edited_at);
  o["deleted_at"] = opt(m.deleted_at);
  o["deleted_by"] = opt(m.deleted_by);
  o["created_at"] = m.created_at;
  o["editable_until"] = opt(m.editable_until);
  json::array links;
  if (!gone) {
    for (const auto& l : m.links) links.emplace_back(l);
  }
  o["links"] = std::move(links);
  o["thread_root_id"] = opt(m.thread_root_id);
  o["also_in_chat"] = m.also_in_chat;
  // A message without replies gets no thread key from here, and the declaration of Message decides
  // what stands in its place.
  if (m.reply_count > 0) {
    json::object t;
    t["reply_count"] = m.reply_count;
    t["last_reply_at"] = opt(m.last_reply_at);
    t["last_reply_seq"] = m.last_reply_seq ? json::value(*m.last_reply_seq) : json::value(nullptr);
    json::array rep;
    for (const auto& u : m.repliers) rep.emplace_back(u);
    t["repliers"] = std::move(rep);
    // Looks up with find because the world is const, and because a viewer without a mark should
    // not gain one by reading. Without a mark the two personal keys are not written and fall to
    // the declaration of ThreadSummary.
    if (auto u = w.thread_marks.find(viewer); u != w.thread_marks.end()) {
      if (auto mark = u->second.find(m.id); mark != u->second.end()) {
        t["following"] = mark->second.following;
        t["last_read_seq"] = mark->second.last_read_seq;
      }
    }
    o["thread"] = declared("ThreadSummary", std::move(t));
  }
  // Has to come before the loop below, which replaces values of keys already present. The keys
  // that declared filled in, for instance with null, are the ones the seeded parts can then
  // overwrite.
  o = declared("Message", std::move(o));
  // Keys this service does not model, seeded as the sending client left them; a
  // deleted message keeps none of its content.
  for (const auto& [key, value] : m.parts) {
    // For a deleted message just the two pin keys are taken over, so any other seeded part is
    // skipped.
    if (gone && key != "pinned_at" && key != "pinned_by") continue;
    // Replaces and never inserts: a part whose key is not in the finished record is dropped
    // without an abort, and the order of keys stays as declared.
    if (auto it = o.find(key); it != o.end()) it->value() = value;
  }
  return o;
}

json::object draft_json(const Draft& d) {
  json::object o;
  o["thread_root_id"] = opt(d.thread_root_id);
  o["text"] = d.text;
  o["reply_to_id"] = opt(d.reply_to_id);
  o["reply_quote"] = opt(d.reply_quote);
  o["updated_at"] = d.updated_at;
  return declared("Draft", std::move(o));
}

json::object settings_json(const ChatSettings& s) {
  json::object o;
  o["muted_until"] = opt(s.muted_until);
  o["sound"] = s.sound;
  o["mention_alerts"] = s.mention_alerts;
  o["pinned_at"] = opt(s.pinned_at);
  // Spelled out because opt and opt_int do not fit this field. Position 0 is a value and is
  // written as 0.
  o["pinned_position"] = s.pinned_position ? json::value(*s.pinned_position) : json::value(nullptr);
  o["archived_at"] = opt(s.archived_at);
  o["marked_unread"] = s.marked_unread;
  return declared("ChatSettings", std::move(o));
}

namespace {

// Replies inside a thread stay out of the main history unless they were also sent to the chat; a
// message with no thread root belongs to it.
bool in_main_history(const Message& m) { return !m.thread_root_id || m.also_in_chat; }

// What the viewer may do in the chat. A null me stands for a viewer who is not a member: not
// owner, not moderator, and unable to send.
json::value moderation_json(const Conversation& c, const Member* me) {
  json::object o;
  json::object p;
  p["send"] = c.permissions.send;
  p["add_members"] = c.permissions.add_members;
  p["edit_info"] = c.permissions.edit_info;
  p["pin"] = c.permissions.pin;
  o["permissions"] = declared("ChatPermissions", std::move(p));
  o["slow_mode_seconds"] = c.slow_mode_seconds;
  const bool owner = me && me->role == "owner";
  const bool moderator = owner || (me && me->admin);
  o["is_owner"] = owner;
  o["can_moderate"] = moderator;
  // Tests that a restriction is set, not the time it holds, so the field has to be reset before
  // the member can send again. This applies to moderators as well.
  bool can_send = me != nullptr && !me->restricted_until;
  // Two separate gates, the channel's posting policy and the chat's send permission. Either one
  // set to "admins" stops an ordinary member, and a moderator passes both.
  if (c.channel && c.channel->posting_policy == "admins" && !moderator) can_send = false;
  if (c.permissions.send == "admins" && !moderator) can_send = false;
  o["can_send"] = can_send;
  if (me) o["restricted_until"] = opt(me->restricted_until);
  return declared("Moderation", std::move(o));
}

json::value channel_json(const Conversation& c, const Member* me) {
  if (!c.channel) return nullptr;
  const auto& ch = *c.channel;
  json::object o;
  o["space_id"] = ch.space_id;
  o["visibility"] = ch.visibility;
  o["is_default"] = ch.is_default;
  o["posting_policy"] = ch.posting_policy;
  o["allow_thread_replies"] = ch.allow_thread_replies;
  o["topic"] = opt(ch.topic);
  o["description"] = opt(ch.description);
  // The same rule as in moderation_json: owner or admin. The two have to change together, or one
  // summary would contradict itself.
  const bool moderator = me && (me->role == "owner" || me->admin);
  const bool read_only = ch.posting_policy == "admins" && !moderator;
  o["read_only"] = read_only;
  // Weighs membership and posting policy alone. In an open channel a non-member gets read_only
  // false and can_post false. Restrictions on a member show up in can_send of moderation_json
  // instead.
  o["can_post"] = me != nullptr && !read_only;
  return declared("ChannelInfo", std::move(o));
}

}  // namespace

json::object summary_json(const World& w, const Conversation& c, const std::string& viewer) {
  // Null when the viewer is not a member. Then the read position is 0, the settings are the
  // defaults and there is no draft, so the summary still has its full shape.
  const Member* me = c.member(viewer);
  json::object o;
  o["id"] = c.id;
  o["kind"] = c.kind;
  o["encrypted"] = c.encrypted;
  o["title"] = opt(c.title);
  json::value other = nullptr;
  // Finds the partner of a direct chat. It stays null for other kinds, when the partner's account
  // is not found, and when the viewer is the sole member.
  if (c.kind == "dm") {
    for (const auto& m : c.members) {
      if (m.user_id == viewer) continue;
      if (const Account* a = w.account(m.user_id)) other = user_json(w, *a);
    }
  }
  o["other_user"] = std::move(other);
  o["last_seq"] = c.last_seq;
  const std::int64_t read = me ? me->last_read_seq : 0;
  o["last_read_seq"] = read;
  o["last_rev"] = c.last_rev;
  std::int64_t unread = 0;
  const Message* last = nullptr;
  for (const auto& m : c.messages) {
    // Skips what this viewer should not see in the list: replies that live in a thread, messages
    // hidden for them, and those up to and including cleared_seq. With cleared_seq at 10, message
    // 11 is the first to count.
    if (!in_main_history(m) || m.hidden_for.count(viewer) || m.seq <= c.cleared_seq) continue;
    last = &m;
    // With a read position of 5 and visible messages 5 to 8, where 7 is the viewer's own and 8 is
    // deleted, just 6 is unread. The last message is still 8, because last is set before this
    // test.
    if (m.seq > read && m.sender_id != viewer && !m.deleted_at) ++unread;
  }
  o["unread_count"] = unread;
  o["muted"] = me && me->settings.muted_until.has_value();
  o["settings"] = me ? settings_json(me->settings) : settings_json(ChatSettings{});
  json::value draft = nullptr;
  if (me) {
    auto it = me->drafts.find("");
    if (it != me->drafts.end()) draft = draft_json(it->second);
  }
  o["draft"] = std::move(draft);
  std::int64_t scheduled = 0;
  for (const auto& [id, s] : w.scheduled) {
    // Counts this viewer's own messages that still wait to be sent in this conversation; other
    // people's scheduled messages are not revealed.
    if (s.conversation_id == c.id && s.sender_id == viewer && s.waiting()) ++scheduled;
  }
  o["scheduled_count"] = scheduled;
  o["last_message"] = last ? json::value(message_json(w, c, *last, viewer)) : json::value(nullptr);
  o["last_message_at"] = last ? json::value(last->created_at) : json::value(nullptr);
  o["member_count"] = static_cast<std::int32_t>(c.members.size());
  o["large"] = is_large(w, c);
  o["channel"] = channel_json(c, me);
  o["photo"] = photo_json(c.photo);
  o["cleared_seq"] = c.cleared_seq;
  o["moderation"] = moderation_json(c, me);
  o["request"] = request_json(c.request);
  return declared("ConversationSummary", std::move(o));
}

json::object conversation_json(const World& w, const Conversation& c, const std::string& viewer) {
  const Member* me = c.member(viewer);
  json::object o;
  o["id"] = c.id;
  o["kind"] = c.kind;
  o["encrypted"] = c.encrypted;
  o["title"] = opt(c.title);
  o["created_by"] = c.created_by;
  o["last_seq"] = c.last_seq;
  o["last_rev"] = c.last_rev;
  o["created_at"] = c.created_at;
  const bool large = is_large(w, c);
  json::array members;
  // A large chat sends an empty member list, while member_count below still gives the full number.
  // A client has to go by the large flag, not by the length of the list.
  if (!large) {
    for (const auto& m : c.members) members.emplace_back(member_json(w, m));
  }
  o["members"] = std::move(members);
  o["member_count"] = static_cast<std::int32_t>(c.members.size());
  o["large"] = large;
  o["channel"] = channel_json(c, me);
  o["photo"] = photo_json(c.photo);
  o["cleared_seq"] = c.cleared_seq;
  o["moderation"] = moderation_json(c, me);
  o["request"] = request_json(c.request);
  return declared("Conversation", std::move(o));
}

// The caller decides whether this is the session making the request. The token is not part of the
// record; login_ok adds it to the sign-in answer separately.
json::object session_json(const AuthSession& s, bool current) {
  json::object o;
  o["id"] = s.id;
  json::object d;
  d["id"] = s.device.id;
  d["name"] = s.device.name;
  d["platform"] = s.device.platform;
  d["app_version"] = s.device.app_version;
  o["device"] = declared("Device", std::move(d));
  o["auth_method"] = s.auth_method;
  o["created_at"] = s.created_at;
  o["last_used_at"] = s.last_used_at;
  o["current"] = current;
  return declared("Session", std::move(o));
}

json::object scheduled_json(const ScheduledMessage& s) {
  json::object o;
  o["id"] = s.id;
  o["conversation_id"] = s.conversation_id;
  o["client_msg_id"] = s.client_msg_id;
  o["kind"] = s.kind;
  o["body"] = opt(s.body);
  o["reply_to_id"] = opt(s.reply_to_id);
  o["reply_quote"] = opt(s.reply_quote);
  o["silent"] = s.silent;
  o["link_preview"] = s.link_preview;
  o["send_at"] = s.send_at;
  o["hold"] = s.hold;
  o["status"] = s.status;
  o["failure_code"] = opt(s.failure_code);
  o["message_id"] = opt(s.message_id);
  o["created_at"] = s.created_at;
  o["updated_at"] = s.updated_at;
  o["thread_root_id"] = opt(s.thread_root_id);
  return declared("ScheduledMessage", std::move(o));
}

json::object attachment_json(const Attachment& a) {
  json::object o;
  o["id"] = a.id;
  o["kind"] = a.kind;
  o["filename"] = a.filename;
  o["content_type"] = opt(a.content_type);
  o["size_bytes"] = a.size_bytes;
  o["duration_ms"] = opt_int(a.duration_ms);
  o["status"] = a.status;
  o["encrypted"] = a.encrypted;
  o["rejected_reason"] = opt(a.rejected_reason);
  o["sha256"] = opt(a.sha256);
  o["width"] = opt_int(a.width);
  o["height"] = opt_int(a.height);
  o["has_thumb"] = a.has_thumb;
  o["preview"] = opt(a.preview);
  o["created_at"] = a.created_at;
  return declared("Attachment", std::move(o));
}

json::object call_json(const Call& c) {
  json::object o;
  o["id"] = c.id;
  o["conversation_id"] = c.conversation_id;
  o["video"] = c.video;
  o["started_by"] = c.started_by;
  o["status"] = c.status;
  o["result"] = opt(c.result);
  o["end_reason"] = opt(c.end_reason);
  o["ended_by"] = opt(c.ended_by);
  o["message_id"] = opt(c.message_id);
  o["created_at"] = c.created_at;
  o["answered_at"] = opt(c.answered_at);
  o["ended_at"] = opt(c.ended_at);
  o["duration_seconds"] = opt_int(c.duration_seconds);
  json::array participants;
  // Each participant is checked as a record of its own, so a wrong key in one is reported under
  // CallParticipant and not under Call.
  for (const auto& p : c.participants) {
    json::object po;
    po["user_id"] = p.user_id;
    po["device_id"] = opt(p.device_id);
    po["state"] = p.state;
    po["joined_at"] = opt(p.joined_at);
    po["left_at"] = opt(p.left_at);
    po["ringing_at"] = opt(p.ringing_at);
    po["left_reason"] = opt(p.left_reason);
    participants.emplace_back(declared("CallParticipant", std::move(po)));
  }
  o["participants"] = std::move(participants);
  o["group"] = c.group;
  o["max_participants"] = c.max_participants;
  o["joined_count"] = c.joined_count;
  return declared("Call", std::move(o));
}

// Returned without going through declared, so the order of keys is the order of the lines here and
// nothing checks them against the contract. The same holds for policy_json.
json::object upload_limits_json(const UploadLimits& l) {
  json::object o;
  o["max_file_bytes"] = l.max_file_bytes;
  o["max_voice_bytes"] = l.max_voice_bytes;
  o["min_voice_ms"] = l.min_voice_ms;
  o["max_voice_ms"] = l.max_voice_ms;
  o["blocked_extensions"] = string_array(l.blocked_extensions);
  o["voice_types"] = string_array(l.voice_types);
  o["max_pending_uploads"] = l.max_pending_uploads;
  o["max_pending_bytes"] = l.max_pending_bytes;
  return o;
}

json::object policy_json(const Policy& p) {
  json::object o;
  o["max_offline_seconds"] = p.max_offline_seconds;
  o["read_receipts"] = p.read_receipts;
  o["calls"] = p.calls;
  o["video_calls"] = p.video_calls;
  o["app_lock"] = p.app_lock;
  o["push_preview_max"] = p.push_preview_max;
  o["save_to_device"] = p.save_to_device;
  o["screenshots"] = p.screenshots;
  o["delete_window_seconds"] = p.delete_window_seconds;
  o["delete_chats_for_everyone"] = p.delete_chats_for_everyone;
  o["desktop_min_version"] = opt(p.desktop_min_version);
  o["call_max_participants"] = p.call_max_participants;
  return o;
}

json::object invite_json(const World& w, const Invite& i) {
  json::object o;
  o["code"] = i.code;
  o["created_at"] = i.created_at;
  o["used_at"] = opt(i.used_at);
  // Stays null for an unused invite and also when the account that used it is not found; used_at
  // still tells the two apart.
  json::value by = nullptr;
  if (i.used_by) {
    if (const Account* a = w.account(*i.used_by)) {
      json::object p;
      p["id"] = a->id;
      p["username"] = a->username;
      p["display_name"] = a->display_name;
      by = declared("PersonRef", std::move(p));
    }
  }
  o["used_by"] = std::move(by);
  return declared("InviteCode", std::move(o));
}

json::object folder_json(const Folder& f) {
  json::object o;
  o["id"] = f.id;
  o["position"] = f.position;
  o["pinned_chat_ids"] = string_array(f.pinned_chat_ids);
  o["name"] = f.name;
  o["icon"] = f.icon;
  o["include_types"] = string_array(f.include_types);
  o["include_spaces"] = string_array(f.include_spaces);
  o["include_chat_ids"] = string_array(f.include_chat_ids);
  o["exclude_chat_ids"] = string_array(f.exclude_chat_ids);
  o["exclude_muted"] = f.exclude_muted;
  o["exclude_read"] = f.exclude_read;
  o["exclude_archived"] = f.exclude_archived;
  return declared("Folder", std::move(o));
}

// The version belongs to the whole set and not to a single folder, so it is written once beside
// the list.
json::object folder_list_json(const FolderSet& set) {
  json::array folders;
  for (const auto& f : set.folders) folders.emplace_back(folder_json(f));
  json::object o;
  o["version"] = set.version;
  o["folders"] = std::move(folders);
  return declared("FolderList", std::move(o));
}

// The channel count comes from the caller, because it is not worked out from the space record
// here.
json::object space_json(const World& w, const SpaceRecord& s, const std::string& viewer, std::size_t channel_count) {
  json::object o;
  o["id"] = s.id;
  o["name"] = s.name;
  o["description"] = opt(s.description);
  o["icon"] = opt(s.icon);
  o["visibility"] = s.visibility;
  o["is_company"] = s.is_company;
  o["member_count"] = static_cast<std::int64_t>(s.members.size());
  o["created_at"] = s.created_at;
  o["archived_at"] = opt(s.archived_at);
  json::value role = nullptr;
  json::array managers;
  // One pass does two jobs: it finds the viewer's own role, which stays null for a non-member, and
  // collects the managers. Ordinary members are counted in member_count but not listed, and a
  // manager whose account is not found is left out.
  for (const auto& m : s.members) {
    if (m.user_id == viewer) role = json::value(m.role);
    if (m.role == "owner" || m.role == "admin") {
      if (const Account* a = w.account(m.user_id)) {
        json::object e;
        e["user"] = user_json(w, *a);
        e["role"] = m.role;
        e["joined_at"] = m.joined_at;
        managers.emplace_back(declared("SpaceMember", std::move(e)));
      }
    }
  }
  o["my_role"] = role;
  o["channel_count"] = static_cast<std::int64_t>(channel_count);
  o["managers"] = std::move(managers);
  // The space keeps its photo as two separate fields instead of a Photo, so the record is built by
  // hand here in place of photo_json.
  if (s.photo_id) {
    o["photo"] = declared("Photo", json::object{{"id", *s.photo_id}, {"updated_at", s.photo_updated_at}});
  } else {
    o["photo"] = nullptr;
  }
  return declared("Space", std::move(o));
}

// The inner user has already been checked as User; the order of the pairs does not matter, since
// declared sorts them.
json::object blocked_json(const World& w, const Account& a, const std::string& blocked_at) {
  return declared("BlockedPerson", json::object{{"user", user_json(w, a)}, {"blocked_at", blocked_at}});
}

json::object contact_json(const World& w, const Account& a, std::string_view source, const std::string& added_at) {
  return declared("Contact", json::object{{"user", user_json(w, a)}, {"source", source}, {"added_at", added_at}});
}

// The data goes in as it is given, so a record has to be finished by its own writer first. Type is
// inserted before data and therefore comes first in the text.
std::string frame_text(std::string_view type, json::value data) {
  json::object o;
  o["type"] = type;
  o["data"] = std::move(data);
  return json::serialize(o);
}

}  // namespace vy::testing::fake
