// The frame decoder: one frame of every event name, the frame's own reading rules and
// the failure messages.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frames_fixture.h"
#include "samples.h"

namespace murmelo::core::testing {
namespace {

using Check = std::function<void(const Result<RealtimeEvent>&)>;

// One row of the table below: either type and data, which frame() joins, or text, which is decoded
// as it stands when it is not empty. The result goes to check whether decoding worked or not, so a
// row states success or failure through the function it carries. text comes last and has a default
// so that most rows can leave it out.
struct NameCase {
  std::string type;
  std::string data;
  Check check;
  std::string text = {};  // the whole frame, when it is not built from type and data
};

// Builds a check that passes only when decoding worked and gave event E, then hands the event to
// f. Both ASSERT lines are needed before std::get: the first keeps an error from being
// dereferenced, the second keeps std::get from throwing on another alternative. An ASSERT only
// returns from this lambda, so the table loop goes on to its next row. f is stored by copy, but
// what f itself captures by reference has to outlive the table.
template <class E, class F>
Check is(F f) {
  return [f](const Result<RealtimeEvent>& r) {
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_TRUE(std::holds_alternative<E>(*r)) << "variant " << r->index();
    f(std::get<E>(*r));
  };
}

// For rows where the alternative is all there is to check: it passes a function that does nothing
// to the overload above, so the two ASSERT lines still run.
template <class E>
Check is() {
  return is<E>([](const E&) {});
}

// Builds a check for a frame that must not decode. The message is compared whole, so a change of
// wording, path or column in the decoder shows up here. It is captured by copy because the
// parameter is gone by the time the check runs.
Check fails_with(std::string message) {
  return [message](const Result<RealtimeEvent>& r) {
    // Must stop here on a decoded frame, since r.error() may only be read from a failure.
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<ClientError::Protocol>());
    EXPECT_EQ(r.error().message(), message);
  };
}

TEST(RealtimeFrame, DecodesAFrameOfEveryEventName) {
  // The checks below capture these strings by reference, so they have to be declared before the
  // table and live as long as it does.
  const std::string a(kA), b(kB), c(kC);
  // Columns in a failure count from the start of the frame, not of its data. In the cut-off typing
  // row, {"type":"typing","data": takes 24 characters and {"conversation_id": another 19, so the
  // closing brace that stands where a value should be is column 44.
  const std::vector<NameCase> cases = {
      {"hello", R"({"user_id":")" + a + R"(","session_id":")" + b + R"(","edit_window_seconds":900,"online_user_ids":[")" + c + R"("]})",
       is<SessionHello>([&](const auto& e) {
         // The list holds what came in online_user_ids, in order; the comparison covers the whole
         // record, so a field filled from the wrong key fails too.
         EXPECT_EQ(e.data, (Hello{uuid(a), uuid(b), 900, {uuid(c)}}));
       })},
      {"message.created", message_data(), is<MessageCreated>([&](const auto& e) {
         EXPECT_EQ(e.data.id, uuid(a));
         EXPECT_EQ(e.data.body, "hi");
       })},
      {"message.updated", message_data(b), is<MessageUpdated>([&](const auto& e) { EXPECT_EQ(e.data.id, uuid(b)); })},
      {"conversation.updated", R"({"conversation_id":")" + a + R"(","last_message":)" + message_data() + "}",
       is<ConversationUpdated>([&](const auto& e) {
         EXPECT_EQ(e.data.conversation_id, uuid(a));
         // Stops the check before value() is called on a field that holds nothing.
         ASSERT_TRUE(e.data.last_message.has_value());
         EXPECT_EQ(e.data.last_message.value().seq, 5);
         // The data has no last_message_at key. That state is absent, which differs from a key
         // sent as null, and it must not be filled from the message that did come.
         EXPECT_TRUE(e.data.last_message_at.absent());
       })},
      {"conversation.read", R"({"conversation_id":")" + a + R"(","user_id":")" + b + R"(","seq":12})",
       is<ConversationRead>([&](const auto& e) { EXPECT_EQ(e.data, (ConversationReadData{uuid(a), uuid(b), 12})); })},
      {"typing", R"({"conversation_id":")" + a + R"(","user_id":")" + b + R"(","action":"uploading"})",
       is<Typing>([&](const auto& e) {
         EXPECT_EQ(e.data, (TypingData{uuid(a), uuid(b), TypingAction::uploading}));
       })},
      {"presence", R"({"user_id":")" + a + R"(","online":true})", is<Presence>([&](const auto& e) {
         EXPECT_EQ(e.data, (PresenceData{uuid(a), true, std::nullopt, std::nullopt}));
       })},
      {"attachment.updated", attachment_data(), is<AttachmentUpdated>([&](const auto& e) {
         EXPECT_EQ(e.data.kind, AttachmentKind::voice);
         EXPECT_EQ(e.data.status, AttachmentStatus::ready);
       })},
      {"conversation.settings", R"({"conversation_id":")" + a + R"(","settings":{"sound":"chime","mention_alerts":false}})",
       is<ConversationSettings>([&](const auto& e) {
         EXPECT_EQ(e.data.settings.sound, "chime");
         EXPECT_FALSE(e.data.settings.mention_alerts);
       })},
      {"draft.updated", R"({"conversation_id":")" + a + R"(","draft":{"text":"half","updated_at":"t"},"session_id":")" + b + R"("})",
       is<DraftUpdated>([&](const auto& e) {
         // The two lines after this look inside the draft, so the check ends here when there is
         // none.
         ASSERT_TRUE(e.data.draft);
         EXPECT_EQ(e.data.draft->text, "half");
         EXPECT_EQ(e.data.session_id, uuid(b));
         EXPECT_FALSE(e.data.thread_root_id);
       })},
      {"thread.read", R"({"conversation_id":")" + a + R"(","root_id":")" + b + R"(","seq":-1})",
       is<ThreadRead>([&](const auto& e) { EXPECT_EQ(e.data, (ThreadReadData{uuid(a), uuid(b), -1})); })},
      {"thread.follow", R"({"conversation_id":")" + a + R"(","root_id":")" + b + R"(","following":true})",
       is<ThreadFollow>([&](const auto& e) { EXPECT_TRUE(e.data.following); })},
      {"policy.updated", R"({"max_offline_seconds":86400,"calls":"on"})", is<PolicyUpdated>([&](const auto& e) {
         EXPECT_EQ(e.data.max_offline_seconds, 86400u);
         // The switch arrives as the word "on" and is held as a bool.
         EXPECT_TRUE(e.data.calls);
       })},
      {"limits.updated", R"({"max_file_bytes":1048576,"edit_window_seconds":600})",
       is<LimitsUpdated>([&](const auto& e) {
         EXPECT_EQ(e.data.upload.max_file_bytes, 1048576u);
         // Only max_file_bytes was sent; the other upload limits have to come from the defaults
         // rather than from zero.
         EXPECT_EQ(e.data.upload.max_voice_bytes, default_upload_limits().max_voice_bytes);
         EXPECT_EQ(e.data.edit_window_seconds, 600);
       })},
      {"user.updated", R"({"id":")" + a + R"(","username":"ana","display_name":"Ana","status":"disabled"})",
       is<UserUpdated>([&](const auto& e) {
         EXPECT_EQ(e.data.status, UserStatus::disabled);
         // deleted is not in the data, so it reads as false.
         EXPECT_FALSE(e.data.deleted);
       })},
      {"username.changed", R"({"user_id":")" + a + R"(","username":"new","previous_username":"old"})",
       is<UsernameChanged>([&](const auto& e) {
         // Only the first three keys are sent. The last three values are what by_admin,
         // username_changeable_at and username_locked hold when their keys are missing.
         EXPECT_EQ(e.data, (UsernameChange{uuid(a), "new", "old", false, std::nullopt, false}));
       })},
      {"scheduled.updated", scheduled_data(), is<ScheduledUpdated>([&](const auto& e) {
         EXPECT_TRUE(e.data.link_preview);
         EXPECT_EQ(e.data.status, ScheduledStatus::pending);
       })},
      {"folders.updated", R"({"version":7})", is<FoldersUpdated>([&](const auto& e) { EXPECT_EQ(e.data.version, 7); })},
      {"messages.hidden", R"({"conversation_id":")" + a + R"(","message_ids":[")" + b + R"(",")" + c + R"("]})",
       is<MessagesHidden>([&](const auto& e) { EXPECT_EQ(e.data.message_ids, (std::vector{uuid(b), uuid(c)})); })},
      {"conversation.cleared", R"({"conversation_id":")" + a + R"(","cleared_seq":9,"by_user_id":")" + b + R"("})",
       is<ConversationCleared>([&](const auto& e) {
         EXPECT_EQ(e.data, (ConversationClearedData{uuid(a), 9, uuid(b), false}));
       })},
      {"stickers.changed", "{}", is<StickersChanged>()},
      {"contacts.updated", "null", is<ContactsUpdated>()},
      {"blocks.updated", "[1,2]", is<BlocksUpdated>()},
      {"space.updated", R"({"space_id":")" + a + R"(","removed":true})",
       is<SpaceUpdated>([&](const auto& e) { EXPECT_EQ(e.data, (SpaceData{uuid(a), true})); })},
      {"e2e.item", R"({"conversation_id":")" + a + R"(","seq":17})",
       is<E2eItem>([&](const auto& e) { EXPECT_EQ(e.data, (E2eItemData{uuid(a), 17})); })},
      {"e2e.welcome", R"({"conversation_id":")" + a + R"(","seq":17})",
       is<E2eItem>([&](const auto& e) { EXPECT_EQ(e.data, E2eItemData{}); })},
      {"e2e.keypackages.low", "{}", is<E2eKeyPackagesLow>()},
      {"e2e.device.removed", R"({"device_id":")" + a + R"("})", is<E2eDeviceRemoved>()},
      {"e2e.device.added", R"({"device_id":")" + a + R"("})",
       is<E2eDeviceAdded>([&](const auto& e) { EXPECT_EQ(e.data.device_id, uuid(a)); })},
      {"call.incoming", call_data(), is<CallIncoming>([&](const auto& e) {
         EXPECT_EQ(e.data.status, CallStatus::active);
         EXPECT_TRUE(e.data.participants.empty());
       })},
      {"call.updated", R"({"call":)" + call_data() + R"(,"reason":"answered"})", is<CallUpdated>([&](const auto& e) {
         EXPECT_EQ(e.data.reason, "answered");
         EXPECT_FALSE(e.data.device_id);
       })},
      {"call.ended", call_data(R"(,"result":"missed")"),
       is<CallEnded>([&](const auto& e) { EXPECT_EQ(e.data.result, CallResult::missed); })},
      {"call.group_started", R"({"call":)" + call_data() + R"(,"ring":true,"user_id":")" + b + R"("})",
       is<GroupCallStarted>([&](const auto& e) {
         EXPECT_TRUE(e.data.ring);
         EXPECT_EQ(e.data.user_id, uuid(b));
       })},
      {"call.group_updated", R"({"call":)" + call_data() + R"(,"sources":["camera","laser","microphone"]})",
       is<GroupCallUpdated>([&](const auto& e) {
         // "laser" is no known source: it is dropped, the rest keep their order, and the event
         // still decodes. From three words two remain.
         EXPECT_EQ(e.sources, (std::vector{CallSourceKind::camera, CallSourceKind::microphone}));
         // The data has no reason key, and that reads as other instead of failing.
         EXPECT_EQ(e.reason, GroupCallReason::other);
       })},
      {"call.group_ended", R"({"call":)" + call_data() + "}", is<GroupCallEnded>([&](const auto& e) {
         // Neither the count nor the sources were sent; both fall to their empty values.
         EXPECT_EQ(e.data.joined_count, 0u);
         EXPECT_TRUE(e.data.sources.empty());
       })},
      {"Hello", R"({"user_id":1})", is<UnknownEvent>([](const auto& e) { EXPECT_EQ(e.name, "Hello"); })},
      {"space.created", "[{}]", is<UnknownEvent>([](const auto& e) { EXPECT_EQ(e.name, "space.created"); })},
      {"typing", R"({"conversation_id":)", fails_with("realtime frame: data: expected a value at line 1 column 44")},
      {"x", "", fails_with("realtime frame: a frame of 16777217 bytes is over the limit of 16777216 bytes"),
       R"({"type":"x","data":")" + std::string(kMaxRealtimeFrameBytes - 21, 'a') + "\"}"},
      {"x", "", is<UnknownEvent>([](const auto& e) { EXPECT_EQ(e.name, "x"); }),
       R"({"type":"x","data":")" + std::string(kMaxRealtimeFrameBytes - 22, 'a') + "\"}"},
  };
  // One flag for each alternative of RealtimeEvent, sized from the variant itself so that a newly
  // added event type gets a flag without an edit here.
  std::vector<bool> seen(std::variant_size_v<RealtimeEvent>);
  for (const auto& t : cases) {
    // The checks are shared lambdas whose own line says nothing about the row, so the trace adds
    // the event name to a failure.
    SCOPED_TRACE(t.type);
    // The two rows with their own text test the size limit at its edge. The frame around the
    // letters takes 22 bytes, 20 before and 2 after, so 16777216 - 21 letters give 16777217 bytes,
    // one too many, and 16777216 - 22 letters give exactly the limit, which decodes.
    auto r = decode_realtime_frame(t.text.empty() ? frame(t.type, t.data) : t.text);
    // The index is taken from what was decoded, not from the row's name, and before the check
    // runs, so a wrong field value does not also report the alternative as missing. Two names may
    // share a flag: e2e.item and e2e.welcome both set that of E2eItem.
    if (r) seen[r->index()] = true;
    t.check(r);
  }
  // Makes the table complete: an alternative that no row decodes to fails here. It covers the
  // event types, not the names, so a second name for the same type needs its own row to be tested.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "no frame decoded as variant " << i;
}

