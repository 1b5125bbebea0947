// Folding a user's key directory into e2e.db: the account key pinned on first use
// (a different one refused), the pin stamped with the trust counter, and every
// listed device whose certificate that key signed recorded as trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/account_key.h"

namespace murmelo::e2e::identity {

struct DirectoryDevice {
  std::string device_id;
  std::uint16_t suite = 0;
  Bytes signature_key;
  Bytes certificate;
};

struct DirectoryKeys {
  std::string user_id;  // lowercase UUID text
  Bytes account_key;    // the listed account public key
  std::vector<DirectoryDevice> devices;
  std::vector<DirectoryDevice> revoked_devices;
};

// Under the engine lock. BadCredential for a key that is not 32 bytes,
// OwnAccountKeyMismatch when the own account lists another key than the held one,
// AccountKeyChanged when the pin differs (nothing written). Answers the devices
// not trusted for a bad id, certificate or key, in listing order: their ids as
// listed when they read as a device id, kUnreadableDeviceId otherwise (the text
// came from outside and is not worth writing anywhere).
inline constexpr std::string_view kUnreadableDeviceId = "(unreadable id)";
E2eResult<std::vector<std::string>> trust_directory(E2eStore& store, const DirectoryKeys& directory);

}  // namespace murmelo::e2e::identity
