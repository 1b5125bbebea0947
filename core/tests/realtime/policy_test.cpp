// The client policy, its version text and the limits update.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "frames_fixture.h"
#include "logging/log.h"

namespace murmelo::core::testing {
namespace {

// Sends data through the frame decoder as a policy.updated event and gives the policy, or nothing
// when the frame or the policy does not read. The reason is dropped, so a test of the message has
// to use failure() instead. Comparing the optional with an expected one covers both outcomes in a
// single EXPECT_EQ.
std::optional<ClientPolicy> policy_of(const std::string& data) {
  auto r = decode_realtime_frame(frame("policy.updated", data));
  if (!r) return std::nullopt;
  return std::get<PolicyUpdated>(*r).data;
}

// Builds an expected policy from the defaults, the one required number and the differences made by
// change. Since the tests compare whole policies, a key that wrongly alters another field is
// caught without being listed.
ClientPolicy with(std::uint64_t offline, auto change) {
  ClientPolicy p;
  p.max_offline_seconds = offline;
  change(p);
  return p;
}

// Lines the realtime target logs while it lives.
class RealtimeLog {
 public:
  // Attaches a sink to the logger that the realtime code shares, so from here on its lines are
  // also kept in memory. The sink holds the last 16 messages, which means a count taken from it
  // cannot go above 16. spdlog does not lock the list of sinks, so no other thread may be logging
  // to this target while it is changed.
  RealtimeLog() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    logging::logger("murmelo_core::realtime")->sinks().push_back(sink_);
  }
  // Takes off only the sink added by this object, found by pointer. The logger shares ownership of
  // the sink and outlives the test, so without this the sink would stay attached and go on
  // collecting lines.
  ~RealtimeLog() {
    auto& sinks = logging::logger("murmelo_core::realtime")->sinks();
    std::erase(sinks, sink_);
  }
  // Gives copies of the formatted lines held at this moment, oldest first; lines logged afterwards
  // need a new call.
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

TEST(ClientPolicy, DefaultsForAbsentKeys) {
  auto p = policy_of(R"({"max_offline_seconds":86400})");
  ASSERT_TRUE(p);
  // This compares with the defaults of ClientPolicy itself and would pass whatever they are. The
  // lines that follow pin down the actual values.
  EXPECT_EQ(*p, with(86400, [](ClientPolicy&) {}));
  EXPECT_TRUE(p->read_receipts);
  // These rules start out as false. For screenshots, true means blocked, so false here allows
  // them.
  EXPECT_FALSE(p->calls || p->video_calls || p->app_lock || p->screenshots);
  EXPECT_EQ(p->push_preview_max, PushPreviewMax::full);
  EXPECT_TRUE(p->save_to_device && p->delete_chats_for_everyone);
  EXPECT_EQ(p->delete_window_seconds, 0u);
  EXPECT_FALSE(p->desktop_min_version);
  EXPECT_EQ(p->call_max_participants, 0u);
  // The array form reads by position.
  EXPECT_EQ(policy_of("[604800]"), with(604800, [](ClientPolicy&) {}));
  // The places are the offline time, read receipts and calls, in this order. An array may end
  // early, and the fields it does not reach keep their defaults.
  EXPECT_EQ(policy_of(R"([1,"off","on"])"), with(1, [](ClientPolicy& q) {
              q.read_receipts = false;
              q.calls = true;
            }));
}

TEST(ClientPolicy, ValuesThatReadAndValuesThatFail) {
  struct Case {
    std::string keys;
    std::optional<ClientPolicy> want;
  };
  // Each row is read together with an offline time of 1, so the expected policy starts from the
  // same number.
  auto p = [](auto change) { return std::optional(with(1, change)); };
  // The keys differ in how strict they are. An on/off key takes only the exact lower-case word and
  // keeps its default on another word, but a value that is not text fails the whole policy. An
  // unknown word for push_preview_max fails it too. desktop_min_version is the lenient one:
  // whatever cannot be read as a version leaves it unset. The number 4294967296 is one more than
  // 32 bits can hold.
  const std::vector<Case> cases = {
      {R"("read_receipts":"off")", p([](auto& q) { q.read_receipts = false; })},
      {R"("read_receipts":"OFF")", p([](auto&) {})},
      {R"("read_receipts":"no")", p([](auto&) {})},
      {R"("read_receipts":false)", std::nullopt},
      {R"("read_receipts":null)", std::nullopt},
      {R"("calls":"yes")", p([](auto&) {})},
      {R"("calls":"on","video_calls":"on")", p([](auto& q) { q.calls = q.video_calls = true; })},
      {R"("delete_chats_for_everyone":"off")", p([](auto& q) { q.delete_chats_for_everyone = false; })},
      {R"("push_preview_max":"name")", p([](auto& q) { q.push_preview_max = PushPreviewMax::name; })},
      {R"("push_preview_max":{"none":null})", p([](auto& q) { q.push_preview_max = PushPreviewMax::none; })},
      {R"("push_preview_max":"sender")", std::nullopt},
      {R"("push_preview_max":null)", std::nullopt},
      {R"("delete_window_seconds":18446744073709551615)",
       p([](auto& q) { q.delete_window_seconds = 18446744073709551615u; })},
      {R"("call_max_participants":4294967295)", p([](auto& q) { q.call_max_participants = 4294967295u; })},
      {R"("call_max_participants":4294967296)", std::nullopt},
      {R"("desktop_min_version":"v2.0.1")", p([](auto& q) { q.desktop_min_version = AppVersion{2, 0, 1}; })},
      {R"("desktop_min_version":"2.0")", p([](auto&) {})},
      {R"("desktop_min_version":5)", p([](auto&) {})},
      {R"("desktop_min_version":null)", p([](auto&) {})},
      {R"("desktop_min_version":{"a":[1,{"b":2}]})", p([](auto&) {})},
      {R"("unknown":{"x":[null]})", p([](auto&) {})},
  };
  for (const auto& c : cases) {
    // The row's keys are placed after a comma, so a row must hold at least one key.
    auto got = policy_of(R"({"max_offline_seconds":1,)" + c.keys + "}");
    EXPECT_EQ(got, c.want) << c.keys;
  }
  // The offline time is the one key a policy cannot do without: missing, null, negative or
  // fractional, it leaves no policy at all. The long array has a valid first number and fails on
  // what follows it.
  for (const char* data : {"{}", "[]", R"({"max_offline_seconds":null})", R"({"max_offline_seconds":-1})",
                           R"({"max_offline_seconds":1.5})", "[1,null,null,null,null,null,null,null,null,null,null,null,null]"}) {
    EXPECT_FALSE(policy_of(data)) << data;
  }
  // Shows that an empty object fails for the missing key, which the loop above cannot tell from
  // other reasons.
  EXPECT_EQ(failure(frame("policy.updated", "{}")), "realtime policy.updated: missing field `max_offline_seconds`");
}

TEST(ClientPolicy, DeviceRulesFallToTheRestrictiveChoiceOnAnUnknownWord) {
  struct Case {
    std::string keys;
    bool app_lock, save_to_device, screenshots;  // what the policy holds
    bool logged;
  };
  // An unknown word turns app_lock on, save_to_device off and the screenshot block on, and is
  // logged. "Required" gives the same policy as "required", so only the log shows that it was not
  // recognised. "optional" is a known word and stays silent.
  const std::vector<Case> cases = {
      {R"("app_lock":"required")", true, true, false, false},
      {R"("app_lock":"off")", false, true, false, false},
      {R"("app_lock":"optional")", false, true, false, false},
      {R"("app_lock":"Required")", true, true, false, true},
      {R"("app_lock":"")", true, true, false, true},
      {R"("save_to_device":"on")", false, true, false, false},
      {R"("save_to_device":"off")", false, false, false, false},
      {R"("save_to_device":"sometimes")", false, false, false, true},
      {R"("screenshots":"blocked")", false, true, true, false},
      {R"("screenshots":"allowed")", false, true, false, false},
      {R"("screenshots":"Blocked")", false, true, true, true},
      {R"("screenshots":"block")", false, true, true, true},
  };
  for (const auto& c : cases) {
    // A new log for each row, so the count starts from zero and the line of an earlier row is not
    // counted again.
    RealtimeLog log;
    auto p = policy_of(R"({"max_offline_seconds":1,)" + c.keys + "}");
    ASSERT_TRUE(p) << c.keys;
    EXPECT_EQ(p->app_lock, c.app_lock) << c.keys;
    EXPECT_EQ(p->save_to_device, c.save_to_device) << c.keys;
    EXPECT_EQ(p->screenshots, c.screenshots) << c.keys;
    EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u) << c.keys;
  }
  RealtimeLog log;
  ASSERT_TRUE(policy_of(R"({"max_offline_seconds":1,"screenshots":"maybe\u0007"})"));
  // The next line takes the first element, so the test has to stop here if nothing was logged.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find(R"(key=screenshots word="maybe\x07")"), std::string::npos) << log.lines()[0];
  // A non-text value is no word: the policy does not read.
  EXPECT_FALSE(policy_of(R"({"max_offline_seconds":1,"screenshots":true})"));
}

TEST(ClientPolicy, AnswerTextRefusesARepeatedKey) {
  auto ok = read_client_policy_json(R"({"max_offline_seconds":5,"calls":"on"})");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->calls);
  // Stricter than data inside a frame, where the folders.updated test has the later of two equal
  // keys win.
  EXPECT_FALSE(read_client_policy_json(R"({"max_offline_seconds":5,"calls":"on","calls":"off"})"));
  EXPECT_TRUE(read_client_policy_json("[5]"));
  // Written back as words, it reads the same.
  const ClientPolicy all = with(9, [](ClientPolicy& q) {
    // Each value set here differs from the default checked in the first test. A field lost in
    // writing or reading would come back as its default and break the comparison.
    q.read_receipts = false;
    q.calls = q.video_calls = q.app_lock = q.screenshots = true;
    q.save_to_device = q.delete_chats_for_everyone = false;
    q.push_preview_max = PushPreviewMax::name;
    q.desktop_min_version = AppVersion{1, 20, 3};
    q.delete_window_seconds = 60;
    q.call_max_participants = 8;
  });
  EXPECT_EQ(read_client_policy_json(json::write_text(all)), all);
}