TEST(RealtimeFrame, RefusesTextThatIsNoFrame) {
  // The wrapping is again 22 bytes, so with 16777216 letters the frame has 16777238 bytes, the
  // number in the last row's message.
  std::string oversized = R"({"type":"x","data":")";
  oversized.append(kMaxRealtimeFrameBytes, 'a');
  oversized += "\"}";
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "realtime frame: unexpected end of input at line 1 column 1"},
      {" \n\t\r ", "realtime frame: unexpected end of input at line 2 column 4"},
      {R"({"type":"typing","data":{"a":1,})", "realtime frame: data: expected a key at line 1 column 32"},
      {R"({"type":"x"} {})", "realtime frame: trailing characters after the value"},
      {R"({"type":"x"}x)", "realtime frame: trailing characters after the value"},
      {R"({"data":{}})", "realtime frame: missing field `type`"},
      {R"({"type":7,"data":{}})", "realtime frame: type: invalid type: number, expected a string"},
      {R"({"type":null})", "realtime frame: type: invalid type: null, expected a string"},
      {R"({"type":"hello","type":"typing","data":{}})", "realtime frame: type: duplicate field `type`"},
      {R"({"type":"x","data":1,"data":2})", "realtime frame: data: duplicate field `data`"},
      {"[]", "realtime frame: invalid length 0, expected struct Frame with 2 elements"},
      {R"(["typing",{},1])", "realtime frame: invalid length, expected struct Frame with 2 elements"},
      {R"("typing")", "realtime frame: invalid type: string, expected struct Frame"},
      {"null", "realtime frame: invalid type: null, expected struct Frame"},
      {oversized, "realtime frame: a frame of 16777238 bytes is over the limit of 16777216 bytes"},
  };
  // Only the first 80 characters are printed, which keeps the oversized frame out of the test
  // output.
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text.substr(0, 80);
}

