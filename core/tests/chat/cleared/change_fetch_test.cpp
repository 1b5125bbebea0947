// The change-feed fetch against the fake service over TLS: pages by revision and the
// hidden messages they name.

#include <gtest/gtest.h>

#include "chat/cleared/change_fetch.h"
#include "fetch_fixture.h"

namespace murmelo::core {
namespace {

namespace fake = vy::testing::fake;
using test::ChatFetchTest;

// The three posts take revisions 1 to 3 and the hiding takes 4. Asking after 1 with a limit of 2
// therefore gives "two" and "three" with more to come, and asking again from that page's last_rev
// gives only the hidden id.
TEST_F(ChatFetchTest, TheChangeFeedPagesByRevisionAndNamesHiddenMessages) {
  const std::string chat = group({bob});
  const std::string first = service->post_text(chat, bob, "one");
  service->post_text(chat, bob, "two");
  service->post_text(chat, ann, "three");
  // The first message is hidden for ann afterwards: a change of its own.
  service->with_world([&](fake::World& w) {
    auto& c = w.conversations.at(chat);
    c.messages.front().hidden_for.insert(ann);
    // Moves the message from revision 1 to 4. Without a new revision, a reader already past 1
    // would not learn of the hiding.
    c.messages.front().rev = ++c.last_rev;
  });
  const std::string path = "v1/conversations/" + chat + "/changes";

  auto page = run(get_message_changes(api, token, id_of(chat), 1, 2));
  ASSERT_TRUE(page) << describe(page.error());
  EXPECT_EQ(last(path).raw_query, "after_rev=1&limit=2");
  EXPECT_TRUE(page->has_more);
  ASSERT_EQ(page->items.size(), 2u);
  EXPECT_EQ(page->items[0].body, "two");
  auto rest = run(get_message_changes(api, token, id_of(chat), page->last_rev, 2));
  ASSERT_TRUE(rest);
  EXPECT_FALSE(rest->has_more);
  EXPECT_TRUE(rest->items.empty());
  EXPECT_EQ(rest->hidden_ids, std::vector<Uuid>{id_of(first)});
  EXPECT_EQ(rest->last_rev, 4);

  // The revision is sent as given: -7 is neither raised to 0 nor refused before the request.
  auto negative = run(get_message_changes(api, token, id_of(chat), -7, 100));
  ASSERT_TRUE(negative);
  EXPECT_EQ(last(path).raw_query, "after_rev=-7&limit=100");
  // A null hidden_ids makes the answer unreadable, while a missing key, as in the next answer,
  // reads as an empty list.
  service->faults().add(answer(path, 200, R"({"items":[],"has_more":false,"last_rev":1,"hidden_ids":null})"));
  EXPECT_EQ(code(run(get_message_changes(api, token, id_of(chat), 0, 100))), "client.protocol");
  service->faults().add(answer(path, 200, R"({"items":[],"has_more":false,"last_rev":1})"));
  auto without_hidden = run(get_message_changes(api, token, id_of(chat), 0, 100));
  ASSERT_TRUE(without_hidden);
  EXPECT_TRUE(without_hidden->hidden_ids.empty());
}

}  // namespace
}  // namespace murmelo::core
