// Fuzz target over what the update feed sends besides the package: the signature file,
// the key text and the versions. Input: a version line, a second version line, then a
// signature file over the fixed data "package". Nothing crashes; a version never
// orders below itself, nor two versions below each other; no signature file verifies
// under a key of fixed bytes that nothing was ever signed with.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lines.h"
#include "updater/updater.h"

using namespace vy::desktop;

namespace {

using vy::desktop::fuzz::next_line;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view a = next_line(rest), b = next_line(rest);
  if (version_below(a, a)) std::abort();
  if (version_below(a, b) && version_below(b, a)) std::abort();
  (void)version_below(a, std::nullopt);
  (void)trusted_comment_version(a);
  (void)parse_minisign_key(rest);
  // Fixed bytes as the key: forging a signature for them is as hard as for any key.
  MinisignKey key{{1, 2, 3, 4, 5, 6, 7, 8},
                  {0x3d, 0x40, 0x17, 0xc3, 0xe8, 0x43, 0x89, 0x5a, 0x92, 0xb7, 0x0a, 0xa7, 0x4d, 0x1b, 0x7e, 0xbc,
                   0x9c, 0x98, 0x2c, 0xcf, 0x2e, 0xc4, 0x96, 0x8c, 0xc0, 0xcd, 0x55, 0xf1, 0x2a, 0xf4, 0x66, 0x0c}};
  if (verify_minisign(key, "package", rest)) std::abort();
  return 0;
}
