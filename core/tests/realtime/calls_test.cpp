// The call records and the group call events.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frames_fixture.h"
#include "samples.h"

namespace murmelo::core::testing {
namespace {

// Kept as std::string so that string literals can be joined to them with +.
const std::string a(kA), b(kB), c(kC);

// The extra text brings its own leading comma, because it follows the members that call_data
// already has. A frame that does not decode gives nullopt and its message is lost, so tests of the
// wording call failure instead.
std::optional<Call> call_of(const std::string& extra) {
  auto r = decode_realtime_frame(frame("call.incoming", call_data(extra)));
  if (!r) return std::nullopt;
  return std::get<CallIncoming>(*r).data;
}

TEST(CallRecords, CallDefaultsAndFieldForms) {
  auto plain = call_of("");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->group);
  EXPECT_EQ(plain->max_participants, 0u);
  EXPECT_EQ(plain->joined_count, 0u);
  EXPECT_FALSE(plain->result || plain->end_reason || plain->ended_by || plain->message_id || plain->answered_at ||
               plain->ended_at || plain->duration_seconds);

  struct Case {
    std::string extra;
    bool reads;
  };
  // A status is read as a plain name or as an object with that name as its key and null as its
  // value; the name must match in case. joined_count takes 0 to 4294967295, while duration_seconds
  // may be negative but not written as 12.0. Of the two bad participants, one has an unknown state
  // and the other is an array that stops before the state.
  const std::vector<Case> cases = {
      {R"(,"status":"ringing")", true},
      {R"(,"status":{"ringing":null})", true},
      {R"(,"status":"Ringing")", false},
      {R"(,"status":"missed")", false},
      {R"(,"status":null)", false},
      {R"(,"status":{"ringing":1})", false},
      {R"(,"status":{})", false},
      {R"(,"joined_count":null)", false},
      {R"(,"joined_count":-1)", false},
      {R"(,"joined_count":4294967296)", false},
      {R"(,"joined_count":4294967295)", true},
      {R"(,"max_participants":-1)", false},
      {R"(,"duration_seconds":12.0)", false},
      {R"(,"duration_seconds":-5)", true},
      {R"(,"participants":null)", false},
      {R"(,"participants":[{"user_id":")" + a + R"(","state":"connected"}])", false},
      {R"(,"participants":[[")" + a + R"(",null]])", false},
      {R"(,"extra":{"deep":[[{}]]})", true},
  };
  for (const auto& t : cases) EXPECT_EQ(call_of(t.extra).has_value(), t.reads) << t.extra;

  EXPECT_EQ(call_of(R"(,"result":"missed")")->result, CallResult::missed);
  // An unknown result name becomes other, whereas an unknown status makes the whole call fail.
  // Null leaves the result unset.
  EXPECT_EQ(call_of(R"(,"result":"hung_up")")->result, CallResult::other);
  EXPECT_FALSE(call_of(R"(,"result":null)")->result);
  EXPECT_EQ(call_of(R"(,"duration_seconds":12)")->duration_seconds, 12);
  EXPECT_EQ(call_of(R"(,"id":")" + b + "\"")->id, uuid(b)) << "the later of two equal keys";

  // Array and object forms may be mixed in one list. The array stops after the state, and the
  // fields behind it keep their defaults.
  auto people = call_of(R"(,"participants":[[")" + a + R"(",null,"joined"],{"user_id":")" + b +
                        R"(","state":"ringing","ringing_at":"t"}])");
  ASSERT_TRUE(people);
  ASSERT_EQ(people->participants.size(), 2u);
  // Only two fields are set here, so the comparison also proves that the rest of the decoded
  // participant was left at its defaults.
  CallParticipant first;
  first.user_id = uuid(a);
  first.state = ParticipantState::joined;
  EXPECT_EQ(people->participants[0], first);
  EXPECT_EQ(people->participants[1].ringing_at, "t");
  EXPECT_FALSE(people->participants[1].device_id);

  // Spelled out by hand because this call must lack participants, which even an otherwise complete
  // call may not leave out.
  EXPECT_EQ(failure(frame("call.incoming", R"({"id":")" + a + R"(","conversation_id":")" + b +
                                               R"(","video":true,"started_by":")" + c +
                                               R"(","status":"active","created_at":"t"})")),
            "realtime call.incoming: missing field `participants`");
}

TEST(CallRecords, CallArrayForm) {
  // Holds 14 values and no closing bracket, so that more can be added. The last three of the 17
  // fields may be missing, which is why the text closed at once is read and group is false.
  std::string positions = "[\"" + a + "\",\"" + b + "\",true,\"" + c + "\",\"ended\",\"busy\",null,null,null,\"t\",null,null,30,[]";
  auto r = decode_realtime_frame(frame("call.ended", positions + "]"));
  ASSERT_TRUE(r) << r.error().message();
  const Call& call = std::get<CallEnded>(*r).data;
  EXPECT_EQ(call.result, CallResult::busy);
  EXPECT_EQ(call.duration_seconds, 30);
  EXPECT_FALSE(call.group);
  // Four more values make 18. The index in the message counts from 0, so [17] is the eighteenth
  // value, the first one too many.
  EXPECT_EQ(failure(frame("call.ended", positions + ",true,1,2,3]")),
            "realtime call.ended: [17]: invalid length, expected struct Call with 17 elements");
  // With too few values the message gives the number found, here 1, and no index.
  EXPECT_EQ(failure(frame("call.ended", "[\"" + a + "\"]")),
            "realtime call.ended: invalid length 1, expected struct Call with 17 elements");
}

