// The service's chat records are the very records the program hands the page (one
// JSON form from service answer to UI event): each answer holds its contract record.
#include "contract/record_check.h"
#include "fixture.h"

namespace vy::testing::fake {
namespace {

using ContractTest = FakeServiceTest;
using Problems = std::vector<std::string>;

TEST_F(ContractTest, ChatAnswersHoldTheContractsRecords) {
  Person alice = person("alice");
  Person bob = person("bob");
  const std::string chat = group(alice, {bob.id});
  const auto sent = send(alice, chat, "hello https://example.com/a");
  EXPECT_EQ(contract_problems(json::serialize(sent), "Message"), Problems{}) << sent;
  Person carol = person("carol");
  ASSERT_EQ(http.call("PUT", "v1/me/blocks/" + carol.id, {}, alice.token).status, 204);
  ASSERT_EQ(http.call("PUT", "v1/me/contacts/" + bob.id, {}, alice.token).status / 100, 2);
  auto space = http.post("v1/spaces", json::object{{"name", "Acme"}, {"member_ids", json::array{bob.id}}}, alice.token);
  ASSERT_EQ(space.status, 201) << space.body;
  EXPECT_EQ(contract_problems(space.body, "Space"), Problems{}) << space.body;

  struct Case {
    std::string path;
    std::string list;  // the key of the answer's list; empty: the answer is the record
    std::string type;
  };
  const Case cases[] = {
      {"v1/conversations", "items", "ConversationSummary"},
      {"v1/conversations/" + chat, "", "Conversation"},
      {"v1/conversations/" + chat + "/messages", "items", "Message"},
      {"v1/users/" + bob.id, "", "User"},
      {"v1/me", "", "Me"},
      {"v1/auth/sessions", "items", "Session"},
      {"v1/me/folders", "", "FolderList"},
      {"v1/me/blocks", "items", "BlockedPerson"},
      {"v1/me/contacts", "items", "Contact"},
      {"v1/spaces", "items", "Space"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = http.get(c.path, alice.token);
    ASSERT_EQ(r.status, 200) << r.body;
    auto v = r.json();
    if (c.list.empty()) {
      EXPECT_EQ(contract_problems(r.body, c.type), Problems{}) << r.body;
      continue;
    }
    const auto& items = v.at(c.list).as_array();
    ASSERT_FALSE(items.empty()) << r.body;
    for (const auto& item : items) EXPECT_EQ(contract_problems(json::serialize(item), c.type), Problems{}) << item;
  }
}

}  // namespace
}  // namespace vy::testing::fake
