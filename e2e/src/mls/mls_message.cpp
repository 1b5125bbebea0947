/*
 * Decodes and encodes the message envelope, with decode_protocol_message() narrowing the result to
 * the two kinds that carry group traffic.
 */
#include "mls/mls_message.h"

namespace murmelo::e2e::mls {

const Bytes* MLSMessage::group_id() const {
  if (auto* p = std::get_if<PublicMessage>(&message)) return &p->content.group_id;
  if (auto* p = std::get_if<PrivateMessage>(&message)) return &p->group_id;
  return nullptr;
}

std::uint64_t MLSMessage::epoch() const {
  if (auto* p = std::get_if<PublicMessage>(&message)) return p->content.epoch;
  if (auto* p = std::get_if<PrivateMessage>(&message)) return p->epoch;
  // Zero is also a group's first epoch, so use group_id() being null to recognise kinds without
  // one.
  return 0;
}

MlsResult<MLSMessage> decode_mls_message(BytesView data) {
  // Oversized input is refused before any parsing; exactly 16 << 20 = 16777216 bytes still passes.
  if (data.size() > kMaxMessageBytes) return std::unexpected(MlsError::decode(tls::DecodeError::TooLarge));
  auto m = tls::decode<MLSMessage>(data);
  if (!m) return std::unexpected(MlsError::decode(m.error()));
  // Checked after decoding, so malformed input reports its decode error first.
  if (m->version != ProtocolVersion::mls10) return mls_fail(MlsErrc::UnsupportedVersion);
  return std::move(*m);
}

MlsResult<MLSMessage> decode_protocol_message(BytesView data) {
  auto m = decode_mls_message(data);
  if (!m) return m;
  const auto wf = m->wire_format();
  if (wf != WireFormat::mls_public_message && wf != WireFormat::mls_private_message) {
    return mls_fail(MlsErrc::WrongWireFormat);
  }
  return m;
}

Bytes encode_mls_message(const MLSMessage& m) { return tls::encode(m); }

}  // namespace murmelo::e2e::mls
