// Sealed link frames: AES-256-GCM per direction, numbered from 0 with no gap; kind
// and number travel in the clear and are authenticated.
#pragma once

#include <array>
#include <cstdint>
#include <variant>

#include "crypto/bytes.h"
#include "crypto/secret.h"
#include "e2e_error/e2e_error.h"
#include "identity/account_key.h"

namespace murmelo::e2e::link {

using crypto::Bytes;
using crypto::BytesView;
using crypto::SecretBytes;

inline constexpr std::uint8_t kFrameMessage = 0x10;
inline constexpr std::uint8_t kFrameEnd = 0x11;
inline constexpr std::size_t kFrameHeader = 9;
// 9 header bytes and the 16-byte GCM tag: 25 is the size of a frame with empty plaintext, such as
// an end frame.
inline constexpr std::size_t kFrameMin = kFrameHeader + 16;

// The two ends hold the same two keys crosswise: one side's send_key is the other's recv_key.
struct LinkChannel {
  SecretBytes send_key;
  SecretBytes recv_key;
  std::uint64_t send_seq = 0;
  std::uint64_t recv_seq = 0;
  std::array<std::uint8_t, 32> context{};
  // Set by sealing an end frame and blocks further sealing; opening frames neither sets nor checks
  // it.
  bool ended = false;
};

struct SeedMessage {
  identity::AccountKey key;
};
struct SignalMessage {};
struct DataMessage {
  SecretBytes bytes;
};
using LinkMessage = std::variant<SeedMessage, SignalMessage, DataMessage>;

struct LinkEnd {};
using OpenedFrame = std::variant<LinkMessage, LinkEnd>;

// Seals the kind as given, while open_link_frame accepts kFrameMessage and kFrameEnd alone.
E2eResult<Bytes> seal_link_frame(LinkChannel& channel, std::uint8_t kind, BytesView plaintext);
E2eResult<OpenedFrame> open_link_frame(LinkChannel& channel, BytesView frame);
E2eResult<Bytes> send_link_message(LinkChannel& channel, const LinkMessage& message);

}  // namespace murmelo::e2e::link
