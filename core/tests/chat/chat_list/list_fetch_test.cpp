// The chat-list fetch against the fake service over TLS: a summary it cannot read is
// skipped, an answer that is no list fails.

#include <gtest/gtest.h>

#include "chat/chat_list/list_fetch.h"
#include "fetch_fixture.h"

namespace murmelo::core {
namespace {

namespace fake = vy::testing::fake;
using test::ChatFetchTest;

TEST_F(ChatFetchTest, TheChatListSkipsOnlyTheSummaryItCannotRead) {
  const std::string chat = group({bob});
  service->post_text(chat, bob, "hello");
  fake::NewConversation dm;
  dm.kind = "dm";
  dm.created_by = ann;
  dm.member_ids = {bob};
  const std::string direct = service->add_conversation(dm);
  auto list = run(get_chat_list(api, token));
  ASSERT_TRUE(list) << describe(list.error());
  ASSERT_EQ(list->size(), 2u);
  const auto& group_entry = list->at(0).id == id_of(chat) ? list->at(0) : list->at(1);
  const auto& dm_entry = list->at(0).id == id_of(direct) ? list->at(0) : list->at(1);
  EXPECT_EQ(group_entry.unread_count, 1);
  EXPECT_EQ(group_entry.last_message->body, "hello");
  EXPECT_EQ(dm_entry.other_user->id, id_of(bob));
  EXPECT_EQ(dm_entry.settings, default_chat_settings());

  // A direct chat without its other user does not read: it alone is left out.
  service->faults().add(answer("v1/conversations", 200,
                               R"({"items":[{"id":")" + chat +
                                   R"(","kind":"dm","last_seq":1,"last_read_seq":1,"unread_count":0}]})"));
  auto skipped = run(get_chat_list(api, token));
  ASSERT_TRUE(skipped) << describe(skipped.error());
  EXPECT_TRUE(skipped->empty());
  // An answer that is not a list at all still fails.
  service->faults().add(answer("v1/conversations", 200, R"({"items":{"id":5}})"));
  EXPECT_EQ(code(run(get_chat_list(api, token))), "client.protocol");
}

}  // namespace
}  // namespace murmelo::core
