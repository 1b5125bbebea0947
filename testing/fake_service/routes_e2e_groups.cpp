// End-to-end group routes: key-package claims, a chat's group start, member commits,
// encrypted messages, the device inbox of Welcomes and items, and the accepted commits
// of each epoch for a member whose group missed one. The service orders
// commits per group as a delivery service must: one accepted commit per epoch, any
// other commit for that epoch "e2e.epoch_conflict"; a commit or start posted again
// with the very bytes already accepted gets the same answer again.

#include <algorithm>
#include <charconv>
#include <set>

#include "fake_service/e2e_files.h"
#include "fake_service/realtime_frames.h"
#include "fake_service/service.h"
#include "json/base64.h"
#include "mls/mls_message.h"

namespace vy::testing::fake {
namespace {

namespace json = boost::json;
using Bytes = std::vector<std::uint8_t>;

std::string b64(const Bytes& b) { return murmelo::json::base64_encode(b); }

// Absent: none; present but not base64 text: invalid.
struct Field {
  // Callers test ok first, then value where the field is required; ok with no value means the
  // field was left out.
  bool ok = true;
  std::optional<Bytes> value;
};
Field b64_field(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  // A null counts as left out, so a client may send "welcome": null.
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return {false, {}};
  auto d = murmelo::json::base64_decode(std::string_view(v->as_string()));
  if (!d) return {false, {}};
  return {true, std::move(*d)};
}

// None stands for an unknown chat and for one the caller is not in, so both get the same 404. The
// pointer leads into the map, and handlers raise last_seq through it.
Conversation* member_conversation(Ctx& ctx) {
  const std::string id = lower_ascii(ctx.params.at(0));
  auto it = ctx.w.conversations.find(id);
  if (it == ctx.w.conversations.end() || !it->second.member(ctx.me->id)) return nullptr;
  return &it->second;
}

// A computer removed from its account changes no group and posts nothing.
bool sender_revoked(Ctx& ctx) {
  auto a = ctx.w.e2e.accounts.find(ctx.me->id);
  if (a == ctx.w.e2e.accounts.end()) return false;
  // A live entry wins over a revoked one with the same id, since a removed device may have
  // registered again. A device that never registered is not revoked either, so the last line looks
  // for an entry before it says so.
  for (const auto& d : a->second.devices)
    if (d.device_id == ctx.session->device.id && !d.revoked) return false;
  return std::ranges::any_of(a->second.devices, [&](const E2eDevice& d) { return d.device_id == ctx.session->device.id; });
}

// Every current device of the chat's members but the sender's own.
std::vector<std::string> other_devices(Ctx& ctx, const Conversation& c, const std::optional<std::string>& except_user = std::nullopt) {
  std::vector<std::string> out;
  for (const auto& m : c.members) {
    // Leaves out each device of that account; message uses this for the person who blocked the
    // sender.
    if (except_user && m.user_id == *except_user) continue;
    auto a = ctx.w.e2e.accounts.find(m.user_id);
    if (a == ctx.w.e2e.accounts.end()) continue;
    // It is the device of this session that is skipped, not the whole account, so the sender's
    // other computers get their copy too.
    for (const auto& d : a->second.devices)
      if (!d.revoked && d.device_id != ctx.session->device.id) out.push_back(d.device_id);
  }
  return out;
}

// The accounts of those devices, told of new inbox entries.
std::set<std::string> other_device_users(Ctx& ctx, const Conversation& c) {
  std::set<std::string> out;
  for (const auto& m : c.members) {
    auto a = ctx.w.e2e.accounts.find(m.user_id);
    if (a == ctx.w.e2e.accounts.end()) continue;
    // The same test as in other_devices, and the two must stay alike: otherwise an account would
    // be told of an entry it did not get, or get one without being told.
    for (const auto& d : a->second.devices)
      if (!d.revoked && d.device_id != ctx.session->device.id) out.insert(m.user_id);
  }
  return out;
}

// Welcomes go to every other device; one that holds none of the key packages drops it.
void deliver_welcome(Ctx& ctx, Conversation& c, const Bytes& welcome, std::int64_t epoch) {
  // All copies share one number from the chat's counter, but each has its own id, by which ack
  // removes it.
  const std::int64_t seq = ++c.last_seq;
  for (const auto& d : other_devices(ctx, c))
    ctx.w.e2e.inboxes[d].welcomes.push_back(E2eWelcome{new_uuid(), c.id, seq, epoch, welcome});
  ctx.to_users(other_device_users(ctx, c), e2e_welcome_frame(c.id));
}

// The caller sets seq, kind, epoch and data; chat, sender and time are filled in here, so that
// each kind of item carries them alike.
void deliver_item(Ctx& ctx, Conversation& c, E2eInboxItem item, const std::optional<std::string>& except_user = std::nullopt) {
  item.conversation_id = c.id;
  item.sender_id = ctx.me->id;
  item.sender_device_id = ctx.session->device.id;
  item.created_at = ctx.w.now_text();
  auto users = other_device_users(ctx, c);
  // The excluded person must be left out of the notice as well as of the inboxes, or the frame
  // would give the item away.
  if (except_user) users.erase(*except_user);
  for (const auto& d : other_devices(ctx, c, except_user)) ctx.w.e2e.inboxes[d].items.push_back(item);
  ctx.to_users(users, e2e_item_frame(c.id, item.seq));
}

Response accepted(std::int64_t epoch) { return Response::json(200, json::object{{"epoch", epoch}}); }

// Gives out at most one package per device for each user named. Users without encryption and
// devices with no package left are passed over without an error, so the answer can hold fewer
// items than were asked for.
Response claim(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  auto suite = get_int(*body, "suite");
  const auto* users = body->if_contains("user_ids");
  if (!suite || !users || !users->is_array() || users->as_array().size() > 100)
    return ctx.problem(400, "request.invalid");
  json::array items;
  for (const auto& u : users->as_array()) {
    if (!u.is_string()) return ctx.problem(400, "request.invalid");
    const std::string user = lower_ascii(std::string(u.as_string()));
    auto a = ctx.w.e2e.accounts.find(user);
    if (a == ctx.w.e2e.accounts.end()) continue;
    for (auto& d : a->second.devices) {
      // A device never claims its own key package; one-time packages go once.
      if (d.revoked || d.suite != *suite || d.device_id == ctx.session->device.id || d.key_packages.empty()) continue;
      // The first package is encoded before the erase below destroys it; they go out in the order
      // they were uploaded.
      items.push_back(json::object{{"user_id", user}, {"device_id", d.device_id}, {"key_package", b64(d.key_packages.front())}});
      d.key_packages.erase(d.key_packages.begin());
    }
  }
  return Response::json(200, json::object{{"items", std::move(items)}});
}

Response start(Ctx& ctx) {
  Conversation* c = member_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  auto group_id = b64_field(*body, "group_id");
  auto suite = get_int(*body, "suite");
  auto commit = b64_field(*body, "commit");
  auto welcome = b64_field(*body, "welcome");
  auto group_info = b64_field(*body, "group_info");
  // The group id is required and may not be empty. The other three may be absent, but must be
  // valid base64 when they are there.
  if (!group_id.ok || !group_id.value || group_id.value->empty() || !suite || !commit.ok || !welcome.ok ||
      !group_info.ok)
    return ctx.problem(400, "request.invalid");
  if (*suite != ctx.w.e2e.suite) return ctx.problem(400, "e2e.wrong_suite");
  if (c->kind != "dm" && c->kind != "group") return ctx.problem(403, "e2e.not_allowed");
  // A missing commit and an empty one mean the same from here on: a group that starts at epoch 0
  // with nobody added.
  const Bytes commit_bytes = commit.value.value_or(Bytes{});
  if (auto g = ctx.w.e2e.groups.find(c->id); g != ctx.w.e2e.groups.end()) {
    // The same start again (its answer was lost) is accepted again.
    if (g->second.group_id == *group_id.value && g->second.start_commit == commit_bytes)
      return accepted(commit_bytes.empty() ? 0 : 1);
    return ctx.problem(409, "e2e.already_started");
  }
  // Commit and welcome come together or not at all: a commit at the start adds members, who need
  // the Welcome to join.
  if (!commit_bytes.empty() != welcome.value.has_value()) return ctx.problem(400, "request.invalid");
  // An MLS group is created at epoch 0 and each commit moves it on by one, so a start with a
  // commit is already at 1.
  E2eGroup g{*group_id.value, static_cast<std::uint16_t>(*suite), commit_bytes.empty() ? 0 : 1, commit_bytes, {},
             group_info.value};
  // Commits are filed under the epoch they were made in, not the one they lead to, so the first
  // stands at 0, where chat_commits finds it.
  if (!commit_bytes.empty()) g.commits[0] = commit_bytes;
  ctx.w.e2e.groups[c->id] = std::move(g);
  c->encrypted = true;
  if (welcome.value) deliver_welcome(ctx, *c, *welcome.value, 1);
  return accepted(commit_bytes.empty() ? 0 : 1);
}

// Accepts a commit for the group's current epoch, moves the group on by one and passes the bytes
// to the other devices. The epoch and the group are read from the MLS message itself, not from
// fields of the request.
Response commit(Ctx& ctx) {
  Conversation* c = member_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  if (sender_revoked(ctx)) return ctx.problem(403, "e2e.device_revoked");
  auto g = ctx.w.e2e.groups.find(c->id);
  if (g == ctx.w.e2e.groups.end()) return ctx.problem(409, "e2e.not_started");
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  auto commit = b64_field(*body, "commit");
  auto welcome = b64_field(*body, "welcome");
  auto group_info = b64_field(*body, "group_info");
  if (!commit.ok || !commit.value || !welcome.ok || !group_info.ok) return ctx.problem(400, "request.invalid");
  auto m = murmelo::e2e::mls::decode_mls_message(*commit.value);
  // A commit has to come as a PublicMessage, while message demands a PrivateMessage, so neither
  // kind can be posted by the other's route.
  if (!m || !std::holds_alternative<murmelo::e2e::mls::PublicMessage>(m->message) || !m->group_id() ||
      *m->group_id() != g->second.group_id)
    return ctx.problem(400, "e2e.bad_commit");
  const auto epoch = static_cast<std::int64_t>(m->epoch());
  // With the group at epoch 5, the bytes already accepted for epoch 4 get 5 again and any other
  // commit for 4 is a conflict. Repeats are found before the check against the current epoch,
  // which would refuse them.
  if (auto done = g->second.commits.find(epoch); done != g->second.commits.end()) {
    if (done->second == *commit.value) return accepted(epoch + 1);
    return ctx.problem(409, "e2e.epoch_conflict");
  }
  // Catches an epoch that has no stored commit and is not the current one, such as 7 while the
  // group is at 5.
  if (epoch != g->second.epoch) return ctx.problem(409, "e2e.epoch_conflict");
  g->second.commits[epoch] = *commit.value;
  g->second.epoch = epoch + 1;
  if (group_info.value) g->second.group_info = group_info.value;
  E2eInboxItem item;
  // The commit takes its number before the Welcome does: with last_seq at 40 the commit is 41 and
  // the Welcome 42.
  item.seq = ++c->last_seq;
  item.kind = "commit";
  item.epoch = epoch;
  item.data = *commit.value;
  deliver_item(ctx, *c, std::move(item));
  // Those who join by the Welcome begin in the epoch after the commit, hence the added one.
  if (welcome.value) deliver_welcome(ctx, *c, *welcome.value, epoch + 1);
  return accepted(epoch + 1);
}

json::object posted_json(const E2ePosted& p) {
  json::object o{{"seq", p.seq}, {"created_at", p.created_at}};
  // Left out, not null, when unset: control messages have neither, and a test can have them
  // dropped.
  if (p.message_id) o["message_id"] = *p.message_id;
  if (p.message_seq) o["message_seq"] = *p.message_seq;
  return o;
}

// Stores and passes on a ciphertext the service cannot read. An ordinary message also becomes a
// chat message of kind "encrypted", while a control message goes to the inboxes alone.
Response message(Ctx& ctx) {
  Conversation* c = member_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  if (sender_revoked(ctx)) return ctx.problem(403, "e2e.device_revoked");
  auto g = ctx.w.e2e.groups.find(c->id);
  if (g == ctx.w.e2e.groups.end()) return ctx.problem(409, "e2e.not_started");
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  // As in clear chats: a blocked person's messages are kept for them alone.
  const auto blocker = dm_blocker_of(ctx.w, *c, ctx.me->id);
  // Control messages skip both steps: a block does not stop them, and they do not count as an
  // answer to a chat request.
  if (!get_bool(*body, "control").value_or(false)) {
    if (!blocker && blocked_in_dm(ctx.w, *c, ctx.me->id)) return ctx.problem(403, "user.blocked");
    if (!blocker) answer_request_by_writing(ctx, *c);
  }
  auto ciphertext = b64_field(*body, "ciphertext");
  auto client_msg_id = get_string(*body, "client_msg_id");
  // 36 is the length of a UUID written with its dashes.
  if (!ciphertext.ok || !ciphertext.value || !client_msg_id || client_msg_id->size() != 36)
    return ctx.problem(400, "request.invalid");
  const bool control = get_bool(*body, "control").value_or(false);
  std::vector<std::string> attachments;
  // An answer here means refusal and ends the request; otherwise the list is kept for publishing
  // once the message is stored.
  if (auto refused = check_e2e_attachments(ctx, *body, attachments)) return std::move(*refused);
  // Chat and sender are part of the key, so the same client id from someone else or in another
  // chat is a new message. Lower case makes a repeat in capitals match.
  const std::string key = c->id + ":" + ctx.me->id + ":" + lower_ascii(*client_msg_id);
  // The same message posted again (its answer was lost) gets the first answer.
  if (auto p = ctx.w.e2e.posted.find(key); p != ctx.w.e2e.posted.end()) {
    // A copy, so that dropping the id below leaves the stored answer whole for the next repeat.
    E2ePosted again = p->second;
    // An answer taken without its id can be that again.
    if (ctx.w.e2e.omit_message_id > 0) {
      --ctx.w.e2e.omit_message_id;
      again.message_id.reset();
    }
    return Response::json(200, posted_json(again));
  }
  // Reached by new messages only. The lookup above has to come first, since a repeat sent after
  // the group moved on would fail the epoch check although it was accepted.
  auto m = murmelo::e2e::mls::decode_mls_message(*ciphertext.value);
  if (!m || !std::holds_alternative<murmelo::e2e::mls::PrivateMessage>(m->message) || !m->group_id() ||
      *m->group_id() != g->second.group_id)
    return ctx.problem(400, "e2e.bad_message");
  // Unlike commit, there is no second chance for an old epoch: the sender has to take in the
  // missed commits and encrypt again.
  if (static_cast<std::int64_t>(m->epoch()) != g->second.epoch) return ctx.problem(409, "e2e.epoch_conflict");
  E2ePosted p;
  if (control) {
    // A control message uses up a number in the chat's sequence but has no chat message, so
    // message_id and message_seq stay empty.
    p.seq = ++c->last_seq;
    p.created_at = ctx.w.now_text();
  } else {
    Message msg;
    msg.sender_id = ctx.me->id;
    msg.client_msg_id = lower_ascii(*client_msg_id);
    msg.kind = "encrypted";
    msg.reply_to_id = get_string(*body, "reply_to_id");
    // The message is still stored and answered as usual, so the sender sees no difference; it is
    // hidden from the one who blocked them.
    if (blocker) msg.hidden_for.insert(*blocker);
    // The number, id and time come from the stored message, so the chat history and the inbox item
    // agree on them.
    Message& stored = deliver_message(ctx.service, ctx.w, *c, std::move(msg));
    // Done after the message is delivered, so a post refused further up opens no files to the
    // chat.
    publish_e2e_attachments(ctx, c->id, attachments);
    p.seq = stored.seq;
    p.message_id = stored.id;
    p.message_seq = stored.seq;
    p.created_at = stored.created_at;
  }
  E2eInboxItem item;
  item.seq = p.seq;
  item.kind = "application";
  item.epoch = g->second.epoch;
  item.data = *ciphertext.value;
  item.client_msg_id = lower_ascii(*client_msg_id);
  item.message_id = p.message_id;
  item.message_seq = p.message_seq;
  // Control messages (commits, key changes) reach everyone; a blocked person's
  // application message does not reach the one who blocked them.
  deliver_item(ctx, *c, std::move(item), control ? std::nullopt : blocker);
  // Kept before the fields are dropped below, so a repeat can still learn the id that the first
  // answer lacked.
  ctx.w.e2e.posted[key] = p;
  // Counts answers, first ones and repeats alike: at 2, both a post and its repeat come back
  // without the id, and the third answer has it. omit_message_seq below is used up by first
  // answers alone.
  if (ctx.w.e2e.omit_message_id > 0) {
    --ctx.w.e2e.omit_message_id;
    p.message_id.reset();
  }
  if (ctx.w.e2e.omit_message_seq > 0) {
    --ctx.w.e2e.omit_message_seq;
    p.message_seq.reset();
  }
  return Response::json(200, posted_json(p));
}

json::object item_json(const E2eInboxItem& i) {
  json::object o{{"conversation_id", i.conversation_id}, {"seq", i.seq},      {"kind", i.kind},
                 {"epoch", i.epoch},                     {"sender_id", i.sender_id},
                 {"sender_device_id", i.sender_device_id}, {"data", b64(i.data)}, {"created_at", i.created_at}};
  if (i.client_msg_id) o["client_msg_id"] = *i.client_msg_id;
  if (i.message_id) o["message_id"] = *i.message_id;
  if (i.message_seq) o["message_seq"] = *i.message_seq;
  return o;
}

// A page of at most `limit` items (200 when not given); `more` tells of the rest.
// A device the account revoked reads no more of its inbox.
bool device_revoked(Ctx& ctx) {
  auto a = ctx.w.e2e.accounts.find(ctx.me->id);
  if (a == ctx.w.e2e.accounts.end()) return false;
  return std::ranges::any_of(a->second.devices, [&](const E2eDevice& d) {
    return d.revoked && d.device_id == ctx.session->device.id;
  });
}

// Reading takes nothing away: the same entries come back until ack removes them, so a client that
// stops halfway loses none.
Response inbox(Ctx& ctx) {
  if (device_revoked(ctx)) return ctx.problem(403, "e2e.device_revoked");
  auto& box = ctx.w.e2e.inboxes[ctx.session->device.id];
  std::size_t limit = 200;
  if (const std::string* l = ctx.req.query_value("limit")) {
    int n = 0;
    const auto [end, ec] = std::from_chars(l->data(), l->data() + l->size(), n);
    // Bad limits are refused and not adjusted: "0", "201" and "20x" all get 400.
    if (ec != std::errc{} || end != l->data() + l->size() || n < 1 || n > 200)
      return ctx.problem(400, "request.invalid");
    limit = static_cast<std::size_t>(n);
  }
  json::array items;
  json::array welcomes;
  // The smallest of the three wins, and an inbox_page of 0 counts as 1 so that a client can get
  // ahead. With limit 200, inbox_page 2 and five items, a client that acks each page sees 2, 2 and
  // 1, with "more" false on the last.
  const std::size_t shown = std::min({limit, std::max<std::size_t>(ctx.w.e2e.inbox_page, 1), box.items.size()});
  for (std::size_t k = 0; k < shown; ++k) items.push_back(item_json(box.items[k]));
  // Welcomes are not paged: all of them come with each answer, and "more" speaks of items alone.
  for (const auto& w : box.welcomes)
    welcomes.push_back(json::object{{"id", w.id}, {"conversation_id", w.conversation_id}, {"seq", w.seq},
                                    {"epoch", w.epoch}, {"data", b64(w.data)}});
  return Response::json(200, json::object{{"items", std::move(items)},
                                          {"welcomes", std::move(welcomes)},
                                          {"more", shown < box.items.size()}});
}

// {items: [{conversation_id, seq}, ...], welcomes: [id, ...]}: handled entries go.
Response ack(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  std::set<std::string> items;
  std::set<std::string> welcomes;
  // One loop reads both lists, and out tells which is being read: text is good for welcomes alone,
  // an object with chat and seq for items alone. A missing list is skipped.
  for (auto [key, out] : {std::pair{"items", &items}, std::pair{"welcomes", &welcomes}}) {
    const auto* list = body->if_contains(key);
    if (!list) continue;
    if (!list->is_array()) return ctx.problem(400, "request.invalid");
    for (const auto& v : list->as_array()) {
      if (out == &welcomes && v.is_string()) {
        out->insert(std::string(v.as_string()));
        continue;
      }
      const auto* o = v.if_object();
      const auto* chat = o ? o->if_contains("conversation_id") : nullptr;
      const auto* seq = o ? o->if_contains("seq") : nullptr;
      if (out != &items || !chat || !chat->is_string() || !seq || !seq->is_int64())
        return ctx.problem(400, "request.invalid");
      // Sequence numbers are counted per chat, so 41 alone could mean items of two chats; the chat
      // id in front keeps them apart.
      out->insert(std::string(chat->as_string()) + ":" + std::to_string(seq->as_int64()));
    }
  }
  // Nothing is removed until the whole body has been read, so one bad entry leaves the inbox as it
  // was.
  auto& box = ctx.w.e2e.inboxes[ctx.session->device.id];
  // Keys that match nothing are ignored, so the same ack sent twice succeeds both times. Only this
  // device's inbox changes; other devices keep their copies.
  std::erase_if(box.items, [&](const E2eInboxItem& i) {
    return items.contains(i.conversation_id + ":" + std::to_string(i.seq));
  });
  std::erase_if(box.welcomes, [&](const E2eWelcome& w) { return welcomes.contains(w.id); });
  return Response::no_content();
}

// The chat's group as the service orders it; no group: group_id null.
Response chat_group(Ctx& ctx) {
  Conversation* c = member_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  // These defaults are the whole answer for a chat without a group, which is a 200 and not an
  // error; the epoch of 0 then means nothing, so a client must look at group_id.
  json::object o{{"conversation_id", c->id}, {"group_id", nullptr}, {"suite", nullptr}, {"epoch", 0},
                 {"last_seq", c->last_seq}};
  if (auto g = ctx.w.e2e.groups.find(c->id); g != ctx.w.e2e.groups.end()) {
    o["group_id"] = b64(g->second.group_id);
    o["suite"] = g->second.suite;
    o["epoch"] = g->second.epoch;
  }
  return Response::json(200, o);
}

// The GroupInfo of the newest accepted epoch, for joining by external commit.
Response group_info(Ctx& ctx) {
  Conversation* c = member_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto g = ctx.w.e2e.groups.find(c->id);
  if (g == ctx.w.e2e.groups.end()) return ctx.problem(409, "e2e.not_started");
  // Two different refusals: 409 when the chat has no group, 404 when it has one but no GroupInfo
  // was ever sent with a start or commit.
  if (!g->second.group_info) return ctx.problem(404, "e2e.no_group_info");
  return Response::json(200, json::object{{"group_info", b64(*g->second.group_info)}});
}

// The accepted commits of the chat's group from the epoch `since` on, oldest first, at
// most 100: a member whose group missed one reads it here. An epoch the service no
// longer holds is not listed.
Response chat_commits(Ctx& ctx) {
  Conversation* c = member_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto g = ctx.w.e2e.groups.find(c->id);
  if (g == ctx.w.e2e.groups.end()) return ctx.problem(409, "e2e.not_started");
  std::int64_t since = 0;
  if (const std::string* v = ctx.req.query_value("since")) {
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), since);
    // Refuses text after the number and a negative epoch; without the parameter the list starts at
    // 0.
    if (ec != std::errc{} || end != v->data() + v->size() || since < 0) return ctx.problem(400, "request.invalid");
  }
  json::array items;
  // Starts at the first stored epoch not below since. With commits 0 to 149, since=0 gives 0 to
  // 99, and since=100 gives the other 50. There is no "more" flag, so a client asks again from its
  // last epoch plus one.
  for (auto it = g->second.commits.lower_bound(since); it != g->second.commits.end() && items.size() < 100; ++it)
    items.push_back(json::object{{"epoch", it->first}, {"commit", b64(it->second)}});
  return Response::json(200, json::object{{"items", std::move(items)}});
}

