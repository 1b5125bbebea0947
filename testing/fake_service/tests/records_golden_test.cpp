// The service's record writers held to a golden file, byte for byte: the records of a
// small world (two people, a group with a reply, reactions, a thread, a deleted
// message and seeded parts, a direct chat, a channel) as each viewer sees them.
// The file holds what the writers answered when they were written key by key.
// After a deliberate change of form, VY_GOLDEN_WRITE=1 rewrites the file.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fake_service/records.h"

namespace vy::testing::fake {
namespace {

namespace json = boost::json;

// A fixed, readable id: the number is padded with zeros to the twelve digits of the last group, so
// uid(10) ends in 000000000010. An int never has more than eleven characters, so the padding
// length stays positive.
std::string uid(int n) { return "00000000-0000-4000-8000-" + std::string(12 - std::to_string(n).size(), '0') + std::to_string(n); }

// Builds the world from constants only, with no clock and no random ids, since the output has to
// be the same on every run. Short marks such as "c1" or "del" stand where times would be, so a
// mixed-up field is easy to spot in the golden file. Values are copied into the world, so each
// record must be complete before it is stored. A change to a value that a writer puts out changes
// the golden file.
World world() {
  World w;
  Account ana;
  ana.id = uid(1);
  ana.username = "ana";
  ana.display_name = "Ana";
  ana.email = "ana@example.org";
  ana.phone = "+100";
  ana.photo = Photo{uid(90), "2026-01-01T00:00:00Z"};
  ana.custom_status = CustomStatus{"x", std::nullopt, "2026-02-01T00:00:00Z"};
  ana.last_seen_at = "2026-01-02T00:00:00Z";
  ana.privacy->phone = "everyone";
  ana.username_changeable_at = "2026-03-01T00:00:00Z";
  Account bob;
  bob.id = uid(2);
  bob.username = "bob";
  bob.display_name = "Bob";
  // Ana has privacy settings and Bob has none, so both forms are written.
  bob.privacy.reset();
  bob.deleted = true;
  bob.role = "admin";
  bob.locale = "ar";
  bob.totp_secret = "s";
  w.accounts[ana.id] = ana;
  w.accounts[bob.id] = bob;

  Conversation g;
  g.id = uid(10);
  g.kind = "group";
  g.title = "Team";
  g.created_by = ana.id;
  g.created_at = "2026-01-01T00:00:00Z";
  g.last_seq = 4;
  g.last_rev = 7;
  g.cleared_seq = 1;
  g.slow_mode_seconds = 30;
  g.photo = Photo{uid(91), "u"};
  Member ma;
  ma.user_id = ana.id;
  ma.role = "owner";
  ma.last_read_seq = 2;
  ma.settings.pinned_position = 1;
  ma.settings.pinned_at = "p";
  ma.drafts[""] = Draft{std::nullopt, "draft", uid(21), "q", "d"};
  Member mb;
  mb.user_id = bob.id;
  mb.restricted_until = "r";
  mb.settings.muted_until = "m";
  g.members = {ma, mb};
  Message m1;
  m1.id = uid(21);
  m1.conversation_id = g.id;
  m1.seq = 2;
  m1.rev = 3;
  m1.sender_id = bob.id;
  m1.client_msg_id = uid(31);
  // Long on purpose to read: if a writer shortens a body anywhere, the cut shows in the file.
  m1.body = std::string(130, 'a');
  m1.created_at = "c1";
  m1.editable_until = "e1";
  m1.links = {"https://example.org/"};
  // Both people reacted, so each viewer sees a reaction that includes their own.
  m1.reactions = {Reaction{"+1", {ana.id, bob.id}}};
  // The thread's counters are set by hand; nothing here derives them from the replies below.
  m1.reply_count = 2;
  m1.last_reply_at = "l";
  m1.last_reply_seq = 4;
  m1.repliers = {ana.id};
  m1.parts["pinned_at"] = "pa";
  m1.parts["mentions"] = json::array{ana.id};
  m1.parts["unknown"] = 1;
  Message m2;
  m2.id = uid(22);
  m2.conversation_id = g.id;
  m2.seq = 3;
  m2.sender_id = ana.id;
  m2.client_msg_id = uid(32);
  m2.kind = "file";
  m2.body = "reply";
  m2.reply_to_id = m1.id;
  m2.reply_quote = "quote";
  m2.silent = true;
  m2.edited_at = "ed";
  m2.created_at = "c2";
  m2.thread_root_id = m1.id;
  m2.also_in_chat = true;
  Message m3;
  m3.id = uid(23);
  m3.conversation_id = g.id;
  m3.seq = 4;
  m3.sender_id = bob.id;
  m3.client_msg_id = uid(33);
  m3.body = "gone";
  // Deleted, yet body, links and parts stay filled in, so the file pins what the writers give out
  // of a deleted message.
  m3.deleted_at = "del";
  m3.deleted_by = bob.id;
  m3.created_at = "c3";
  m3.links = {"https://example.org/b"};
  m3.parts["pinned_by"] = ana.id;
  m3.parts["poll"] = json::object{{"question", "q"}};
  // Starts as a copy of m2 and keeps its sender, client_msg_id, quote and flags, so an edit to m2
  // above changes this record too. It differs in answering a deleted message and in standing
  // outside any thread.
  Message m4 = m2;
  m4.id = uid(24);
  m4.seq = 5;
  m4.reply_to_id = m3.id;
  m4.thread_root_id.reset();
  g.messages = {m1, m2, m3, m4};
  w.conversations[g.id] = g;
  // Kept by viewer and then by the thread's root message. Only Ana has a mark, so the two viewers'
  // records of m1 can differ.
  w.thread_marks[ana.id][m1.id] = ThreadMark{true, 3};

  Conversation dm;
  dm.id = uid(11);
  dm.kind = "dm";
  dm.created_by = bob.id;
  dm.created_at = "c";
  // Bob is the one named in the request and both people view the chat, so it is written from
  // either side.
  dm.request = ChatRequest{"pending", bob.id};
  Member da;
  da.user_id = ana.id;
  Member db;
  db.user_id = bob.id;
  db.admin = true;
  dm.members = {da, db};
  w.conversations[dm.id] = dm;

  Conversation ch;
  ch.id = uid(12);
  ch.kind = "channel";
  ch.title = "News";
  ch.created_by = ana.id;
  ch.created_at = "c";
  // Filled by position, so reordering the fields of ChannelInfo would change what these values
  // mean.
  ch.channel = ChannelInfo{uid(80), "public", true, "admins", false, "topic", std::nullopt};
  ch.permissions.send = "admins";
  Member ca;
  ca.user_id = bob.id;
  // Bob is the only member. Ana created the channel but is not in it, which gives the writers a
  // viewer who is no member.
  ch.members = {ca};
  w.conversations[ch.id] = ch;

  ScheduledMessage s;
  s.id = uid(40);
  s.conversation_id = g.id;
  s.sender_id = ana.id;
  s.client_msg_id = uid(41);
  s.kind = "text";
  s.body = "later";
  s.send_at = "sa";
  s.failure_code = "f";
  s.created_at = "c";
  s.updated_at = "u";
  w.scheduled[s.id] = s;
  return w;
}

// Collects every record as one line of text in a fixed sequence and then compares that text with
// the golden file. The order of the calls is part of the expectation: a new record in the middle
// shifts every line after it.
TEST(RecordsGoldenTest, TheWritersAnswerAsTheyDidKeyByKey) {
  const World w = world();
  std::string out;
  // Label, tab, JSON, newline. Serialized JSON escapes line breaks, so a record never spans two
  // lines and the files can be compared line by line. Objects are written in the order their keys
  // were added, so key order counts as well.
  auto line = [&](const std::string& name, const json::value& v) { out += name + "\t" + json::serialize(v) + "\n"; };
  for (const auto& [id, a] : w.accounts) {
    line("me " + a.username, me_json(a));
    // user_json takes no viewer, so the lines for one account differ in their label alone.
    for (const auto& [viewer_id, viewer] : w.accounts) line("user " + a.username + " to " + viewer.username, user_json(w, a));
  }
  for (const auto& [cid, c] : w.conversations) {
    for (const auto& m : c.members) line("member " + cid + " " + m.user_id, member_json(w, m));
    // Goes over all accounts and not the members, so the channel is also written for Ana, who is
    // not in it.
    for (const auto& [viewer, a] : w.accounts) {
      line("summary " + cid + " to " + a.username, summary_json(w, c, viewer));
      line("conversation " + cid + " to " + a.username, conversation_json(w, c, viewer));
      for (const auto& m : c.messages) line("message " + m.id + " to " + a.username, message_json(w, c, m, viewer));
    }
  }
  for (const auto& [id, s] : w.scheduled) line("scheduled", scheduled_json(s));
  AuthSession session;
  session.id = uid(50);
  session.device = Device{uid(51), "laptop", "linux", "1.0"};
  session.auth_method = "password";
  session.created_at = "c";
  session.last_used_at = "u";
  line("session", session_json(session, true));
  Attachment att;
  att.id = uid(60);
  att.filename = "a.ogg";
  att.kind = "voice";
  att.duration_ms = 1200;
  att.width = 3;
  att.sha256 = "ab";
  att.created_at = "c";
  line("attachment", attachment_json(att));
  // A default-made record shows how fields that were never set are written.
  line("attachment bare", attachment_json(Attachment{}));
  Call call;
  call.id = uid(70);
  call.conversation_id = uid(10);
  call.started_by = uid(1);
  call.created_at = "c";
  call.duration_seconds = 5;
  call.participants = {CallParticipant{uid(1), uid(51), "joined", "j", std::nullopt, "r", std::nullopt}};
  line("call", call_json(call));
  line("draft", draft_json(Draft{uid(21), "t", std::nullopt, "q", "u"}));
  line("settings", settings_json(ChatSettings{}));

  FolderSet folders;
  folders.version = 4;
  Folder work;
  work.id = uid(100);
  work.position = 1;
  work.pinned_chat_ids = {uid(10)};
  work.name = "Work";
  work.include_types = {"group", "channel"};
  work.include_spaces = {uid(80)};
  work.include_chat_ids = {uid(11)};
  work.exclude_chat_ids = {uid(12)};
  work.exclude_muted = true;
  work.exclude_archived = true;
  // One folder with its fields filled in and one left at its defaults.
  folders.folders = {work, Folder{}};
  line("folders", folder_list_json(folders));
  line("folders none", folder_list_json(FolderSet{}));

  SpaceRecord space;
  space.id = uid(80);
  space.name = "Acme";
  space.description = "d";
  space.photo_id = uid(92);
  space.photo_updated_at = "pu";
  space.is_company = true;
  space.created_at = "c";
  // The third member, uid(3), has no account in the world, so the writer also meets a member it
  // cannot look up there.
  space.members = {SpaceMemberRecord{uid(1), "owner", "j1"}, SpaceMemberRecord{uid(2), "member", "j2"},
                   SpaceMemberRecord{uid(3), "admin", "j3"}};
  for (const auto& [viewer, a] : w.accounts) line("space to " + a.username, space_json(w, space, viewer, 2));
  SpaceRecord bare;
  bare.id = uid(81);
  bare.icon = "i";
  bare.archived_at = "a";
  // No members at all, so the viewer is an outsider here, with an icon in place of a photo.
  line("space bare", space_json(w, bare, uid(1), 0));
  for (const auto& [id, a] : w.accounts) {
    line("blocked " + a.username, blocked_json(w, a, "b"));
    line("contact " + a.username, contact_json(w, a, "added", "a"));
    line("contact met " + a.username, contact_json(w, a, "chat", "c"));
  }

  const std::string file = std::string(VY_FAKE_GOLDEN_DIR) + "/records.txt";
  // Only the variable's presence counts, so even VY_GOLDEN_WRITE=0 rewrites the file. Such a run
  // compares nothing, so the change in the file itself has to be read.
  if (std::getenv("VY_GOLDEN_WRITE")) {
    std::ofstream(file, std::ios::binary) << out;
    return;
  }
  // Binary, like the write above, so no platform translates line ends.
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "the golden file " << file << " is missing";
  std::stringstream want;
  want << in.rdbuf();
  std::istringstream ws(want.str()), gs(out);
  std::string wl, gl;
  while (std::getline(ws, wl)) {
    // Running out of lines stops the test, while a differing line is only recorded, so one run
    // lists every difference.
    ASSERT_TRUE(std::getline(gs, gl)) << "missing: " << wl;
    EXPECT_EQ(gl, wl);
  }
  // The loop ends with the golden file, so records beyond its last line are caught here; the first
  // of them is shown.
  EXPECT_FALSE(std::getline(gs, gl)) << "more than the golden file: " << gl;
}

}  // namespace
}  // namespace vy::testing::fake
