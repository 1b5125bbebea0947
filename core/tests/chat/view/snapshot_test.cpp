// The chat snapshot: the fixed series of events, the local copy put into an empty chat
// state once, the policy's defaults, and a restart that shows the last run's chat list
// from the local copy while the service cannot be reached, then confirms it online.

#include "chat/view/snapshot.h"

#include "chat/chat_list/refresh.h"
#include "chat/forget/forget.h"
#include "chat/view/open.h"
#include "view_fixture.h"

namespace murmelo::core::test {
namespace {

class SnapshotTest : public ViewFixture {
 protected:
  Uuid c1 = id_of(0xc3, 1), c2 = id_of(0xc3, 2);

  std::shared_ptr<Snapshot> local_copy() {
    auto copy = std::make_shared<Snapshot>();
    copy->me.id = ann_id;
    copy->read_receipts = false;
    copy->conversations = {summary(c1), summary(c2)};
    Conversation d;
    d.id = c1;
    copy->details = {d};
    // Out of order, and seq 2 twice: the later one wins.
    Message late = message(c1, 2, bob_id);
    late.body = "later";
    copy->timelines = {
        CachedTimeline{c1, {message(c1, 3, bob_id), message(c1, 2, bob_id), message(c1, 1, bob_id), late}, true}};
    return copy;
  }
  void snapshot(StoredPolicy policy = {}) { run(chat_snapshot(chat(), std::move(policy))); }
};

TEST_F(SnapshotTest, WithoutALocalCopyTheSeriesIsFixedAndNothingIsMarkedDirty) {
  with_state([&](ChatState& s) {
    s.summaries[c1] = summary(c1);
    s.folders = FolderList{1, {}};
    return 0;
  });
  snapshot();
  EXPECT_EQ(kinds(), (std::vector<std::string>{"connection", "online", "conversations", "folders", "policy"}));
  EXPECT_FALSE(dirty.load());
  auto policy = sink.of<events::Policy>().at(0);
  EXPECT_EQ(policy.delete_window_seconds, 0u);
  EXPECT_TRUE(policy.delete_chats_for_everyone);
  EXPECT_FALSE(policy.desktop_min_version);
  EXPECT_EQ(policy.call_max_participants, 0u);
  EXPECT_TRUE(sink.of<events::Online>().at(0).user_ids.empty());
}

TEST_F(SnapshotTest, AStoredPolicyIsSentWithItsDevicePartAndCallsOffZeroTheCallSize) {
  StoredPolicy p;
  p.calls = false;
  p.video_calls = true;
  p.record = StoredPolicy::Record{.desktop_min_version = "10.0.3", .delete_window_seconds = 600,
                                  .call_max_participants = 8, .delete_chats_for_everyone = false};
  p.record->device.app_lock_required = true;
  snapshot(p);
  EXPECT_EQ(kinds().back(), "device_policy");
  auto policy = sink.of<events::Policy>().at(0);
  EXPECT_EQ(policy.call_max_participants, 0u);
  EXPECT_FALSE(policy.video_calls);
  EXPECT_EQ(policy.desktop_min_version, "10.0.3");
  EXPECT_EQ(policy.delete_window_seconds, 600u);
  EXPECT_TRUE(sink.of<events::DevicePolicy>().at(0).app_lock_required);
}

TEST_F(SnapshotTest, ALocalCopyFillsAnEmptyStateOnceAndMarksItsWindowsRestored) {
  session.session.snapshot = local_copy();
  snapshot();
  EXPECT_EQ(kinds().front(), "conversations");
  // The restored details follow the list: a group row's sender prefix needs its members.
  EXPECT_EQ(kinds().at(1), "details");
  EXPECT_EQ(object_of(sink.of<events::Details>().at(0).conversation).at("id").as_string(), c1.to_string());
  EXPECT_EQ(kinds().at(2), "connection");
  EXPECT_TRUE(dirty.load());
  EXPECT_FALSE(read_receipts.load());
  with_state([&](ChatState& s) {
    EXPECT_EQ(s.summaries.size(), 2u);
    EXPECT_TRUE(s.details.contains(c1));
    EXPECT_EQ(s.restored_windows, std::unordered_set<Uuid>{c1});
    const auto& w = s.windows.at(c1);
    EXPECT_EQ(w.messages.size(), 3u);
    EXPECT_EQ(w.messages.at(2).body, "later");
    EXPECT_TRUE(w.has_more_before);
    EXPECT_FALSE(w.has_more_after);
    EXPECT_EQ(w.newest_seq, 0);
    EXPECT_EQ(s.own_user_id, ann_id);
    return 0;
  });
  sink.clear();
  snapshot();
  EXPECT_EQ(kinds().front(), "connection") << "the copy is used once";
}

TEST_F(SnapshotTest, ALocalCopyArrivingAfterTheServicesListIsDropped) {
  with_state([&](ChatState& s) {
    s.summaries[c2] = summary(c2);
    return 0;
  });
  session.session.snapshot = local_copy();
  snapshot();
  EXPECT_EQ(kinds().front(), "connection");
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.windows.contains(c1); }));
  EXPECT_FALSE(session.session.snapshot);
}

