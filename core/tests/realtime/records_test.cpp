// The data records of the conversation, chat-list and scheduled-message events.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frames_fixture.h"
#include "samples.h"

namespace murmelo::core::testing {
namespace {

// Data that reads (true) or fails (false) under one event name.
struct Accepts {
  std::string data;
  bool reads;
};

// Checks only whether data reads, not what it gives. A failing row must carry the prefix of its
// event name, so a row with broken JSON, which fails as "realtime frame", does not pass by
// accident. The name has to be one the decoder knows: an unknown name decodes with whatever data
// it has, and rows marked true would then prove nothing.
void expect_reading(std::string_view type, const std::vector<Accepts>& cases) {
  for (const auto& c : cases) {
    // failure() gives an empty text when the frame decoded, which is what the two branches below
    // tell apart.
    const std::string m = failure(frame(type, c.data));
    if (c.reads)
      EXPECT_EQ(m, "") << type << " " << c.data;
    else
      EXPECT_EQ(m.rfind("realtime " + std::string(type) + ": ", 0), 0u) << type << " " << c.data << " -> " << m;
  }
}

const std::string a(kA), b(kB), c(kC);
// A bare key and value without braces, to be put into an object by each test. It is built from a
// when the program starts, and objects in one file are initialised in the order they are written,
// so it has to stay below a.
const std::string conv = R"("conversation_id":")" + a + "\"";

TEST(RealtimeRecords, HelloAndTypingAndPresence) {
  const std::string hello = R"("user_id":")" + a + R"(","session_id":")" + b + "\"";
  // edit_window_seconds is a signed integer in plain digits: -1 reads, while 900.0 and 9e2 do not,
  // though both equal 900. 9223372036854775808 is one more than a signed 64-bit number can hold.
  // The list of users may be missing but not null, and a single bad id in it fails the whole
  // record. In array form the first three places are required.
  expect_reading("hello", {{"{" + hello + R"(,"edit_window_seconds":-1})", true},
                           {"{" + hello + R"(,"edit_window_seconds":900.0})", false},
                           {"{" + hello + R"(,"edit_window_seconds":9e2})", false},
                           {"{" + hello + R"(,"edit_window_seconds":9223372036854775808})", false},
                           {"{" + hello + "}", false},
                           {"{" + hello + R"(,"edit_window_seconds":1,"online_user_ids":null})", false},
                           {"{" + hello + R"(,"edit_window_seconds":1,"online_user_ids":[")" + c + R"(",3]})", false},
                           {R"([")" + a + R"(",")" + b + R"(",900])", true},
                           {R"([")" + a + R"(",")" + b + R"("])", false}});
  // A missing list reads as an empty one, so users of the record need not tell the two apart.
  EXPECT_TRUE(data_of<SessionHello>("hello", "{" + hello + R"(,"edit_window_seconds":900})").online_user_ids.empty());