// The account's encryption devices with what its sessions say of them.
Response my_devices(Ctx& ctx) {
  json::array items;
  auto a = ctx.w.e2e.accounts.find(ctx.me->id);
  if (a != ctx.w.e2e.accounts.end()) {
    for (const auto& d : a->second.devices) {
      if (d.revoked) continue;
      // Stays null when no session of the account has this device; then the details saved by
      // register_device are shown and signed_in is false. Otherwise the session's values win, as
      // they may be newer.
      const Device* seen = nullptr;
      for (const auto& [id, s] : ctx.w.sessions)
        if (s.user_id == ctx.me->id && s.device.id == d.device_id) seen = &s.device;
      items.push_back(json::object{{"device_id", d.device_id},
                                   {"name", seen ? seen->name : d.name},
                                   {"platform", seen ? seen->platform : d.platform},
                                   {"app_version", seen ? seen->app_version : d.app_version},
                                   {"created_at", d.created_at},
                                   {"last_used_at", d.created_at},
                                   {"signed_in", seen != nullptr},
                                   {"current", d.device_id == ctx.session->device.id}});
    }
  }
  return Response::json(200, json::object{{"items", std::move(items)}});
}

}  // namespace

// The paths with {} carry a conversation id, which member_conversation reads as the first
// parameter. The others work from the session's account and device and need none.
void add_e2e_group_routes(std::vector<Route>& r) {
  r.push_back({"POST", "v1/e2e/key-packages/claim", true, claim});
  r.push_back({"POST", "v1/conversations/{}/e2e/start", true, start});
  r.push_back({"POST", "v1/conversations/{}/e2e/commit", true, commit});
  r.push_back({"POST", "v1/conversations/{}/e2e/messages", true, message});
  r.push_back({"GET", "v1/e2e/inbox", true, inbox});
  r.push_back({"POST", "v1/e2e/inbox/ack", true, ack});
  r.push_back({"GET", "v1/conversations/{}/e2e", true, chat_group});
  r.push_back({"GET", "v1/conversations/{}/e2e/group-info", true, group_info});
  r.push_back({"GET", "v1/conversations/{}/e2e/commits", true, chat_commits});
  r.push_back({"GET", "v1/e2e/devices", true, my_devices});
}

}  // namespace vy::testing::fake