TEST(RealtimeFrame, FrameFormsAndKeys) {
  // Holds the two ids and no action, so the action checked in the loop has to come from its
  // default.
  const std::string typing_data = R"({"conversation_id":")" + std::string(kA) + R"(","user_id":")" + std::string(kB) + R"("})";
  // Data before type, an extra key, a trailing line feed, the array form.
  for (const std::string& text : {R"({"data":)" + typing_data + R"(,"id":5,"type":"typing"})",
                                  frame("typing", typing_data) + "\r\n",
                                  R"(["typing",)" + typing_data + "]",
                                  R"({"type":"typ\u0069ng","data":)" + typing_data + "}"}) {
    EXPECT_EQ(decode_as<Typing>(text).data.action, TypingAction::typing) << text;
  }
  // No data is null: fine for a notice, not for a record.
  decode_as<StickersChanged>(R"({"type":"stickers.changed"})");
  // An array of one element is enough when the event can do without data.
  decode_as<BlocksUpdated>(R"(["blocks.updated"])");
  // The frame itself is fine here and its missing data counts as null. It is the record that
  // refuses null, which is why the message starts with the event name and not with "realtime
  // frame".
  EXPECT_EQ(failure(R"({"type":"typing"})"), "realtime typing: invalid type: null, expected struct TypingData");
  // Inside data the later of two equal keys wins.
  EXPECT_EQ(data_of<FoldersUpdated>("folders.updated", R"({"version":5,"version":9})").version, 9);
  // The frame's exact name matters, and an unknown name never looks at its data.
  EXPECT_EQ(decode_as<UnknownEvent>(frame("Typing", "{}")).name, "Typing");
  // rfind with position 0 can only match at the start, so a result of 0 means that the message
  // begins with this prefix. The unknown name saves the data from being read as a record, not from
  // being parsed.
  EXPECT_EQ(failure(frame("Typing", "[")).rfind("realtime frame: ", 0), 0u) << "data must still parse";
  // Names are compared without trimming: the trailing space makes this an unknown event, and the
  // space is kept in its name.
  EXPECT_EQ(decode_as<UnknownEvent>(frame("typing ", "{}")).name, "typing ");
}