  const std::string who = conv + R"(,"user_id":")" + b + "\"";
  struct ActionCase {
    std::string action;
    std::optional<TypingAction> want;
  };
  // No action means typing, and a word that is not known, by its exact case, means other. An enum
  // may also be written as an object with the word as its key and null as its value, so
  // {"cancel":null} is the same as "cancel". The rows without an expected value must fail: a key
  // sent as null is not the same as a missing key.
  for (const auto& t : std::vector<ActionCase>{{"", TypingAction::typing},
                                               {R"(,"action":"recording_voice")", TypingAction::recording_voice},
                                               {R"(,"action":"cancel")", TypingAction::cancel},
                                               {R"(,"action":"dancing")", TypingAction::other},
                                               {R"(,"action":"Typing")", TypingAction::other},
                                               {R"(,"action":"other")", TypingAction::other},
                                               {R"(,"action":{"cancel":null})", TypingAction::cancel},
                                               {R"(,"action":{"dancing":null})", TypingAction::other},
                                               {R"(,"action":{"typing":1})", std::nullopt},
                                               {R"(,"action":null)", std::nullopt},
                                               {R"(,"action":{})", std::nullopt},
                                               {R"(,"action":3)", std::nullopt}}) {
    const std::string text = frame("typing", "{" + who + t.action + "}");
    if (t.want)
      EXPECT_EQ(decode_as<Typing>(text).data.action, *t.want) << t.action;
    else
      EXPECT_NE(failure(text), "") << t.action;
  }

  const std::string user = R"("user_id":")" + a + "\"";
  // The unknown key x with its nested list has to be skipped without harm to the fields around it.
  auto p = data_of<Presence>("presence", "{" + user + R"(,"online":false,"last_seen":"within_week","x":{"y":[]}})");
  EXPECT_EQ(p, (PresenceData{uuid(a), false, std::nullopt, LastSeen::within_week}));
  // The two last_seen fields may be null. An unknown word for last_seen fails the record, in
  // contrast to the typing action, where it becomes other.
  expect_reading("presence", {{"{" + user + R"(,"online":false,"last_seen":null,"last_seen_at":null})", true},
                              {"{" + user + R"(,"online":true,"last_seen":{"never":null}})", true},
                              {"{" + user + R"(,"online":false,"last_seen":"yesterday"})", false},
                              {"{" + user + R"(,"online":false,"last_seen_at":5})", false},
                              {"{" + user + R"(,"online":"yes"})", false},
                              {"{" + user + "}", false},
                              {R"([")" + a + R"(",true])", true}});
}

