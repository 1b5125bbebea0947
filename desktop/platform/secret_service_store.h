#pragma once
// The credential store of this platform: the Secret Service through libsecret, one
// item whose attributes are service = the application identifier and user =
// "session". Where the session bus has no Secret Service (none runs and none can be
// started) the entries live in the store's memory for this run only, so that the user
// can sign in but the next start asks again (`lasts_this_run_only` says so, for the
// window and for what the core may delete); nothing is written in the clear. A prompt
// the user dismissed fails with "client.keyring_dismissed"; other keyring failures
// with "client.storage".
//
// Threading: the calls block on D-Bus; run them off the async runtime's workers.

#include <memory>

#include "session/credential_store.h"

namespace vy::desktop {

std::shared_ptr<murmelo::core::CredentialStore> make_secret_service_store();

}  // namespace vy::desktop
