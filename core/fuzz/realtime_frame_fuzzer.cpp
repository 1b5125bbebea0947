// Fuzz target over realtime frame decoding: any text either fails with a
// "client.protocol" error in one of the two message forms, or decodes to an event
// whose record, written and read again, is the same record.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <variant>

#include "realtime/frame.h"

using namespace murmelo::core;

namespace {

template <class E>
concept WithRecord = requires(E e) { e.data; };

template <class R>
void expect_round_trip(const R& record) {
  auto text = murmelo::json::write_text(record);
  auto value = murmelo::json::parse(text);
  if (!value) std::abort();
  auto again = read_event_record<R>("again", *value);
  if (!again || !(*again == record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto event = decode_realtime_frame(text);
  if (!event) {
    const auto* protocol = event.error().get<ClientError::Protocol>();
    if (protocol == nullptr || !protocol->message.starts_with("realtime ")) std::abort();
    return 0;
  }
  std::visit(
      [](const auto& e) {
        using E = std::remove_cvref_t<decltype(e)>;
        if constexpr (WithRecord<E>) expect_round_trip(e.data);
      },
      *event);
  return 0;
}
