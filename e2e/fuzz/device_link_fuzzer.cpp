// Fuzz target over a device link's handshake and frames as the relay delivers them: the
// first byte picks what the input is. 0: a typed code. 1: the start message the old
// computer answers. 2: the answer the new computer finishes with. 3: the confirmation
// the old computer checks. 4: frames (each a 2-byte length and its bytes) opened in turn
// by a linked channel. 5: a frame's kind and plaintext sealed by one side and opened by
// the other. Nothing crashes; a message from outside the handshake never passes it;
// a sealed message opens as what was sealed; a channel's number moves only on a frame
// that opens.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "link/frames.h"
#include "link/handshake.h"

using namespace murmelo::e2e;
using namespace murmelo::e2e::link;

namespace {

constexpr std::string_view kCode = "123456";
constexpr std::string_view kLink = "0b7a1a48-6c1a-4c9e-9d53-2f1f5e7c9a10";
constexpr std::string_view kUser = "11111111-1111-4111-8111-111111111111";
constexpr std::string_view kDevice = "22222222-2222-4222-8222-222222222222";

Bytes fixed_random(std::uint8_t fill) { return Bytes(64, fill); }

struct Linked {
  Bytes start_message;
  Bytes answer_message;
  Bytes confirmation;
};

// The messages of one honest handshake with fixed randomness (the same every run).
const Linked& honest() {
  static const Linked linked = [] {
    Linked out;
    auto start = start_link_with(kCode, kLink, kUser, kDevice, fixed_random(7));
    if (!start) std::abort();
    out.start_message = start->second;
    auto answer = answer_link_with(kCode, kLink, kUser, kDevice, out.start_message, fixed_random(9));
    if (!answer) std::abort();
    out.answer_message = answer->second;
    auto finished = finish_link(std::move(start->first), out.answer_message);
    if (!finished) std::abort();
    out.confirmation = finished->second;
    return out;
  }();
  return linked;
}

LinkStart fresh_start() {
  auto start = start_link_with(kCode, kLink, kUser, kDevice, fixed_random(7));
  if (!start) std::abort();
  return std::move(start->first);
}

LinkAnswer fresh_answer() {
  auto answer = answer_link_with(kCode, kLink, kUser, kDevice, honest().start_message, fixed_random(9));
  if (!answer) std::abort();
  return std::move(answer->first);
}

// The two ends of the honest handshake: the new computer's and the old one's.
std::pair<LinkChannel, LinkChannel> channels() {
  auto finished = finish_link(fresh_start(), honest().answer_message);
  if (!finished) std::abort();
  auto confirmed = confirm_link(fresh_answer(), honest().confirmation);
  if (!confirmed) std::abort();
  return {std::move(finished->first), std::move(*confirmed)};
}

bool same(BytesView a, BytesView b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

void open_frames(BytesView rest) {
  auto [a, b] = channels();
  while (rest.size() >= 2) {
    const std::size_t n = std::min<std::size_t>(rest.size() - 2, (rest[0] << 8) | rest[1]);
    const BytesView frame = rest.subspan(2, n);
    rest = rest.subspan(2 + n);
    const std::uint64_t due = b.recv_seq;
    auto opened = open_link_frame(b, frame);
    if (opened ? b.recv_seq != due + 1 : b.recv_seq != due) std::abort();
  }
  // What the new computer sends next still opens at the old one's number, if they agree.
  if (a.send_seq == b.recv_seq) {
    auto frame = send_link_message(a, SignalMessage{});
    if (!frame) std::abort();
    auto opened = open_link_frame(b, *frame);
    if (!opened || !std::holds_alternative<LinkMessage>(*opened) ||
        !std::holds_alternative<SignalMessage>(std::get<LinkMessage>(*opened)))
      std::abort();
  }
}

void seal_and_open(BytesView rest) {
  if (rest.empty()) return;
  auto [a, b] = channels();
  const std::uint8_t kind = rest[0];
  const BytesView plain = rest.subspan(1);
  auto frame = seal_link_frame(a, kind, plain);
  if (!frame) return;
  auto opened = open_link_frame(b, *frame);
  if (kind != kFrameMessage && kind != kFrameEnd) {
    if (opened) std::abort();
    return;
  }
  if (!opened) return;
  if (std::holds_alternative<LinkEnd>(*opened)) {
    if (kind != kFrameEnd || !plain.empty()) std::abort();
    return;
  }
  const auto& message = std::get<LinkMessage>(*opened);
  if (const auto* data = std::get_if<DataMessage>(&message))
    if (plain.empty() || !same(data->bytes.view(), plain.subspan(1))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const BytesView rest(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: {
      auto code = normalize_link_code(text);
      if (code && code->size() != kLinkCodeDigits) std::abort();
      (void)start_link_with(text, kLink, kUser, kDevice, fixed_random(7));
      break;
    }
    case 1: {
      auto answer = answer_link_with(kCode, kLink, kUser, kDevice, rest, fixed_random(9));
      // An answered start that is not the honest one never yields the honest keys' confirmation.
      if (answer && same(rest, honest().start_message) && !same(answer->second, honest().answer_message)) std::abort();
      break;
    }
    case 2: {
      auto finished = finish_link(fresh_start(), rest);
      if (finished && !same(rest, honest().answer_message)) std::abort();
      break;
    }
    case 3: {
      auto confirmed = confirm_link(fresh_answer(), rest);
      if (confirmed && !same(rest, honest().confirmation)) std::abort();
      break;
    }
    case 4: open_frames(rest); break;
    default: seal_and_open(rest); break;
  }
  return 0;
}