// Gives arrays nested to the depth of levels with nothing inside, so nested(3) is [[[]]].
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(RealtimeFrame, NestingIsLimitedTo127LevelsWithTheFrame) {
  // The frame's own object is the first level: 1 + 126 = 127 is the deepest that passes, and one
  // more array in the next line makes 128.
  EXPECT_EQ(decode_as<UnknownEvent>(frame("x", nested(126))).name, "x");
  EXPECT_EQ(failure(frame("x", nested(127))), "realtime frame: data: nesting deeper than 127 levels");
  // An ignored key's value is only read past.
  EXPECT_EQ(decode_as<UnknownEvent>(R"({"type":"x","pad":)" + nested(5000) + "}").name, "x");
  // The array form of the frame costs one level as well, so the same 126 fit.
  EXPECT_EQ(decode_as<UnknownEvent>(R"(["x",)" + nested(126) + "]").name, "x");
  // A known event's data goes straight into its record; a key the record does not know
  // is still held to the limit, and to the size a parsed value may have.
  const std::string typing = R"({"conversation_id":")" + std::string(kA) + R"(","user_id":")" + std::string(kB) + R"(","pad":)";
  // Two levels are used up before the arrays begin, the frame and the record, so 2 + 125 = 127
  // still reads and the 126 of the next line do not.
  EXPECT_EQ(decode_as<Typing>(frame("typing", typing + nested(125) + "}")).data.user_id, uuid(kB));
  EXPECT_EQ(failure(frame("typing", typing + nested(126) + "}")), "realtime frame: data: nesting deeper than 127 levels");
  // A text of 1024 * 1024 letters is already refused, although the frame is far below its own
  // limit of 16777216 bytes and the record has no use for the key. The data of an unknown event is
  // not held to this: in the first test one with 16777194 letters decodes.
  EXPECT_EQ(failure(frame("typing", typing + "\"" + std::string(1024 * 1024, 'a') + "\"}")),
            "realtime frame: data: a parsed value of more than 1048576 bytes");
}