TEST(RealtimeRecords, ConversationChanges) {
  auto only_id = data_of<ConversationUpdated>("conversation.updated", "{" + conv + "}");
  EXPECT_FALSE(only_id.removed);
  EXPECT_FALSE(only_id.deleted);
  // Each of the last-message fields has three states: absent when the key is missing, none when it
  // is null, or a value. These checks and the next two events keep the first two states apart.
  EXPECT_TRUE(only_id.last_message.absent());
  EXPECT_TRUE(only_id.last_message_at.absent());
  auto cleared = data_of<ConversationUpdated>("conversation.updated", "{" + conv + R"(,"last_message":null})");
  EXPECT_TRUE(cleared.last_message.is_none());
  // A null for the message says nothing about the time beside it; the two keys are read
  // independently.
  EXPECT_TRUE(cleared.last_message_at.absent());
  auto at_none = data_of<ConversationUpdated>("conversation.updated", "{" + conv + R"(,"last_message_at":null})");
  EXPECT_TRUE(at_none.last_message_at.is_none());
  // In the array form the id is followed by removed and deleted; the places after them may be left
  // out.
  auto removed = data_of<ConversationUpdated>("conversation.updated", "[\"" + a + "\",true,true]");
  EXPECT_TRUE(removed.removed && removed.deleted);
  // removed may be missing but not null. A message that is present has to be complete: one with
  // only an id fails the whole event and is not treated as absent.
  expect_reading("conversation.updated",
                 {{"{" + conv + R"(,"removed":null})", false},
                  {"{" + conv + R"(,"last_message_at":5})", false},
                  {"{" + conv + R"(,"last_message":{"id":")" + a + R"("}})", false},
                  {"{" + conv + R"(,"last_message":)" + message_data() + R"(,"last_message_at":"t"})", true},
                  {"{}", false}});

  const std::string read = conv + R"(,"user_id":")" + b + "\"";
  // The number is signed and its sign is not checked, so -3 comes through unchanged.
  EXPECT_EQ(data_of<ConversationRead>("conversation.read", "{" + read + R"(,"seq":-3})").seq, -3);
  expect_reading("conversation.read", {{"{" + read + R"(,"seq":"12"})", false}, {"{" + read + "}", false}});

  auto settings = data_of<ConversationSettings>(
      "conversation.settings", "{" + conv + R"(,"settings":{"sound":"default","mention_alerts":true}})");
  // The two keys sent carry the default values, so equality also shows that the settings not sent
  // were filled from the defaults.
  EXPECT_EQ(settings.settings, default_chat_settings());
  // sound has no fallback when it is missing. 2147483648 is one above the largest signed 32-bit
  // number, too much for pinned_position. The last row is the array form, where null stands in the
  // places of optional settings.
  expect_reading("conversation.settings",
                 {{"{" + conv + R"(,"settings":null})", false},
                  {"{" + conv + R"(,"settings":{"mention_alerts":true}})", false},
                  {"{" + conv + R"(,"settings":{"sound":"a","mention_alerts":true,"pinned_position":2147483648}})", false},
                  {"{" + conv + R"(,"settings":{"sound":"a","mention_alerts":true,"marked_unread":null}})", false},
                  {"{" + conv + R"(,"settings":[null,"a",true,null,-5]})", true}});

  const std::string session = R"("session_id":")" + c + "\"";
  // A null draft reads as no draft, and the session id still has to be there to go with it.
  auto draft = data_of<DraftUpdated>("draft.updated", "{" + conv + "," + session + R"(,"draft":null,"thread_root_id":null})");
  EXPECT_FALSE(draft.draft);
  EXPECT_FALSE(draft.thread_root_id);
  EXPECT_EQ(draft.session_id, uuid(c));
  // session_id is required, and so is the time of a draft that is sent. In the array form the
  // third place holds the draft, itself allowed to be an array, and the fourth the session, so an
  // array of three is too short.
  expect_reading("draft.updated", {{"{" + conv + R"(,"draft":null})", false},
                                   {"{" + conv + "," + session + R"(,"draft":{"text":"x"}})", false},
                                   {"[\"" + a + "\",null,null,\"" + c + "\"]", true},
                                   {"[\"" + a + "\",null,null]", false},
                                   {"[\"" + a + "\",null,[null,\"x\",null,null,\"t\"],\"" + c + "\"]", true}});

  const std::string thread = conv + R"(,"root_id":")" + b + "\"";
  expect_reading("thread.read", {{"{" + thread + R"(,"seq":12})", true}, {"{" + thread + R"(,"seq":"7"})", false}});
  // following has to be a JSON boolean; 1 is not taken for true.
  expect_reading("thread.follow", {{"{" + thread + R"(,"following":false})", true},
                                   {"{" + thread + R"(,"following":1})", false},
                                   {"{" + thread + "}", false}});

  // A message event's failure carries the name it came under.
  EXPECT_EQ(failure(frame("attachment.updated", R"({"id":")" + a + R"(","kind":"image"})")),
            "realtime attachment.updated: kind: unknown variant, expected one of `file`, `voice`");
}

