// Code points and small records shared by every part of MLS (RFC 9420 sections
// 5.3, 6, 7, 12 and 17). Enumerations are open: a value without a name (for
// example a GREASE extension type) is carried, not refused, except where it
// selects a union arm.
#pragma once

#include <cstdint>

#include "mls/tls_codec.h"

namespace murmelo::e2e::mls {

// enum { reserved(0), mls10(1), (65535) } ProtocolVersion;
enum class ProtocolVersion : std::uint16_t { reserved = 0, mls10 = 1 };

// uint16 CipherSuite;
enum class CipherSuiteId : std::uint16_t {
  MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519 = 0x0001,
  MLS_128_MLKEM768X25519_AES128GCM_SHA256_Ed25519 = 0x0010,
};

// uint16 WireFormat;
enum class WireFormat : std::uint16_t {
  reserved = 0,
  mls_public_message = 1,
  mls_private_message = 2,
  mls_welcome = 3,
  mls_group_info = 4,
  mls_key_package = 5,
};

// enum { reserved(0), application(1), proposal(2), commit(3), (255) } ContentType;
enum class ContentType : std::uint8_t { reserved = 0, application = 1, proposal = 2, commit = 3 };

namespace tls {
// Only the three named content types are read; the value selects a union arm.
template <>
struct Codec<ContentType> {
  static void write(Writer& w, ContentType v) { w.u8(static_cast<std::uint8_t>(v)); }
  static void read(Reader& r, ContentType& v) {
    const auto b = r.u8();
    if (b < 1 || b > 3) r.fail(DecodeError::InvalidValue);
    v = static_cast<ContentType>(b);
  }
};
}  // namespace tls

// enum { reserved(0), member(1), external(2), new_member_proposal(3),
//        new_member_commit(4), (255) } SenderType;
enum class SenderType : std::uint8_t {
  reserved = 0,
  member = 1,
  external = 2,
  new_member_proposal = 3,
  new_member_commit = 4,
};

// uint16 ExtensionType;
enum class ExtensionType : std::uint16_t {
  application_id = 1,
  ratchet_tree = 2,
  required_capabilities = 3,
  external_pub = 4,
  external_senders = 5,
};

// uint16 ProposalType;
enum class ProposalType : std::uint16_t {
  reserved = 0,
  add = 1,
  update = 2,
  remove = 3,
  psk = 4,
  reinit = 5,
  external_init = 6,
  group_context_extensions = 7,
};

// uint16 CredentialType;
enum class CredentialType : std::uint16_t { reserved = 0, basic = 1, x509 = 2 };

// struct {
//     ExtensionType extension_type;
//     opaque extension_data<V>;
// } Extension;
struct Extension {
  ExtensionType extension_type{};
  Bytes extension_data;
  MLS_FIELDS(extension_type, extension_data)
};

// opaque HPKEPublicKey<V>; opaque SignaturePublicKey<V>; opaque MAC<V>;
// opaque HashReference<V>; (plain Bytes: opaque<V>)
using HPKEPublicKey = Bytes;
using SignaturePublicKey = Bytes;
using MAC = Bytes;
using HashReference = Bytes;
using KeyPackageRef = HashReference;
using ProposalRef = HashReference;

// struct {
//     opaque kem_output<V>;
//     opaque ciphertext<V>;
// } HPKECiphertext;
struct HPKECiphertext {
  Bytes kem_output;
  Bytes ciphertext;
  MLS_FIELDS(kem_output, ciphertext)
};

}  // namespace murmelo::e2e::mls
