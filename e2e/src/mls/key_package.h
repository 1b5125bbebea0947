// Key packages (RFC 9420 section 10): making our own, and checking received ones.
#pragma once

#include <chrono>
#include <cstdint>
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

// The private parts of one of our key packages.
struct KeyPackagePrivate {
  SecretBytes init_key;
  SecretBytes encryption_key;
  SecretBytes signature_key;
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

// verify_key_package, and the leaf's own claims: its capabilities list MLS 1.0,
// the suite and its credential's type, and `now` (Unix seconds) lies within its
// lifetime. InvalidLeafNode names the failed claim.
[[nodiscard]] MlsResult<void> validate_key_package(const CipherSuite& cs, const KeyPackage& kp, std::uint64_t now);

// The capabilities of every leaf this client makes: MLS 1.0, the one suite,
// basic credentials, no extension or proposal types beyond the defaults.
[[nodiscard]] Capabilities default_capabilities(CipherSuiteId suite);

// Unix seconds of a time point (0 before 1970).
[[nodiscard]] std::uint64_t unix_seconds(std::chrono::system_clock::time_point t);

// From an hour ago (clocks differ) to 84 days on.
inline constexpr std::uint64_t kLifetimeBackdate = 3600;
inline constexpr std::uint64_t kLifetimeSpan = 7'257'600;
[[nodiscard]] Lifetime default_lifetime(std::uint64_t now);

struct KeyPackageBundle {
  KeyPackage key_package;
  KeyPackagePrivate private_keys;
  KeyPackageRef ref;
};

// A fresh key package: new init and leaf encryption key pairs, the credential
// and signature key given, both signatures made with `signature_private_key`.
[[nodiscard]] MlsResult<KeyPackageBundle> create_key_package(const CipherSuite& cs, Credential credential,
                                                             BytesView signature_private_key,
                                                             Capabilities capabilities, Lifetime lifetime,
                                                             std::vector<Extension> extensions = {});
// The same with the signature key made ready once, for a batch: each key
// package then costs its two key pairs and two signatures.
[[nodiscard]] MlsResult<KeyPackageBundle> create_key_package(const CipherSuite& cs, Credential credential,
                                                             const SignatureSigner& signer,
                                                             Capabilities capabilities, Lifetime lifetime,
                                                             std::vector<Extension> extensions = {});

}  // namespace murmelo::e2e::mls
