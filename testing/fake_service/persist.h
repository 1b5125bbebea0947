#pragma once
// What the fake service keeps between runs of vy-fake-service --state DIR: everything
// its model holds (accounts, sessions, chats and messages, files, encryption records,
// stickers, spaces, ...), so that a restart finds what the users left.

#include <string>
#include <string_view>

#include "fake_service/state.h"

namespace vy::testing::fake {

enum class StateLoad { loaded, not_a_state, other_version };

std::string world_state_json(const World& world);
// Replaces `world` with the kept one. `world` stays untouched when the text is not a
// state this program wrote, or one written by a build whose model differs.
StateLoad load_world_state(World& world, std::string_view text);

}  // namespace vy::testing::fake
