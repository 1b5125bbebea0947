// Group info and Welcome (RFC 9420 sections 12.4.3).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mls/cipher_suite.h"
#include "mls/common.h"
#include "mls/group_context.h"
#include "mls/proposals.h"
#include "mls/tree_math.h"

namespace murmelo::e2e::mls {

// struct {
//     GroupContext group_context;
//     Extension extensions<V>;
//     MAC confirmation_tag;
//     uint32 signer;
//     /* SignWithLabel(., "GroupInfoTBS", GroupInfoTBS) */
//     opaque signature<V>;
// } GroupInfo;
struct GroupInfo {
  static constexpr WireFormat type = WireFormat::mls_group_info;
  GroupContext group_context;
  std::vector<Extension> extensions;
  MAC confirmation_tag;
  LeafIndex signer;
  Bytes signature;
  MLS_FIELDS(group_context, extensions, confirmation_tag, signer, signature)
};

// GroupInfoTBS: the GroupInfo fields without the signature.
Bytes group_info_tbs(const GroupInfo& gi);

// struct {
//   opaque path_secret<V>;
// } PathSecret;
struct PathSecret {
  SecretBytes path_secret;
  MLS_FIELDS(path_secret)
};

// struct {
//   opaque joiner_secret<V>;
//   optional<PathSecret> path_secret;
//   PreSharedKeyID psks<V>;
// } GroupSecrets;
struct GroupSecrets {
  SecretBytes joiner_secret;
  std::optional<PathSecret> path_secret;
  std::vector<PreSharedKeyID> psks;
  MLS_FIELDS(joiner_secret, path_secret, psks)
};

// struct {
//   KeyPackageRef new_member;
//   HPKECiphertext encrypted_group_secrets;
// } EncryptedGroupSecrets;
struct EncryptedGroupSecrets {
  KeyPackageRef new_member;
  HPKECiphertext encrypted_group_secrets;
  MLS_FIELDS(new_member, encrypted_group_secrets)
};

// struct {
//   CipherSuite cipher_suite;
//   EncryptedGroupSecrets secrets<V>;
//   opaque encrypted_group_info<V>;
// } Welcome;
struct Welcome {
  static constexpr WireFormat type = WireFormat::mls_welcome;
  CipherSuiteId cipher_suite{};
  std::vector<EncryptedGroupSecrets> secrets;
  Bytes encrypted_group_info;
  MLS_FIELDS(cipher_suite, secrets, encrypted_group_info)
};

}  // namespace murmelo::e2e::mls