TEST(CallRecords, CallUpdatedAndGroupCalls) {
  // The reason of this event is free text: null leaves it unset, any wording is kept as it came,
  // and a number is refused.
  auto updated = decode_as<CallUpdated>(frame("call.updated", R"({"call":)" + call_data() + R"(,"reason":null})")).data;
  EXPECT_FALSE(updated.reason);
  EXPECT_FALSE(updated.device_id);
  EXPECT_EQ(decode_as<CallUpdated>(frame("call.updated", R"({"call":)" + call_data() + R"(,"reason":"whatever it is"})"))
                .data.reason,
            "whatever it is");
  EXPECT_NE(failure(frame("call.updated", R"({"call":)" + call_data() + R"(,"reason":5})")), "");

  auto ended = decode_as<GroupCallEnded>(frame("call.group_ended", R"({"call":)" + call_data() + "}")).data;
  // With only a call in the data, ring is false, the count is 0, the four optional fields are
  // unset and the sources are empty.
  EXPECT_EQ(ended, (GroupCallData{*call_of(""), false, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}}));

  // The same data goes into two events to show how they differ: the started event keeps the source
  // names as text, including the unknown "x".
  const std::string full = R"({"call":)" + call_data() + R"(,"ring":true,"joined_count":3,"reason":"ring_ended","user_id":")" +
                           a + R"(","device_id":")" + b + R"(","by":")" + c + R"(","sources":["microphone","screen_share","x"]})";
  auto started = decode_as<GroupCallStarted>(frame("call.group_started", full)).data;
  EXPECT_EQ(started.reason, GroupCallReason::ring_ended);
  EXPECT_EQ(started.sources, (std::vector<std::string>{"microphone", "screen_share", "x"}));
  EXPECT_EQ(started.by, uuid(c));

  // This event is read into fields of its own, without a data record, and its sources become
  // kinds, so "x" drops out and two remain.
  auto changed = decode_as<GroupCallUpdated>(frame("call.group_updated", full));
  EXPECT_TRUE(changed.ring);
  EXPECT_EQ(changed.joined_count, 3u);
  EXPECT_EQ(changed.reason, GroupCallReason::ring_ended);
  EXPECT_EQ(changed.user_id, uuid(a));
  EXPECT_EQ(changed.device_id, uuid(b));
  EXPECT_EQ(changed.sources, (std::vector{CallSourceKind::microphone, CallSourceKind::screen_share}));

  // A missing reason and a null one both become other here, so code that handles this event has no
  // unset reason to deal with.
  for (const std::string reason : {"", R"(,"reason":null)"}) {
    EXPECT_EQ(decode_as<GroupCallUpdated>(frame("call.group_updated", R"({"call":)" + call_data() + reason + "}")).reason,
              GroupCallReason::other);
  }
  EXPECT_EQ(decode_as<GroupCallUpdated>(frame("call.group_updated", R"({"call":)" + call_data() + R"(,"reason":"hopped"})"))
                .reason,
            GroupCallReason::other);

  // Each bad member is tried with all three events, 15 frames in all. A bad element inside sources
  // fails the frame, while an unknown name, as above, does not.
  for (const char* bad : {R"(,"ring":null)", R"(,"sources":null)", R"(,"sources":["camera",1])", R"(,"by":5)",
                          R"(,"joined_count":-1)"}) {
    for (const char* name : {"call.group_started", "call.group_updated", "call.group_ended"}) {
      const std::string m = failure(frame(name, R"({"call":)" + call_data() + bad + "}"));
      // rfind with position 0 can match only at the start, so this checks that the message begins
      // with the event's name and leaves the rest open.
      EXPECT_EQ(m.rfind("realtime " + std::string(name) + ": ", 0), 0u) << name << bad << " -> " << m;
    }
  }
  EXPECT_NE(failure(frame("call.group_started", R"({"call":null})")), "");
  // An error inside the nested call carries the path to it, here "call: ", before the message
  // itself.
  EXPECT_EQ(failure(frame("call.group_ended", R"({"call":{"id":")" + a + R"("}})")),
            "realtime call.group_ended: call: missing field `conversation_id`");
}

TEST(CallRecords, SourceNamesBecomeKinds) {
  // Unknown names are left out, while order and repeats are kept: the three names give camera
  // twice.
  EXPECT_EQ(call_sources_from_names({"camera", "laser", "camera"}), (std::vector{CallSourceKind::camera, CallSourceKind::camera}));
  // Names must match exactly; a capital letter or a leading space is enough to drop one.
  EXPECT_TRUE(call_sources_from_names({"Camera", " microphone", ""}).empty());
  EXPECT_TRUE(call_sources_from_names({}).empty());
}

}  // namespace
}  // namespace murmelo::core::testing
