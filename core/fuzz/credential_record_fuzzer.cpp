// Fuzz target over the credential record read back from the keyring, which any program
// of the user's session can write. Nothing crashes; a text that does not begin with "{"
// is the bare token, byte for byte; a record holds no key or user without its token;
// and a record written and read again is the same record.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session/credential_record.h"
#include "session/secret_text.h"

using namespace murmelo::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  V2 record = parse_credential_record(SecretText(in));
  if (in.empty() || in.front() != '{') {
    if (record.t.view() != in || record.k || record.u || !record.p.empty()) std::abort();
    return 0;
  }
  if (record.t.empty() && (record.k || record.u)) std::abort();
  SecretText written = encode_credential_record(record);
  if (written.view().empty() || written.view().front() != '{') std::abort();
  V2 again = parse_credential_record(std::move(written));
  if (!again.same_as(record)) std::abort();
  return 0;
}
