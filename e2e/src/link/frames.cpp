/*
 * Turns link messages into sealed frames and back. A frame is the kind byte, the number as 8
 * big-endian bytes, then the ciphertext with its 16-byte tag. send_link_message puts a type byte
 * before the payload and passes it to seal_link_frame; open_link_frame undoes both layers. The
 * counters in LinkChannel tie the two ends together, so frames have to be opened in the order they
 * were sealed.
 */
#include "link/frames.h"

#include <string>

#include "crypto/aead.h"

namespace murmelo::e2e::link {
namespace {

// The type byte travels inside the encrypted part, unlike the frame kind, which is readable in the
// header.
constexpr std::uint8_t kSeedType = 0x01;
constexpr std::uint8_t kSignalType = 0x02;
constexpr std::uint8_t kDataType = 0x03;

void put_u64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<std::uint8_t>(v);
}

std::uint64_t get_u64(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
  return v;
}

// Four zero bytes, then the number: 258 gives a nonce ending in 01 02. GCM breaks if a nonce
// repeats under one key, so a key must serve one direction and its counter must not go back.
std::array<std::uint8_t, 12> nonce_for(std::uint64_t seq) {
  std::array<std::uint8_t, 12> nonce{};
  put_u64(nonce.data() + 4, seq);
  return nonce;
}

// 32 context bytes, 1 kind byte and 8 number bytes make 41. Turning a message's 0x10 into 0x11 on
// the way therefore fails decryption, as does a frame from another link.
std::array<std::uint8_t, 41> aad_for(const LinkChannel& channel, std::uint8_t kind, std::uint64_t seq) {
  std::array<std::uint8_t, 41> aad{};
  std::copy(channel.context.begin(), channel.context.end(), aad.begin());
  aad[32] = kind;
  put_u64(aad.data() + 33, seq);
  return aad;
}

E2eError link_failed(std::string text) { return E2eError::LinkFailed{std::move(text)}; }

}  // namespace

E2eResult<Bytes> seal_link_frame(LinkChannel& channel, std::uint8_t kind, BytesView plaintext) {
  if (channel.ended) return std::unexpected(link_failed("this side already ended"));
  const auto nonce = nonce_for(channel.send_seq);
  const auto aad = aad_for(channel, kind, channel.send_seq);
  auto sealed = crypto::aead_seal(crypto::AeadAlg::Aes256Gcm, channel.send_key.view(), nonce, aad, plaintext);
  if (!sealed) return std::unexpected(link_failed("could not encrypt"));
  Bytes frame(kFrameHeader);
  frame[0] = kind;
  put_u64(frame.data() + 1, channel.send_seq);
  frame.insert(frame.end(), sealed->begin(), sealed->end());
  // Moves on after a successful seal, so a failed one uses up no number and leaves no gap for the
  // receiver.
  channel.send_seq += 1;
  channel.ended = kind == kFrameEnd;
  return frame;
}

E2eResult<OpenedFrame> open_link_frame(LinkChannel& channel, BytesView frame) {
  if (frame.size() < kFrameMin || (frame[0] != kFrameMessage && frame[0] != kFrameEnd)) {
    return std::unexpected(E2eError::malformed("link frame", std::to_string(frame.size())));
  }
  const std::uint8_t kind = frame[0];
  const std::uint64_t seq = get_u64(frame.data() + 1);
  // A repeated or skipped frame stops here, before decryption, and recv_seq stays, so the frame
  // that is due can still be opened.
  if (seq != channel.recv_seq) {
    return std::unexpected(
        link_failed("frame " + std::to_string(seq) + " came when " + std::to_string(channel.recv_seq) + " was due"));
  }
  const auto nonce = nonce_for(seq);
  const auto aad = aad_for(channel, kind, seq);
  auto plain = crypto::aead_open(crypto::AeadAlg::Aes256Gcm, channel.recv_key.view(), nonce, aad,
                                 frame.subspan(kFrameHeader));
  if (!plain) return std::unexpected(link_failed("a frame failed to decrypt"));
  // The frame is authentic from here on, so its number is spent even if the content below turns
  // out malformed.
  channel.recv_seq += 1;
  // `plain` is a SecretBytes: it is zeroed whatever happens below.
  if (kind == kFrameEnd) {
    if (!plain->empty()) return std::unexpected(E2eError::malformed("link end", std::to_string(plain->size())));
    return OpenedFrame{LinkEnd{}};
  }
  const std::size_t n = plain->size();
  // One type byte and a 32-byte seed. A seed message of another length matches no case and ends as
  // malformed.
  if (n == 33 && (*plain)[0] == kSeedType) {
    return OpenedFrame{LinkMessage{SeedMessage{identity::signing_key_from_seed(plain->view(1, 32))}}};
  }
  if (n == 1 && (*plain)[0] == kSignalType) return OpenedFrame{LinkMessage{SignalMessage{}}};
  // A lone type byte is valid and gives empty data.
  if (n >= 1 && (*plain)[0] == kDataType) {
    return OpenedFrame{LinkMessage{DataMessage{SecretBytes::copy_of(plain->view(1, n - 1))}}};
  }
  return std::unexpected(E2eError::malformed("link message", std::to_string(n)));
}

E2eResult<Bytes> send_link_message(LinkChannel& channel, const LinkMessage& message) {
  SecretBytes plain;
  if (const auto* seed = std::get_if<SeedMessage>(&message)) {
    const std::uint8_t type = kSeedType;
    plain.append(BytesView(&type, 1));
    plain.append(seed->key.seed.view());
  } else if (std::holds_alternative<SignalMessage>(message)) {
    const std::uint8_t type = kSignalType;
    plain.append(BytesView(&type, 1));
  } else {
    const std::uint8_t type = kDataType;
    plain.append(BytesView(&type, 1));
    plain.append(std::get<DataMessage>(message).bytes.view());
  }
  return seal_link_frame(channel, kFrameMessage, plain.view());
}

}  // namespace murmelo::e2e::link
