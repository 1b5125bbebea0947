// The six digits a user reads on one computer and types on the other when linking.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include "crypto/error.h"
#include "e2e_error/e2e_error.h"

namespace murmelo::e2e::identity {

// One byte from the random source, or its failure.
using RandomByte = std::function<crypto::CryptoResult<std::uint8_t>()>;

// Each digit from its own draw; bytes of 250 and above are drawn again so that
// every digit is uniform.
E2eResult<std::string> random_link_code();
E2eResult<std::string> random_link_code(const RandomByte& draw);

// How the library's file work reports an I/O failure: Storage "file: " + its text.
E2eError e2e_error_from_io(const std::error_code& error);

}  // namespace murmelo::e2e::identity