// The same record whichever comes first, type (read straight from the text) or data
// (parsed first, then read).
TEST(RealtimeFrame, TypeFirstAndDataFirstReadTheSame) {
  const std::string a(kA), b(kB);
  // The content is chosen to make the two ways of reading differ if one of them is wrong: escapes
  // in texts, an unknown key with nested values to skip, a null, lists and records within the
  // record.
  const std::string message =
      R"({"id":")" + a + R"(","conversation_id":")" + b + R"(","seq":5,"sender_id":")" + a + R"(","client_msg_id":")" + b +
      R"(","kind":"text","body":"caf\u00e9 \"x\"\n","created_at":"2024-05-01T10:00:00Z","unknown":{"deep":[[1,2],{"k":null}]},)"
      R"("reactions":[{"emoji":"\ud83d\udc4d","count":2,"user_ids":[")" + a + R"(",")" + b + R"("]}],"mentions":[")" + b +
      R"("],"reply_to":{"id":")" + b + R"(","seq":4,"sender_id":")" + a + R"(","kind":"text","snippet":"s","deleted":false},)"
      R"("edited_at":null,"thread":{"reply_count":3,"repliers":[")" + a + R"("],"following":true}})";
  // The same comparison for a record written as an array, whose values are told apart by position
  // alone.
  const std::string positions = R"([")" + a + R"(",")" + b + R"(",7])";
  for (const auto& [type, data] : std::vector<std::pair<std::string, std::string>>{
           {"message.created", message}, {"conversation.read", positions}, {"e2e.item", R"({"conversation_id":1})"}}) {
    SCOPED_TRACE(type);
    auto first = decode_realtime_frame(frame(type, data));
    // Here the data comes before the decoder can know which record it belongs to, so it cannot be
    // read straight into one.
    auto second = decode_realtime_frame(R"({"data":)" + data + R"(,"type":")" + type + "\"}");
    // Both results are dereferenced below. The third row belongs here too: its conversation_id of
    // 1 is wrong, yet an e2e.item still decodes.
    ASSERT_TRUE(first && second);
    // Has to hold before the visit, because std::get on the second event asks for the type found
    // in the first and throws on any other.
    ASSERT_EQ(first->index(), second->index());
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          // Events without a data member have nothing further to compare; for them the equal index
          // is the whole test.
          if constexpr (requires { e.data; }) {
            // The records are compared through their written JSON, so one comparison serves each
            // record type, and a difference is printed as readable text.
            EXPECT_EQ(json::write_text(e.data), json::write_text(std::get<E>(*second).data));
          }
        },
        *first);
  }
  EXPECT_EQ(decode_as<MessageCreated>(frame("message.created", message)).data.reactions.at(0).emoji, "\U0001F44D");
}

