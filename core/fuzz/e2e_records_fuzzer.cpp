// Fuzz target over the encryption records the service and the other computer send: a
// page of the e2e inbox, and a moved-history record of a device link. Any text is read
// or refused without a crash; an inbox page read, written and read again is the same
// page, and a moved record read is written and read again.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "e2e_engine/groups/inbox_records.h"
#include "e2e_engine/link/moved.h"
#include "json/record.h"

using namespace murmelo::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto inbox = decode_inbox(text)) {
    auto again = decode_inbox(murmelo::json::write_text(*inbox));
    if (!again || !(*again == *inbox)) std::abort();
  }
  if (auto moved = read_moved_json(text)) {
    auto written = write_moved_json(*moved);
    if (!written || !read_moved_json(*written)) std::abort();
  }
  return 0;
}
