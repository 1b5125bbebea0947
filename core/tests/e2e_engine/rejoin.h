#pragma once
// A computer that lost a chat's group state joins the group again by external commit,
// as one does after its e2e.db lost the group.

#include <gtest/gtest.h>

#include "computer.h"
#include "e2e_engine/groups/groups.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/identity/setup.h"
#include "identity/store.h"

namespace murmelo::core::test {

inline Task<Result<GroupBytes>> forget_group_and_rejoin(Computer& c, const Uuid& chat) {
  auto slot = co_await open_engine(*c.client);
  auto guard = co_await lock_engine(*slot);
  OpenEngine* engine = guard.engine();
  auto group = e2e::groups::group_for_chat(engine->store, chat.to_string());
  auto tx = e2e::identity::begin_write(engine->store);
  EXPECT_TRUE(e2e::groups::forget_group_state(engine->store, **group));
  EXPECT_TRUE(tx->commit());
  co_return co_await join_group_from_info(c.client->session.api, c.token, *engine, chat);
}

}  // namespace murmelo::core::test