// The service's list carries no members: a listed chat whose details are not read yet
// takes the copy's, and the screens get them (a group row names its last sender).
TEST_F(SnapshotTest, AfterTheServicesListTheCopysDetailsStillReachItsListedChats) {
  with_state([&](ChatState& s) {
    s.summaries[c1] = summary(c1);
    return 0;
  });
  session.session.snapshot = local_copy();
  snapshot();
  ASSERT_FALSE(sink.of<events::Details>().empty()) << "the restored members never reached the screens";
  EXPECT_EQ(object_of(sink.of<events::Details>().at(0).conversation).at("id").as_string(), c1.to_string());
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.details.contains(c1); }));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.windows.contains(c1); })) << "the list's own chats stay as read";
  // Details already read here are newer than the copy's: they stay, nothing is sent.
  sink.clear();
  session.session.snapshot = local_copy();
  snapshot();
  EXPECT_TRUE(sink.of<events::Details>().empty());
}

TEST_F(SnapshotTest, ARestartShowsTheLastChatListOfflineThenConfirmsItOnline) {
  const std::string text = conversation();
  const Uuid c = *Uuid::parse(text);
  post(text, 4, bob);
  ASSERT_TRUE(run(refresh_chat_list(chat())));
  ASSERT_TRUE(run(chat_open(chat(), c)));
  run(save_local_copy(local_copy_of(chat())));

  // The next start: an empty chat state and the copy the restore loaded.
  with_state([&](ChatState& s) {
    s = ChatState{};
    return 0;
  });
  sink.clear();
  auto copy = stored();
  ASSERT_TRUE(copy);
  session.session.snapshot = std::make_shared<Snapshot>(std::move(*copy));
  service->faults().add([] {
    fake::HttpFault f;
    f.path = "v1/**";
    f.drop = true;
    f.times = 100;
    return f;
  }());
  snapshot();
  auto lists = sink.of<events::Conversations>();
  ASSERT_FALSE(lists.empty());
  ASSERT_EQ(lists[0].items.size(), 1u);
  EXPECT_EQ(object_of(lists[0].items[0]).at("id").as_string(), text);
  auto offline = run(refresh_chat_list(chat()));
  ASSERT_FALSE(offline);
  EXPECT_TRUE(client_error_code(offline.error()).starts_with("network.")) << client_error_code(offline.error());
  EXPECT_EQ(with_state([&](ChatState& s) { return s.summaries.size(); }), 1u) << "the list stays";
  EXPECT_EQ(with_state([&](ChatState& s) { return s.windows.at(c).messages.size(); }), 4u);

  service->faults().clear();
  post(text, 1, bob);
  sink.clear();
  ASSERT_TRUE(run(refresh_chat_list(chat())));
  auto confirmed = sink.of<events::Conversations>();
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_EQ(object_of(confirmed[0].items[0]).at("last_seq").as_int64(), 5);
  EXPECT_TRUE(sink.of<events::ConversationRemoved>().empty());
  ASSERT_TRUE(run(chat_open(chat(), c)));  // the restored window is reloaded
  EXPECT_EQ(with_state([&](ChatState& s) { return s.windows.at(c).messages.size(); }), 5u);
}

}  // namespace
}  // namespace murmelo::core::test
