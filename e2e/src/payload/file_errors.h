// The error an encrypted file's reader gives when a chunk does not authenticate.
#pragma once

#include "e2e_error/e2e_error.h"

namespace murmelo::e2e::payload {

// Malformed "encrypted file": "changed, reordered or cut short", whichever chunk failed.
E2eError encrypted_file_tampered_error();

}  // namespace murmelo::e2e::payload
