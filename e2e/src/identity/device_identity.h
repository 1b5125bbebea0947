// This device's MLS identity in e2e.db: its one e2e_identity row and the signature
// key pair kept in the MLS storage under its public key. The caller holds the
// engine lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "identity/store.h"
#include "mls/common.h"
#include "trust/identity.h"

namespace murmelo::e2e::identity {

using trust::DeviceIds;

inline constexpr std::uint16_t kEd25519Scheme = 0x0807;

// "chat:" + user_id + ":" + device_id, unchecked.
std::string identity_string(std::string_view user_id, std::string_view device_id);

// Both texts canonical lowercase UUID text, the user id checked first:
// BadCredential "user id is not a UUID" / "device id is not a UUID".
E2eResult<DeviceIds> parse_device_ids(std::string_view user_id, std::string_view device_id);

E2eResult<DeviceIds> load_own_identity(E2eStore& store);
E2eResult<mls::Bytes> load_signature_public_key(E2eStore& store);

// Makes the identity once (IdentityExists after that): a new Ed25519 key pair from
// the store's provider and the row with the store's suite, in one transaction.
E2eResult<mls::Bytes> create_identity(E2eStore& store, std::string_view user_id, std::string_view device_id);

struct DeviceSigner {
  std::string user_id;
  std::string device_id;
  mls::SecretBytes private_key;
  mls::Bytes public_key;
  std::uint16_t signature_scheme = kEd25519Scheme;
};

E2eResult<DeviceSigner> load_identity_signer(E2eStore& store);

}  // namespace murmelo::e2e::identity
