#pragma once
// What the window tells of where the sign-in is kept: whether a keyring keeps it past
// this run, and whether the last sign-in found this computer's encrypted files gone
// because their key lasted only an earlier run without a keyring.
//
// Threading: `keyring_state` may ask the credential store over D-Bus: call it off the
// async runtime's workers, or accept one short block on the first call.

#include "json/record.h"
#include "session/session_state.h"

namespace murmelo::core {

struct KeyringState {
  bool kept = true;
  bool forgot = false;
  bool operator==(const KeyringState&) const = default;
};
constexpr auto json_record(json::Tag<KeyringState>) {
  return json::record("KeyringState", json::required("kept", &KeyringState::kept),
                      json::required("forgot", &KeyringState::forgot));
}

KeyringState keyring_state(SessionCore& core);

}  // namespace murmelo::core
