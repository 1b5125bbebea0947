// The change clock's rule: a change stamped after a ticket, under the kind and key asked,
// is newer than that ticket's read; stamps only move forward.

#include "chat/state/change_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chat_records.h"

namespace murmelo::core {
namespace {

using test::id_of;

TEST(ChangeClockTest, OnlyAChangeOfTheKindAndKeyAfterTheTicketCounts) {
  const Uuid chat = id_of(0xc1, 1);
  const Uuid other = id_of(0xc1, 2);
  struct Case {
    std::string name;
    std::function<void(ChangeClock&)> meanwhile;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"nothing", [](ChangeClock&) {}, false},
      {"the same kind and key", [&](ChangeClock& c) { c.stamp(ChangeKind::settings, chat); }, true},
      {"another key", [&](ChangeClock& c) { c.stamp(ChangeKind::settings, other); }, false},
      {"another kind", [&](ChangeClock& c) { c.stamp(ChangeKind::draft, chat); }, false},
      {"the one list of a kind", [](ChangeClock& c) { c.stamp(ChangeKind::settings, std::nullopt); }, false},
      {"a ticket only", [](ChangeClock& c) { (void)c.ticket(); }, false},
      {"the key let go", [&](ChangeClock& c) { c.drop(ChangeKind::settings, chat); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChangeClock clock;
    clock.stamp(ChangeKind::settings, chat);  // before the read: not newer than it
    const auto ticket = clock.ticket();
    c.meanwhile(clock);
    EXPECT_EQ(clock.changed_since(ticket, ChangeKind::settings, chat), c.changed);
  }
}

TEST(ChangeClockTest, AStampIsLaterThanEverythingBeforeAndServesAsATicket) {
  const Uuid chat = id_of(0xc1, 1);
  ChangeClock clock;
  const auto ticket = clock.ticket();
  const auto mine = clock.stamp(ChangeKind::draft, chat);
  EXPECT_GT(mine, ticket);
  EXPECT_EQ(clock.last(ChangeKind::draft, chat), mine);
  EXPECT_FALSE(clock.changed_since(mine, ChangeKind::draft, chat)) << "its own stamp is no later change";
  EXPECT_GT(clock.stamp(ChangeKind::pins, std::nullopt), mine);
  clock.stamp(ChangeKind::draft, chat);
  EXPECT_TRUE(clock.changed_since(mine, ChangeKind::draft, chat));

  // A slot raised by hand still leaves the next stamp later than it.
  clock.of(ChangeKind::draft)[chat] += 10;
  const auto raised = clock.last(ChangeKind::draft, chat);
  EXPECT_EQ(clock.stamp(ChangeKind::draft, chat), raised + 1);
  EXPECT_EQ(clock.last(ChangeKind::settings, chat), 0u) << "never stamped";
}

TEST(ChangeClockTest, AStampAsOfAReadNeverMovesBack) {
  // Two loads of one list: the one begun later stores first; the earlier one's answer
  // then finds a change since its start and gives way.
  ChangeClock clock;
  const auto first = clock.stamp(ChangeKind::contacts_load, std::nullopt);
  const auto second = clock.stamp(ChangeKind::contacts_load, std::nullopt);
  ASSERT_FALSE(clock.changed_since(second, ChangeKind::contacts, std::nullopt));
  clock.stamp_as_of(ChangeKind::contacts, std::nullopt, second);
  EXPECT_TRUE(clock.changed_since(first, ChangeKind::contacts, std::nullopt));
  clock.stamp_as_of(ChangeKind::contacts, std::nullopt, first);
  EXPECT_EQ(clock.last(ChangeKind::contacts, std::nullopt), second);
  EXPECT_FALSE(clock.changed_since(second, ChangeKind::contacts, std::nullopt));
}

TEST(ChangeClockTest, AClockAssignedAnewIsFencedAndRunsOn) {
  // A state replaced at a sign-out: whatever was read before gives way, whatever is read
  // after is judged by its own stamps.
  const Uuid chat = id_of(0xc1, 1);
  ChangeClock clock;
  const auto mine = clock.stamp(ChangeKind::draft, chat);
  const auto before = clock.ticket();
  clock = ChangeClock{};
  EXPECT_FALSE(clock.of(ChangeKind::draft).contains(chat));
  for (auto kind : {ChangeKind::draft, ChangeKind::contacts, ChangeKind::forgotten}) {
    EXPECT_TRUE(clock.changed_since(before, kind, chat));
    EXPECT_TRUE(clock.changed_since(mine, kind, std::nullopt));
  }
  const auto after = clock.ticket();
  EXPECT_GT(after, before);
  EXPECT_FALSE(clock.changed_since(after, ChangeKind::draft, chat));
  EXPECT_GT(clock.stamp(ChangeKind::draft, chat), after);
  EXPECT_TRUE(clock.changed_since(after, ChangeKind::draft, chat));
}

}  // namespace
}  // namespace murmelo::core
