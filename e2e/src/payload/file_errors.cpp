/*
 * Builds the malformed error from two fixed strings and takes no arguments.
 */
#include "payload/file_errors.h"

namespace murmelo::e2e::payload {

E2eError encrypted_file_tampered_error() {
  return E2eError::malformed("encrypted file", "changed, reordered or cut short");
}

}  // namespace murmelo::e2e::payload