TEST(RealtimeRecords, UserAndUsernameChanges) {
  const std::string user = R"("id":")" + a + R"(","username":"ana","display_name":"Ana")";
  // Sets null beside an empty object: the null photo is no photo, while {} is a custom status that
  // is present with its fields at their defaults.
  auto u = data_of<UserUpdated>(
      "user.updated", "{" + user + R"(,"status":"active","photo":null,"custom_status":{},"last_seen":{"recently":null}})");
  EXPECT_FALSE(u.photo);
  // The next line dereferences the status, so the test ends here if it was not read.
  ASSERT_TRUE(u.custom_status);
  EXPECT_EQ(*u.custom_status, CustomStatus{});
  EXPECT_EQ(u.last_seen, LastSeen::recently);
  // The last row repeats display_name: the later key counts, and its null replaces the good name
  // and fails. The photo is optional, but once sent it has to be complete, so an id alone is
  // refused.
  expect_reading("user.updated", {{"{" + user + R"(,"status":"paused"})", false},
                                  {"{" + user + R"(,"status":null})", false},
                                  {R"({"id":")" + a + R"(","username":"ana","status":"active"})", false},
                                  {"{" + user + R"(,"status":"active","photo":{"id":")" + b + R"("}})", false},
                                  {"{" + user + R"(,"status":"active","deleted":null})", false},
                                  {"{" + user + R"(,"status":"active","display_name":null})", false}});

  const std::string names = R"("user_id":")" + a + R"(","username":"new","previous_username":"old")";
  auto full = data_of<UsernameChanged>(
      "username.changed", "{" + names + R"(,"by_admin":true,"username_changeable_at":"t","username_locked":true})");
  // All six values differ from what the record holds when only the names are sent, so none of them
  // can pass by being skipped.
  EXPECT_EQ(full, (UsernameChange{uuid(a), "new", "old", true, "t", true}));
  // Null is fine for the time, which is optional, but not for by_admin, which may only be left
  // out. The array of three names reads, with the remaining fields at their defaults.
  expect_reading("username.changed", {{"{" + names + R"(,"username_changeable_at":null})", true},
                                      {"{" + names + R"(,"by_admin":null})", false},
                                      {R"({"user_id":")" + a + R"(","username":null,"previous_username":"old"})", false},
                                      {R"({"user_id":")" + a + R"(","username":"new"})", false},
                                      {"[\"" + a + "\",\"new\",\"old\"]", true}});
}

TEST(RealtimeRecords, ChatListChanges) {
  // An array must not be longer than the record: [7] reads and [7,1] does not, whereas an unknown
  // key in an object is skipped.
  expect_reading("folders.updated", {{R"({"version":-3})", true},
                                     {R"({"version":7.0})", false},
                                     {R"({"version":9223372036854775808})", false},
                                     {R"({"other":1})", false},
                                     {R"([7])", true},
                                     {R"([7,1])", false}});
  // The same lack is reported in two ways: an empty array is a wrong length, an empty object a
  // missing field.
  EXPECT_EQ(failure(frame("folders.updated", "[]")),
            "realtime folders.updated: invalid length 0, expected struct FoldersData with 1 element");
  EXPECT_EQ(failure(frame("folders.updated", "{}")), "realtime folders.updated: missing field `version`");

  // An empty list is valid and stays empty; null in its place is not taken for one.
  EXPECT_TRUE(data_of<MessagesHidden>("messages.hidden", "{" + conv + R"(,"message_ids":[]})").message_ids.empty());
  expect_reading("messages.hidden", {{"{" + conv + R"(,"message_ids":null})", false},
                                     {"{" + conv + R"(,"message_ids":[")" + b + R"(",3]})", false}});

  const std::string by = conv + R"(,"cleared_seq":10,"by_user_id":")" + b + "\"";
  // The key is missing here, and the clearing then counts for the one user only.
  EXPECT_FALSE(data_of<ConversationCleared>("conversation.cleared", "{" + by + "}").for_everyone);
  // for_everyone may be missing but not null, by_user_id is required, and cleared_seq takes a
  // negative integer but no fraction.
  expect_reading("conversation.cleared", {{"{" + by + R"(,"for_everyone":null})", false},
                                          {"{" + conv + R"(,"cleared_seq":10})", false},
                                          {"{" + conv + R"(,"cleared_seq":10.5,"by_user_id":")" + b + "\"}", false},
                                          {"{" + conv + R"(,"cleared_seq":-3,"by_user_id":")" + b + "\"}", true}});

  // An array with the id alone is long enough, and removed then reads as false.
  EXPECT_EQ(data_of<SpaceUpdated>("space.updated", "[\"" + a + "\"]"), (SpaceData{uuid(a), false}));
  expect_reading("space.updated", {{R"({"space_id":")" + a + R"(","extra":{"x":[1,{}]}})", true}, {"[]", false}});

  // Every writing of a UUID reads as the same id; a short one does not read.
  const std::string upper = "6F1C2A9E-0B7D-4E3A-9C11-2F5E8D7A4B60";
  for (const std::string& id : {upper, std::string("6f1c2a9e0b7d4e3a9c112f5e8d7a4b60"), "{" + a + "}",
                                "urn:uuid:" + a}) {
    // The id is compared as a parsed value, so capitals, missing hyphens, braces and the urn
    // prefix leave no trace in it.
    EXPECT_EQ(data_of<SpaceUpdated>("space.updated", R"({"space_id":")" + id + "\"}").space_id, uuid(a)) << id;
  }
  // Dropping the first digit leaves 35 characters, and the parser does not pad it.
  expect_reading("space.updated", {{R"({"space_id":")" + a.substr(1) + "\"}", false},
                                   {R"({"space_id":"1234"})", false}});
}

