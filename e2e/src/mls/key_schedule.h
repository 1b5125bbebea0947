// The key schedule (RFC 9420 section 8): from the previous epoch's init secret,
// the commit secret, the PSK secret and the new group context to the new
// epoch's secrets; the exporter; the PSK secret.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "mls/cipher_suite.h"
#include "mls/group_context.h"
#include "mls/proposals.h"

namespace murmelo::e2e::mls {

// The secrets of one epoch. Move-only: each field zeroes itself on release.
struct EpochSecrets {
  SecretBytes joiner_secret;
  SecretBytes welcome_secret;
  SecretBytes epoch_secret;
  SecretBytes sender_data_secret;
  SecretBytes encryption_secret;
  SecretBytes exporter_secret;
  SecretBytes epoch_authenticator;
  SecretBytes external_secret;
  SecretBytes confirmation_key;
  SecretBytes membership_key;
  SecretBytes resumption_psk;
  SecretBytes init_secret;  // init_secret_[n], the next epoch's input
};

namespace key_schedule {

// The whole schedule. An empty commit or PSK secret stands for the all-zero
// vector of KDF.Nh bytes.
[[nodiscard]] EpochSecrets derive(const CipherSuite& cs, BytesView init_secret, BytesView commit_secret,
                                  BytesView psk_secret, const GroupContext& context);

// From a joiner secret (as a Welcome gives it) onwards; init_secret is derived
// too, joiner_secret is a copy of the input.
[[nodiscard]] EpochSecrets from_joiner(const CipherSuite& cs, BytesView joiner_secret, BytesView psk_secret,
                                       const GroupContext& context);

// welcome_secret = DeriveSecret(KDF.Extract(joiner_secret, psk_secret), "welcome"):
// what a joiner needs before it can read the GroupInfo.
[[nodiscard]] SecretBytes welcome_secret(const CipherSuite& cs, BytesView joiner_secret, BytesView psk_secret);

// MLS-Exporter(label, context, length)
[[nodiscard]] SecretBytes exporter(const CipherSuite& cs, BytesView exporter_secret, std::string_view label,
                                   BytesView context, std::size_t length);

// welcome_key and welcome_nonce of a welcome secret (section 12.4.3.1).
[[nodiscard]] SecretBytes welcome_key(const CipherSuite& cs, BytesView welcome_secret);
[[nodiscard]] SecretBytes welcome_nonce(const CipherSuite& cs, BytesView welcome_secret);

struct PskInput {
  PreSharedKeyID id;
  SecretBytes psk;
};

// The PSK secret of a list of PSKs (section 8.4); all-zero for none.
[[nodiscard]] SecretBytes psk_secret(const CipherSuite& cs, const std::vector<PskInput>& psks);

}  // namespace key_schedule
}  // namespace murmelo::e2e::mls
