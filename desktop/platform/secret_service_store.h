#pragma once
// The credential store of this platform: the Secret Service through libsecret, one
// item whose attributes are service = the application identifier and user =
// "session". Without a keyring the operations fail with "client.storage"; a prompt
// the user dismissed fails with "client.keyring_dismissed". There is no plaintext
// fallback.
//
// Threading: the calls block on D-Bus; run them off the async runtime's workers.

#include <memory>

#include "session/credential_store.h"

namespace vy::desktop {

std::shared_ptr<murmelo::core::CredentialStore> make_secret_service_store();

}  // namespace vy::desktop
