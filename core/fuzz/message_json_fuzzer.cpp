// Fuzz target over the message records of history pages, snapshots and realtime data:
// any text is read or refused without a crash, and a message (a list, an attachment, a
// sticker) read from it, written and read again, is the same record.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/writer.h"
#include "model/message.h"

using namespace murmelo::core;

namespace {

template <class T, class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
  auto first = read(text);
  if (!first) return;
  murmelo::json::Writer out;
  write(*first, out);
  auto again = read(out.text());
  if (!again || !(*again == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<Message>(text, read_message_json, write_message_json);
  round_trip<std::vector<Message>>(text, read_message_list_json, write_message_list_json);
  round_trip<Attachment>(text, read_attachment_json, write_attachment_json);
  round_trip<Sticker>(text, read_sticker_json, write_sticker_json);
  return 0;
}
