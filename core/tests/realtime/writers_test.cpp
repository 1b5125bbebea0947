// Every frame the fake service writes decodes into the record it was written from.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_service/realtime_frames.h"
#include "fake_service/records.h"
#include "fake_service/util.h"
#include "frames_fixture.h"

namespace murmelo::core::testing {
namespace {

namespace fake = vy::testing::fake;

// The writers take ids as text and the decoded records hold Uuid values, so expected ids pass
// through here before they are compared.
json::Uuid id(const std::string& text) { return uuid(text); }

// A small world: one chat of two people with a reply, a reaction and a thread.
struct World {
  fake::World w;
  fake::Conversation chat;
  fake::Account ana;
  fake::Message root;
  fake::Message reply;

  World() {
    ana.id = fake::new_uuid();
    ana.username = "ana";
    ana.display_name = "Ana \u00e9";
    ana.phone = "+100";
    // The UserUpdated check expects "+100" in the decoded user, so the phone is opened to everyone
    // here.
    ana.privacy->phone = "everyone";
    // Stored once the fields above are set: the map gets the account as it is now, and a later
    // change to ana's name would not reach this entry.
    w.accounts[ana.id] = ana;
    chat.id = fake::new_uuid();
    chat.kind = "group";
    chat.created_by = ana.id;
    root.id = fake::new_uuid();
    root.conversation_id = chat.id;
    root.seq = 1;
    root.sender_id = ana.id;
    root.client_msg_id = fake::new_uuid();
    root.body = "first \"quoted\"\nline";
    root.created_at = "2024-05-01T10:00:00.000Z";
    // These counters must agree with the reply built below: one reply, whose seq is 2, written by
    // ana.
    root.reply_count = 1;
    root.last_reply_seq = 2;
    root.repliers = {ana.id};
    root.reactions = {{"\U0001F44D", {ana.id}}};
    // The reply starts as a copy of root, so the lines below must reset what belongs to root
    // alone, such as the reply count and the reactions. What they leave, for example the body and
    // client_msg_id, stays equal to root's.
    reply = root;
    reply.id = fake::new_uuid();
    reply.seq = 2;
    reply.reply_to_id = root.id;
    reply.reply_count = 0;
    reply.reactions.clear();
    reply.links = {"https://example.org/a"};
    // Filled last, because the list takes copies and both messages have to be complete by then.
    chat.messages = {root, reply};
  }
  // The whole chat goes along with the message. The MessageUpdated check expects the reply's frame
  // to name root as the message it answers.
  boost::json::object message(const fake::Message& m) const { return fake::message_json(w, chat, m, ana.id); }
};

// One finished group call that serves both the plain call frames and the group call frames.
// expect_call compares status, result, participant states and the two counts with fixed values,
// not with this record, so a change to those here needs the same change there.
fake::Call sample_call() {
  fake::Call c;
  c.id = fake::new_uuid();
  c.conversation_id = fake::new_uuid();
  c.video = true;
  c.started_by = fake::new_uuid();
  c.status = "ended";
  c.result = "declined";
  c.end_reason = "declined";
  c.ended_by = c.started_by;
  c.created_at = "2024-05-01T10:00:00Z";
  c.ended_at = "2024-05-01T10:01:00Z";
  // Matches the two times above: 10:00:00 to 10:01:00 is 60 seconds.
  c.duration_seconds = 60;
  fake::CallParticipant declined;
  declined.user_id = fake::new_uuid();
  declined.state = "declined";
  // The first participant is filled by position, so it depends on the member order of
  // CallParticipant. Its second value is checked as device_id and its last, "hung_up", as
  // left_reason. The declined one sets just a user and a state.
  c.participants = {{c.started_by, fake::new_uuid(), "left", "t1", "t2", "t0", "hung_up"}, declined};
  c.group = true;
  c.max_participants = 8;
  c.joined_count = 1;
  return c;
}

// Returns void because the ASSERT below needs that. A failed ASSERT leaves only this function, and
// the calling test goes on with its next check. The record passed as want must have ended_by and
// the first participant's device_id set, since both are dereferenced.
void expect_call(const Call& got, const fake::Call& want) {
  EXPECT_EQ(got.id, id(want.id));
  EXPECT_EQ(got.conversation_id, id(want.conversation_id));
  EXPECT_EQ(got.video, want.video);
  EXPECT_EQ(got.status, CallStatus::ended);
  EXPECT_EQ(got.result, CallResult::declined);
  EXPECT_EQ(got.end_reason, want.end_reason);
  EXPECT_EQ(got.ended_by, id(*want.ended_by));
  EXPECT_EQ(got.ended_at, want.ended_at);
  EXPECT_EQ(got.duration_seconds, want.duration_seconds);
  // Stops here on a wrong size, because the lines below index both participants.
  ASSERT_EQ(got.participants.size(), 2u);
  EXPECT_EQ(got.participants[0].state, ParticipantState::left);
  EXPECT_EQ(got.participants[0].left_reason, "hung_up");
  EXPECT_EQ(got.participants[0].device_id, id(*want.participants[0].device_id));
  EXPECT_EQ(got.participants[1].state, ParticipantState::declined);
  EXPECT_TRUE(got.group);
  EXPECT_EQ(got.max_participants, 8u);
  EXPECT_EQ(got.joined_count, 1u);
}

// Each writer's text goes through DECODE, which decodes it, marks the variant alternative as seen
// and hands back the typed event for comparison. The loop at the end then fails for a named event
// that no step here produced, so a new alternative in RealtimeEvent needs a step of its own.
TEST(FakeServiceFrames, EveryWriterDecodesToItsRecord) {
  World world;
  const std::string u1 = fake::new_uuid(), u2 = fake::new_uuid(), u3 = fake::new_uuid();
  // One flag for each alternative of RealtimeEvent, all false at first and indexed by variant
  // index. The closing loop leaves out the last one, so UnknownEvent has to stay the last
  // alternative.
  std::vector<bool> seen(std::variant_size_v<RealtimeEvent>);
  // On a decoding error this records a failure with the first 300 characters of the frame and
  // returns UnknownEvent. The std::get in the next lambda then throws, which ends the test at that
  // step. Both returns must have the type RealtimeEvent, or the lambda's return type could not be
  // deduced.
  auto decoded = [&](const std::string& text) {
    auto r = decode_realtime_frame(text);
    EXPECT_TRUE(r) << text.substr(0, 300) << ": " << (r ? "" : r.error().message());
    if (!r) return RealtimeEvent{UnknownEvent{}};
    seen[r->index()] = true;
    return std::move(*r);
  };
  // The pointer argument only lets E be deduced, since a lambda's template argument is awkward to
  // name at the call; it is null and never read. The event comes back by value, so taking .data
  // from the result into a variable leaves no dangling reference.
  auto as = [&]<class E>(const std::string& text, E*) { return std::get<E>(decoded(text)); };
#define DECODE(E, text) as(text, static_cast<E*>(nullptr))

  // The expected record stands in parentheses because the preprocessor would otherwise split the
  // braced list at its commas.
  EXPECT_EQ(DECODE(SessionHello, fake::hello_frame(u1, u2, 900, {u3})).data, (Hello{id(u1), id(u2), 900, {id(u3)}}));

  const auto created = DECODE(MessageCreated, fake::message_created_frame(world.message(world.root))).data;
  EXPECT_EQ(created.id, id(world.root.id));
  EXPECT_EQ(created.body, world.root.body);
  ASSERT_TRUE(created.thread);
  EXPECT_EQ(created.thread->reply_count, 1u);
  EXPECT_EQ(created.thread->repliers, std::vector{id(world.ana.id)});
  ASSERT_EQ(created.reactions.size(), 1u);
  EXPECT_EQ(created.reactions[0].count, 1);
  // The reply is used here because it carries a reply_to and a link, which root does not have.
  const auto updated = DECODE(MessageUpdated, fake::message_updated_frame(world.message(world.reply))).data;
  ASSERT_TRUE(updated.reply_to);
  EXPECT_EQ(updated.reply_to->id, id(world.root.id));
  EXPECT_EQ(updated.links, world.reply.links);

  // The three updates cover three states of an optional field: left out (absent), JSON null
  // (is_none) and present (has_value). The bare change sets only the id, so last_message must
  // decode as absent and not as null.
  fake::ConversationChange change_of_chat;
  change_of_chat.conversation_id = u1;
  const auto bare = DECODE(ConversationUpdated, fake::conversation_updated_frame(change_of_chat)).data;
  EXPECT_EQ(bare.conversation_id, id(u1));
  EXPECT_TRUE(bare.last_message.absent());
  change_of_chat.removed = change_of_chat.deleted = true;
  const auto gone = DECODE(ConversationUpdated, fake::conversation_updated_frame(change_of_chat)).data;
  EXPECT_TRUE(gone.removed && gone.deleted);
  // By position: the id, removed and deleted both false, a last message, and an explicit null for
  // last_message_at.
  const auto last = DECODE(ConversationUpdated,
                           fake::conversation_updated_frame({u1, false, false, boost::json::value(world.message(world.reply)),
                                                             boost::json::value(nullptr)}))
                        .data;
  ASSERT_TRUE(last.last_message.has_value());
  EXPECT_EQ(last.last_message.value().seq, 2);
  EXPECT_TRUE(last.last_message_at.is_none());

  EXPECT_EQ(DECODE(ConversationRead, fake::conversation_read_frame(u1, u2, 41)).data,
            (ConversationReadData{id(u1), id(u2), 41}));
  EXPECT_EQ(DECODE(Typing, fake::typing_frame(u1, u2, "recording_voice")).data.action, TypingAction::recording_voice);
  // With no action given, the decoded event must fall back to plain typing.
  EXPECT_EQ(DECODE(Typing, fake::typing_frame(u1, u2, std::nullopt)).data.action, TypingAction::typing);
  EXPECT_EQ(DECODE(Presence, fake::presence_frame(u1, false, "t", "long_ago")).data,
            (PresenceData{id(u1), false, "t", LastSeen::long_ago}));

  fake::Attachment file;
  file.id = u1;
  file.kind = "voice";
  file.filename = "memo.ogg";
  file.content_type = "audio/ogg";
  file.size_bytes = 12345;
  file.duration_ms = 3000;
  file.status = "scanning";
  file.encrypted = true;
  file.created_at = "c";
  const auto att = DECODE(AttachmentUpdated, fake::attachment_updated_frame(file)).data;
  EXPECT_EQ(att.kind, AttachmentKind::voice);
  EXPECT_EQ(att.status, AttachmentStatus::scanning);
  EXPECT_EQ(att.duration_ms, 3000);
  EXPECT_TRUE(att.encrypted);
  ASSERT_TRUE(att.content_type);
  EXPECT_EQ(att.content_type->as_received(), "audio/ogg");

  fake::ChatSettings settings;
  settings.sound = "chime";
  settings.pinned_position = 3;
  settings.marked_unread = true;
  const auto set = DECODE(ConversationSettings, fake::conversation_settings_frame(u1, settings)).data.settings;
  EXPECT_EQ(set.sound, "chime");
  EXPECT_EQ(set.pinned_position, 3);
  EXPECT_TRUE(set.marked_unread);

  const fake::Draft draft{u2, "half a thought", std::nullopt, "quote", "t"};
  const auto d = DECODE(DraftUpdated, fake::draft_updated_frame(u1, u2, draft, u3)).data;
  ASSERT_TRUE(d.draft);
  EXPECT_EQ(d.draft->text, "half a thought");
  EXPECT_EQ(d.draft->reply_quote, "quote");
  EXPECT_EQ(d.thread_root_id, id(u2));
  EXPECT_EQ(d.session_id, id(u3));
  // The same event without a draft must still decode, with the draft field empty.
  EXPECT_FALSE(DECODE(DraftUpdated, fake::draft_updated_frame(u1, std::nullopt, std::nullopt, u3)).data.draft);

  EXPECT_EQ(DECODE(ThreadRead, fake::thread_read_frame(u1, u2, 8)).data, (ThreadReadData{id(u1), id(u2), 8}));
  EXPECT_EQ(DECODE(ThreadFollow, fake::thread_follow_frame(u1, u2, true)).data, (ThreadFollowData{id(u1), id(u2), true}));

  fake::Policy policy;  // the service's own defaults
  // The literals below, such as version 0.1.0 and 8 participants, repeat the defaults of
  // fake::Policy and must change with them.
  const auto p = DECODE(PolicyUpdated, fake::policy_updated_frame(policy)).data;
  EXPECT_EQ(p.max_offline_seconds, policy.max_offline_seconds);
  EXPECT_TRUE(p.read_receipts && p.calls && p.video_calls && p.save_to_device && p.delete_chats_for_everyone);
  EXPECT_FALSE(p.app_lock || p.screenshots);
  EXPECT_EQ(p.desktop_min_version, (AppVersion{0, 1, 0}));
  EXPECT_EQ(p.call_max_participants, 8u);
  policy.app_lock = "required";
  policy.screenshots = "blocked";
  policy.save_to_device = "off";
  policy.push_preview_max = "none";
  // The policy's words become booleans: "required" and "blocked" decode to true, "off" to false. A
  // true screenshots therefore means that they are blocked.
  const auto strict = DECODE(PolicyUpdated, fake::policy_updated_frame(policy)).data;
  EXPECT_TRUE(strict.app_lock && strict.screenshots);
  EXPECT_FALSE(strict.save_to_device);
  EXPECT_EQ(strict.push_preview_max, PushPreviewMax::none);

  fake::UploadLimits upload;
  upload.max_file_bytes = 1;
  upload.blocked_extensions = {"exe"};
  const auto l = DECODE(LimitsUpdated, fake::limits_updated_frame(upload, 600, std::nullopt)).data;
  EXPECT_EQ(l.upload.max_file_bytes, 1u);
  EXPECT_EQ(l.upload.blocked_extensions, std::vector<std::string>{"exe"});
  EXPECT_EQ(l.upload.voice_types, upload.voice_types);
  EXPECT_EQ(l.upload.max_pending_bytes, upload.max_pending_bytes);
  EXPECT_EQ(l.edit_window_seconds, 600);
  EXPECT_FALSE(l.large_chat_threshold);

  const auto user = DECODE(UserUpdated, fake::user_updated_frame(fake::user_json(world.w, world.ana))).data;
  EXPECT_EQ(user.id, id(world.ana.id));
  EXPECT_EQ(user.display_name, world.ana.display_name);
  EXPECT_EQ(user.phone, "+100");
  EXPECT_EQ(user.last_seen, LastSeen::never);

  EXPECT_EQ(DECODE(UsernameChanged, fake::username_changed_frame(u1, "new", "old", true, "t", false)).data,
            (UsernameChange{id(u1), "new", "old", true, "t", false}));

  fake::ScheduledMessage later;
  later.id = u1;
  later.conversation_id = u2;
  later.client_msg_id = u3;
  later.kind = "text";
  later.body = "later";
  // silent and link_preview get opposite values, so a mix-up of the two would show.
  later.silent = true;
  later.link_preview = false;
  later.send_at = "2030-01-01T00:00:00Z";
  later.status = "failed";
  later.failure_code = "message.too_long";
  later.created_at = "c";
  later.updated_at = "u";
  const auto s = DECODE(ScheduledUpdated, fake::scheduled_updated_frame(later)).data;
  EXPECT_EQ(s.id, id(u1));
  EXPECT_EQ(s.body, "later");
  EXPECT_TRUE(s.silent);
  EXPECT_FALSE(s.link_preview);
  EXPECT_EQ(s.status, ScheduledStatus::failed);
  EXPECT_EQ(s.failure_code, "message.too_long");
  EXPECT_EQ(s.updated_at, "u");

  EXPECT_EQ(DECODE(FoldersUpdated, fake::folders_updated_frame(12)).data.version, 12);
  EXPECT_EQ(DECODE(MessagesHidden, fake::messages_hidden_frame(u1, {u2, u3})).data,
            (MessagesHiddenData{id(u1), {id(u2), id(u3)}}));
  EXPECT_EQ(DECODE(ConversationCleared, fake::conversation_cleared_frame(u1, 30, u2, true)).data,
            (ConversationClearedData{id(u1), 30, id(u2), true}));
  // These events have no fields to compare; the std::get inside DECODE is the check, as it throws
  // for another type.
  DECODE(StickersChanged, fake::stickers_changed_frame());
  DECODE(ContactsUpdated, fake::contacts_updated_frame());
  DECODE(BlocksUpdated, fake::blocks_updated_frame());
  EXPECT_EQ(DECODE(SpaceUpdated, fake::space_updated_frame(u1, true)).data, (SpaceData{id(u1), true}));
  EXPECT_EQ(DECODE(E2eItem, fake::e2e_item_frame(u1, 77)).data, (E2eItemData{id(u1), 77}));
  // The welcome frame shares the E2eItem alternative but must leave its data at the defaults, so
  // u1 does not appear in the result.
  EXPECT_EQ(DECODE(E2eItem, fake::e2e_welcome_frame(u1)).data, E2eItemData{});
  DECODE(E2eKeyPackagesLow, fake::e2e_keypackages_low_frame());
  DECODE(E2eDeviceRemoved, fake::e2e_device_removed_frame(u1));
  EXPECT_EQ(DECODE(E2eDeviceAdded, fake::e2e_device_added_frame(u1)).data.device_id, id(u1));

  const fake::Call call = sample_call();
  expect_call(DECODE(CallIncoming, fake::call_incoming_frame(call)).data, call);
  expect_call(DECODE(CallEnded, fake::call_ended_frame(call)).data, call);
  const auto cu = DECODE(CallUpdated, fake::call_updated_frame(call, "answered", u1)).data;
  expect_call(cu.call, call);
  EXPECT_EQ(cu.reason, "answered");
  EXPECT_EQ(cu.device_id, id(u1));

  // By position: ring, reason, then u1 as user_id, u2 as device_id and u3 as by. Of the three
  // sources the decoder must keep the two it knows and drop "hologram" without rejecting the
  // frame.
  const fake::GroupCallChange change{true, "muted", u1, u2, u3, {"microphone", "camera", "hologram"}};
  const auto gs = DECODE(GroupCallStarted, fake::group_call_started_frame(call, change)).data;
  expect_call(gs.call, call);
  EXPECT_TRUE(gs.ring);
  EXPECT_EQ(gs.joined_count, 1u);
  EXPECT_EQ(gs.reason, GroupCallReason::muted);
  EXPECT_EQ(gs.user_id, id(u1));
  const auto gu = DECODE(GroupCallUpdated, fake::group_call_updated_frame(call, change));
  EXPECT_EQ(gu.reason, GroupCallReason::muted);
  EXPECT_EQ(gu.by, id(u3));
  EXPECT_EQ(gu.device_id, id(u2));
  EXPECT_EQ(gu.sources, (std::vector{CallSourceKind::microphone, CallSourceKind::camera}));
  const auto ge = DECODE(GroupCallEnded, fake::group_call_ended_frame(call)).data;
  expect_call(ge.call, call);
  EXPECT_EQ(ge.joined_count, 1u);
#undef DECODE

  // Every named event was written once; only the unknown one was not.
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "no writer for variant " << i;
}

}  // namespace
}  // namespace murmelo::core::testing
