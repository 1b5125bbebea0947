// Key packages (RFC 9420 section 10).
#pragma once

#include <vector>

#include "mls/common.h"
#include "mls/leaf_node.h"

namespace murmelo::e2e::mls {

// struct {
//     ProtocolVersion version;
//     CipherSuite cipher_suite;
//     HPKEPublicKey init_key;
//     LeafNode leaf_node;
//     Extension extensions<V>;
//     /* SignWithLabel(., "KeyPackageTBS", KeyPackageTBS) */
//     opaque signature<V>;
// } KeyPackage;
struct KeyPackage {
  static constexpr WireFormat type = WireFormat::mls_key_package;
  ProtocolVersion version = ProtocolVersion::mls10;
  CipherSuiteId cipher_suite{};
  HPKEPublicKey init_key;
  LeafNode leaf_node;
  std::vector<Extension> extensions;
  Bytes signature;
  MLS_FIELDS(version, cipher_suite, init_key, leaf_node, extensions, signature)
};

// struct {
//     ProtocolVersion version;
//     CipherSuite cipher_suite;
//     HPKEPublicKey init_key;
//     LeafNode leaf_node;
//     Extension extensions<V>;
// } KeyPackageTBS;
Bytes key_package_tbs(const KeyPackage& kp);

}  // namespace murmelo::e2e::mls