TEST(RealtimeFrame, FailuresNameTheEventAndTheFieldNotTheContent) {
  const std::string a(kA), b(kB);
  struct Case {
    std::string text;
    std::string message;
  };
  // A message gives the event, the path to the field with list positions as in
  // participants[0].state, and what was expected. For an unknown word it leaves out the word
  // received. The state that itself contains "expected one of" shows that such a text cannot slip
  // into the message.
  const std::vector<Case> cases = {
      {frame("typing", R"({"conversation_id":")" + a + R"(","user_id":")" + b + R"(","action":null})"),
       "realtime typing: action: invalid type: null, expected enum TypingAction"},
      {frame("message.created", R"({"id":")" + a + "\"}"), "realtime message.created: missing field `conversation_id`"},
      {frame("message.updated", R"({"id":")" + a + "\"}"), "realtime message.updated: missing field `conversation_id`"},
      {frame("call.incoming", call_data(R"(,"status":"SECRET-WORD")")),
       "realtime call.incoming: status: unknown variant, expected one of `ringing`, `active`, `ended`"},
      {frame("call.ended", call_data(R"(,"participants":[{"user_id":")" + a + R"(","state":"x`, expected one of `y"}])")),
       "realtime call.ended: participants[0].state: unknown variant, expected one of `ringing`, `joining`, "
       "`joined`, `left`, `declined`"},
      {frame("presence", R"({"user_id":"SECRET-WORD","online":true})"), "realtime presence: user_id: invalid UUID"},
      {frame("thread.read", R"({"conversation_id":")" + a + R"(","root_id":")" + b + R"(","seq":1.5})"),
       "realtime thread.read: seq: invalid type: floating point, expected i64"},
      // A sender's key stays out of a frame failure too.
      {R"({"type":"x","SECRET-WORD":[1,}})", "realtime frame: expected a value at line 1 column 30"},
  };
  for (const auto& c : cases) {
    const std::string m = failure(c.text);
    EXPECT_EQ(m, c.message);
    // Looks redundant after the exact comparison, but also holds for the expected text: a row
    // updated to a message that repeats the content still fails.
    EXPECT_EQ(m.find("SECRET"), std::string::npos) << m;
  }
}

TEST(RealtimeFrame, EncryptionNoticesNeverFailOnTheirData) {
  const std::string a(kA);
  for (const char* data : {R"("text")", "null", "[]", R"({"conversation_id":5,"seq":3})",
                           R"({"conversation_id":")" "6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60" R"(","seq":"17"})"}) {
    // A record that does not read becomes an empty one as a whole. In the last text the
    // conversation id is valid and only seq is a string, and even then the id is not kept.
    EXPECT_EQ(data_of<E2eItem>("e2e.item", data), E2eItemData{}) << data;
  }
  // The array form fills both fields, so the empty records above come from bad data and not from
  // data being ignored.
  EXPECT_EQ(data_of<E2eItem>("e2e.item", "[\"" + a + "\",3]"), (E2eItemData{uuid(a), 3}));
  // Even well-formed data gives an empty record under this name, as the e2e.welcome row of the
  // first test shows.
  EXPECT_EQ(data_of<E2eItem>("e2e.welcome", "5"), E2eItemData{});
  EXPECT_EQ(data_of<E2eDeviceAdded>("e2e.device.added", "null"), E2eDeviceData{});
  EXPECT_EQ(data_of<E2eDeviceAdded>("e2e.device.added", R"({"device_id":null})"), E2eDeviceData{});
  // Only the event type matters here; decode_as reports a failure by itself, so the result can be
  // dropped.
  decode_as<E2eDeviceRemoved>(frame("e2e.device.removed", R"({"device_id":"not a uuid"})"));
  // But data that is no JSON fails the frame whatever the name.
  EXPECT_EQ(failure(frame("e2e.item", "{")).rfind("realtime frame: ", 0), 0u);
}

}  // namespace
}  // namespace murmelo::core::testing
