/*
 * Checks a registry that holds one shared object per type. Two types with the same layout stay
 * apart, and a failed lookup names both the argument and the command that wanted it.
 */
#include <gtest/gtest.h>

#include "shell/state_registry.h"

namespace vy::shell {
namespace {

struct Core {
  int n;
};
struct Staging {
  int n;
};

TEST(StateRegistry, FirstRegistrationWinsAndLookupIsByType) {
  StateRegistry reg;
  EXPECT_EQ(reg.try_get<Core>(), nullptr);
  EXPECT_TRUE(reg.manage(std::make_shared<Core>(Core{1})));
  // The second Core is refused and the first stays, so the lookup below gives 1, not 2.
  EXPECT_FALSE(reg.manage(std::make_shared<Core>(Core{2})));
  EXPECT_TRUE(reg.manage(std::make_shared<Staging>(Staging{3})));
  EXPECT_EQ(reg.try_get<Core>()->n, 1);
  EXPECT_EQ(reg.try_get<Staging>()->n, 3);
}

TEST(StateRegistry, MissingStateNamesArgumentAndCommand) {
  StateRegistry reg;
  auto r = reg.get<Core>("core", "chat_send");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("core"), std::string::npos);
  EXPECT_NE(r.error().find("chat_send"), std::string::npos);
  reg.manage(std::make_shared<Core>(Core{7}));
  auto ok = reg.get<Core>("core", "chat_send");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)->n, 7);
}

}  // namespace
}  // namespace vy::shell
