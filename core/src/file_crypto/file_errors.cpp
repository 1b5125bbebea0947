/*
 * Logs the text of a file failure, then answers with an error built from its code alone.
 */
#include "file_crypto/file_errors.h"

#include "logging/log.h"

namespace murmelo::core {

ClientError e2e_file_error(std::string_view error_text) {
  logging::logger(kE2eFilesTarget)->warn("e2e file error={}", error_text);
  return ClientError::code(std::string(codes::e2e_file));
}

}  // namespace murmelo::core