TEST(RealtimeRecords, ScheduledMessages) {
  auto s = data_of<ScheduledUpdated>("scheduled.updated", scheduled_data());
  EXPECT_TRUE(s.link_preview);
  EXPECT_FALSE(s.silent);
  EXPECT_FALSE(s.hold);
  EXPECT_TRUE(s.attachments.empty());
  EXPECT_FALSE(s.body);
  // The preview is on in the sample, so it takes an explicit false to show that the key is read at
  // all.
  EXPECT_FALSE(data_of<ScheduledUpdated>("scheduled.updated", scheduled_data(R"(,"link_preview":false)")).link_preview);
  // An empty body is a body: it has to stay apart from the missing one checked above.
  EXPECT_EQ(data_of<ScheduledUpdated>("scheduled.updated", scheduled_data(R"(,"body":"")")).body, "");

  struct StatusCase {
    std::string status;
    ScheduledStatus want;
  };
  // An unfamiliar status such as "expired" becomes unknown instead of failing, so the message is
  // still delivered to the caller. The object form of the word is accepted here as well.
  for (const auto& t : std::vector<StatusCase>{{R"("cancelled")", ScheduledStatus::cancelled},
                                               {R"("expired")", ScheduledStatus::unknown},
                                               {R"("unknown")", ScheduledStatus::unknown},
                                               {R"({"sent":null})", ScheduledStatus::sent}}) {
    // The sample alone reads as pending, so each result here comes from the added status key.
    EXPECT_EQ(data_of<ScheduledUpdated>("scheduled.updated", scheduled_data(R"(,"status":)" + t.status)).status, t.want)
        << t.status;
  }
  auto with_file =
      data_of<ScheduledUpdated>("scheduled.updated", scheduled_data(R"(,"attachments":[)" + attachment_data() + "]"));
  // Guards the access to the first element in the next line.
  ASSERT_EQ(with_file.attachments.size(), 1u);
  // The name is asked for as it was received, which shows that reading has not altered it.
  EXPECT_EQ(with_file.attachments[0].filename.as_received(), "v.ogg");

  // An unknown word is forgiven for status but not for kind, and null is refused for both status
  // and the lists. client_msg_id has to be a UUID, so "draft-7" fails. A single incomplete
  // attachment fails the whole message. The seven keys of the last row are not enough for a
  // record.
  expect_reading("scheduled.updated",
                 {{scheduled_data(R"(,"link_preview":null)"), false},
                  {scheduled_data(R"(,"attachments":null)"), false},
                  {scheduled_data(R"(,"status":null)"), false},
                  {scheduled_data(R"(,"kind":"sticker")"), false},
                  {scheduled_data(R"(,"kind":{"text":null})"), true},
                  {scheduled_data(R"(,"client_msg_id":"draft-7")"), false},
                  {scheduled_data(R"(,"attachments":[{"id":")" + a + R"(","kind":"file"}])"), false},
                  {R"({"id":")" + a + R"(","conversation_id":")" + b + R"(","client_msg_id":")" + c +
                       R"(","kind":"text","status":"pending","created_at":"c","updated_at":"u"})",
                   false}});
}

}  // namespace
}  // namespace murmelo::core::testing
