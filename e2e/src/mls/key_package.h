// Key packages (RFC 9420 section 10).
#pragma once

#include <vector>

#include "mls/cipher_suite.h"
#include "mls/common.h"
#include "mls/error.h"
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

// KeyPackageRef = RefHash("MLS 1.0 KeyPackage Reference", KeyPackage)
[[nodiscard]] KeyPackageRef key_package_ref(const CipherSuite& cs, const KeyPackage& kp);

// The checks of a received key package (section 10.1): version mls10, the
// suite of `cs`, a leaf made for a key package, an init key that differs from
// the leaf's encryption key, and both signatures.
[[nodiscard]] MlsResult<void> verify_key_package(const CipherSuite& cs, const KeyPackage& kp);

}  // namespace murmelo::e2e::mls
