#pragma once
// What the fake service keeps between runs of vy-fake-service --state DIR: accounts
// (with their two-step, invite and device records), sign-in sessions and refused
// tokens, so that a program's kept session still holds after a restart. Chats are
// not kept: the demo chats are made afresh at each start.

#include <string>
#include <string_view>

#include "fake_service/state.h"

namespace vy::testing::fake {

std::string world_state_json(const World& world);
// Replaces the kept parts of `world`; false (and `world` untouched) when the text is
// not a state this program wrote.
bool load_world_state(World& world, std::string_view text);

}  // namespace vy::testing::fake
