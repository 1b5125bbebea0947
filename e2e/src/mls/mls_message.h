// The MLSMessage envelope (RFC 9420 section 6) and its strict decoding.
#pragma once

#include <cstddef>
#include <variant>

#include "mls/common.h"
#include "mls/error.h"
#include "mls/framing.h"
#include "mls/key_package.h"
#include "mls/welcome.h"

namespace murmelo::e2e::mls {

// The largest MLSMessage this client reads (a Welcome or GroupInfo carrying the
// ratchet tree of a large group stays well below it).
inline constexpr std::size_t kMaxMessageBytes = std::size_t{16} << 20;

// struct {
//     ProtocolVersion version = mls10;
//     WireFormat wire_format;
//     select (MLSMessage.wire_format) {
//         case mls_public_message:
//             PublicMessage public_message;
//         case mls_private_message:
//             PrivateMessage private_message;
//         case mls_welcome:
//             Welcome welcome;
//         case mls_group_info:
//             GroupInfo group_info;
//         case mls_key_package:
//             KeyPackage key_package;
//     };
// } MLSMessage;
struct MLSMessage {
  ProtocolVersion version = ProtocolVersion::mls10;
  std::variant<PublicMessage, PrivateMessage, Welcome, GroupInfo, KeyPackage> message;
  MLS_FIELDS(version, message)

  [[nodiscard]] WireFormat wire_format() const { return tls::tag_of(message); }
  // The group id of a public or private message; null for the other kinds.
  [[nodiscard]] const Bytes* group_id() const;
  [[nodiscard]] std::uint64_t epoch() const;
};

// Exactly one MLSMessage: the decoder's failure ("EndOfStream", "TrailingData",
// "InvalidVarint", "InvalidValue", "TooLarge", "NonZeroPadding") or
// UnsupportedVersion for a version other than mls10.
MlsResult<MLSMessage> decode_mls_message(BytesView data);

// As decode_mls_message, and the message must be a PublicMessage or a
// PrivateMessage; another kind is WrongWireFormat.
MlsResult<MLSMessage> decode_protocol_message(BytesView data);

Bytes encode_mls_message(const MLSMessage& m);

// encode_mls_message(MLSMessage{mls10, body}) without copying the body into
// an envelope first.
template <class T>
Bytes encode_as_mls_message(const T& body) {
  tls::Writer w;
  tls::write(w, ProtocolVersion::mls10);
  tls::write(w, T::type);
  tls::write(w, body);
  return w.take();
}

}  // namespace murmelo::e2e::mls
