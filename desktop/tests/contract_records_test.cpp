// The program's own JSON writers against the records the contract declares: the
// answers of app_info, general_prefs, notify_prefs and update_check, the staged files,
// the drag payloads and the call window's opening payload.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "bridge/program_records.h"
#include "commands/calls/call_window.h"
#include "commands/files_fetch/drag_drop.h"
#include "bridge/staging.h"
#include "contract/record_check.h"
#include "json/json.h"
#include "prefs/prefs.h"
#include "updater/updater.h"

namespace vy::desktop {
namespace {

namespace bj = boost::json;
using Problems = std::vector<std::string>;
using vy::testing::contract_keys;
using vy::testing::contract_problems;

// The digits of n are appended to a 35-character prefix, so only 0 to 9 give a well-formed id:
// id(3) ends in 0003, while 10 would make 37 characters. The parse result is dereferenced
// unchecked, so callers keep to one digit.
murmelo::json::Uuid id(int n) {
  return *murmelo::json::Uuid::parse("00000000-0000-4000-8000-00000000000" + std::to_string(n));
}

TEST(ContractRecordsDesktop, AnswersHoldTheirRecords) {
  NotifyPrefs paused;
  paused.mode = NotifyMode::direct_and_mentions;
  paused.show = NotifyShow::message;
  // A negative time has to pass too, so the contract's type for this field must admit numbers
  // below zero.
  paused.paused_until = -5;
  // Each pair is a written text and the name of the contract type it must satisfy. Types with
  // optional parts appear twice, once with the value absent and once with it set.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {murmelo::json::write_text(AppInfo{"1.2.3", "linux"}), "AppInfo"},
      {murmelo::json::write_text(GeneralPrefsArg{true, false, true}), "GeneralPrefs"},
      {notify_prefs_to_json(NotifyPrefs{}), "NotifyPrefs"},
      {notify_prefs_to_json(paused), "NotifyPrefs"},
      {update_answer_json(UpdateAnswer{"1.0.0", std::nullopt, false, false}), "UpdateCheck"},
      {update_answer_json(UpdateAnswer{"1.0.0", "1.1.0", true, true}), "UpdateCheck"},
      {staged_file_json(StagedFileInfo{id(1), "a.png", 10, "image/png", true}), "StagedFile"},
      {drag_over_json(2, 10.5, 3), "DragEvent"},
      {drag_move_json(-1, 0.25), "DragEvent"},
  };
  // The checker returns a list of mismatches, so comparing with an empty list makes a failure
  // print what is wrong, next to the text that caused it.
  for (const auto& [text, type] : cases) EXPECT_EQ(contract_problems(text, type), Problems{}) << text;
  EXPECT_EQ(contract_keys("AppInfo"), (std::vector<std::string>{"version", "platform"}));
}

// Each enumerator of the notification preferences written in the contract's text.
TEST(ContractRecordsDesktop, NotifyPrefsEnumerationsHaveTheContractsTexts) {
  auto field = [](const NotifyPrefs& p, std::string_view key) {
    return std::string(bj::parse(notify_prefs_to_json(p)).as_object().at(key).as_string());
  };
  std::vector<std::string> modes, shows;
  // The order here must be the contract's, as the vectors are compared element by element. A text
  // added to the contract alone makes the sizes differ and fails the test.
  for (auto m : {NotifyMode::all, NotifyMode::direct_and_mentions, NotifyMode::nothing}) {
    NotifyPrefs p;
    p.mode = m;
    modes.push_back(field(p, "mode"));
  }
  for (auto s : {NotifyShow::nothing, NotifyShow::sender, NotifyShow::message}) {
    NotifyPrefs p;
    p.show = s;
    shows.push_back(field(p, "show"));
  }
  EXPECT_EQ(modes, vy::testing::contract_texts("NotifyMode"));
  EXPECT_EQ(shows, vy::testing::contract_texts("NotifyShow"));
}

// A drop's outcome: the staged files, what was skipped and what was refused, in the
// order the dropped payload declares them.
TEST(ContractRecordsDesktop, StagingOutcomeHoldsTheDroppedFields) {
  StagingOutcome outcome;
  // The second file covers the low end: zero bytes, an empty type and a false flag.
  outcome.items = {StagedFileInfo{id(1), "a.png", 10, "image/png", true}, StagedFileInfo{id(2), "b", 0, "", false}};
  outcome.refused = {RefusedFile{"big.iso", "file.too_large", 1u << 30}};
  outcome.skipped = 1;
  const auto v = bj::parse(staging_outcome_json(outcome)).as_object();
  std::vector<std::string> keys;
  // Boost.JSON objects iterate in insertion order, so the keys come out as the writer placed them
  // and a reordering is caught.
  for (const auto& kv : v) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"items", "skipped", "refused"}));
  EXPECT_EQ(contract_problems(bj::serialize(v.at("items")), "StagedFile[]"), Problems{});
  EXPECT_EQ(contract_problems(bj::serialize(v.at("refused")), "RefusedFile[]"), Problems{});
  EXPECT_EQ(contract_problems(bj::serialize(v.at("skipped")), "uint64"), Problems{});
}

TEST(ContractRecordsDesktop, CallOpenPayloadsHoldTheirRecord) {
  murmelo::core::Call call;
  call.id = id(3);
  call.conversation_id = id(4);
  call.started_by = id(5);
  // One default participant gives the checker an element to look at; an empty list would leave the
  // participant's own fields untested.
  call.participants = {murmelo::core::CallParticipant{}};
  // The kind stays at its default here, and a conversation id stands where the other two payloads
  // carry a call.
  CallOpen start;
  start.conversation_id = id(4);
  start.video = true;
  start.chat = ChatLook{"Team", std::nullopt, "Ana"};
  CallOpen join;
  join.kind = CallOpen::Kind::join;
  join.call = call;
  CallOpen incoming;
  incoming.kind = CallOpen::Kind::incoming;
  incoming.call = call;
  incoming.ring = true;
  incoming.chat = ChatLook{};
  for (const auto& p : {start, join, incoming}) {
    const auto text = write_call_open(p);
    EXPECT_EQ(contract_problems(text, "CallOpen"), Problems{}) << text;
  }
}

}  // namespace
}  // namespace vy::desktop