TEST(AppVersion, ParsesThreeShortNumbers) {
  struct Case {
    const char* text;
    std::optional<AppVersion> want;
  };
  // A version is three parts of one to four digits, with one lower-case v allowed in front and
  // white space allowed around the whole but not within it. Length is counted in digits and not by
  // value: 0001 has four and reads as 1, while 12345 has five and is refused.
  const std::vector<Case> cases = {
      {"1.2.3", AppVersion{1, 2, 3}},   {"v1.2.3", AppVersion{1, 2, 3}},  {" \tv1.2.3\n ", AppVersion{1, 2, 3}},
      {"0001.02.3", AppVersion{1, 2, 3}}, {"9999.0.0", AppVersion{9999, 0, 0}}, {"V1.2.3", std::nullopt},
      {"1.2", std::nullopt},            {"1.2.3.4", std::nullopt},        {"1..3", std::nullopt},
      {"12345.0.0", std::nullopt},      {"+1.2.3", std::nullopt},         {"1.2.3-beta", std::nullopt},
      {"vv1.2.3", std::nullopt},        {"", std::nullopt},               {"1.2.", std::nullopt},
      {"1. 2.3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_app_version(c.text), c.want) << c.text;
  // Writing uses the numbers, not the text they came from, so leading zeros are gone.
  EXPECT_EQ(to_string(*parse_app_version("0001.02.3")), "1.2.3");
}

// The counterpart of policy_of for limits.updated: nothing when the frame or the record does not
// read.
std::optional<LimitsUpdate> limits_of(const std::string& data) {
  auto r = decode_realtime_frame(frame("limits.updated", data));
  if (!r) return std::nullopt;
  return std::get<LimitsUpdated>(*r).data;
}

// Expected limits are given as changes to the defaults, so a row also checks that the keys it does
// not name were left alone.
LimitsUpdate limits(auto change) {
  LimitsUpdate l;
  change(l);
  return l;
}

TEST(LimitsUpdate, UploadLimitsLieFlatWithTheirDefaults) {
  struct Case {
    std::string data;
    std::optional<LimitsUpdate> want;
  };
  const auto same = [](LimitsUpdate&) {};
  // A list that is sent replaces the default list instead of adding to it, and its entries stay as
  // written, with dot, capitals and spaces. The voice lengths are not compared with each other, so
  // a maximum of 10 beside a minimum of 5000 reads. Null is accepted for edit_window_seconds and
  // leaves its default, but fails for an upload limit. 1e6 is a whole number in value and still no
  // integer in form.
  const std::vector<Case> cases = {
      {"{}", limits(same)},
      {R"({"max_file_bytes":1048576,"edit_window_seconds":null,"foo":[1]})",
       limits([](auto& l) { l.upload.max_file_bytes = 1048576; })},
      {R"({"blocked_extensions":[]})", limits([](auto& l) { l.upload.blocked_extensions.clear(); })},
      {R"({"blocked_extensions":[".EXE"," sh"],"voice_types":["audio/ogg"]})", limits([](auto& l) {
         l.upload.blocked_extensions = {".EXE", " sh"};
         l.upload.voice_types = {"audio/ogg"};
       })},
      {R"({"max_voice_ms":10,"min_voice_ms":5000,"max_pending_uploads":0})", limits([](auto& l) {
         l.upload.max_voice_ms = 10;
         l.upload.min_voice_ms = 5000;
         l.upload.max_pending_uploads = 0;
       })},
      {R"({"max_pending_bytes":18446744073709551615})",
       limits([](auto& l) { l.upload.max_pending_bytes = 18446744073709551615u; })},
      {R"({"edit_window_seconds":0,"large_chat_threshold":-7})", limits([](auto& l) {
         l.edit_window_seconds = 0;
         l.large_chat_threshold = -7;
       })},
      {R"({"edit_window_seconds":600})", limits([](auto& l) { l.edit_window_seconds = 600; })},
      {R"({"blocked_extensions":null})", std::nullopt},
      {R"({"blocked_extensions":["exe",1]})", std::nullopt},
      {R"({"max_file_bytes":-1})", std::nullopt},
      {R"({"max_file_bytes":1.5})", std::nullopt},
      {R"({"max_file_bytes":1e6})", std::nullopt},
      {R"({"max_file_bytes":"1000"})", std::nullopt},
      {R"({"min_voice_ms":4294967296})", std::nullopt},
      {R"({"min_voice_ms":-5})", std::nullopt},
      {R"({"max_voice_ms":null})", std::nullopt},
      {R"({"edit_window_seconds":"600"})", std::nullopt},
      {R"({"large_chat_threshold":1.0})", std::nullopt},
      {"[1,2]", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(limits_of(c.data), c.want) << c.data;
  // Fixes the length of the default list, since the rows above compare with the defaults and would
  // follow a change to them.
  EXPECT_EQ(default_upload_limits().blocked_extensions.size(), 14u);
  // Unlike the policy, this record has no array form, so the message speaks of the type and not of
  // a length.
  EXPECT_EQ(failure(frame("limits.updated", "[1,2]")),
            "realtime limits.updated: invalid type: array, expected struct LimitsUpdate");
  // The path is min_voice_ms alone: the upload limits sit in a struct of their own in the code but
  // lie directly in the data on the wire.
  EXPECT_EQ(failure(frame("limits.updated", R"({"min_voice_ms":-5})")),
            "realtime limits.updated: min_voice_ms: integer out of range for u32");
}

}  // namespace
}  // namespace murmelo::core::testing
