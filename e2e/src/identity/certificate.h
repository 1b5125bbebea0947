// Device certificates: the account key's Ed25519 signature over a device's user id,
// device id, cipher suite and signature key. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "identity/account_key.h"

namespace murmelo::e2e::identity {

// label, 0x00, user id bytes, device id bytes, suite (big-endian), signature key.
E2eResult<Bytes> device_certificate_message(std::string_view user_id, std::string_view device_id,
                                            std::uint16_t suite, BytesView signature_key);
E2eResult<Bytes> sign_device_certificate(const AccountKey& key, std::string_view user_id,
                                         std::string_view device_id, std::uint16_t suite, BytesView signature_key);
// Strict RFC 8032 verification; every problem gives false.
bool verify_device_certificate(BytesView account_key, std::string_view user_id, std::string_view device_id,
                               std::uint16_t suite, BytesView signature_key, BytesView certificate);

}  // namespace murmelo::e2e::identity
