// What one member keeps of a group between epochs: the context, the tree, its
// own leaf and private keys, the transcript and the epoch's secrets.
#pragma once

#include <optional>
#include <vector>

#include "mls/cipher_suite.h"
#include "mls/group_context.h"
#include "mls/key_package.h"
#include "mls/key_schedule.h"
#include "mls/ratchet_tree.h"
#include "mls/treekem.h"
#include "mls/welcome.h"

namespace murmelo::e2e::mls {

struct GroupMember {
  LeafIndex leaf;
  const LeafNode* node;
};

struct GroupState {
  GroupContext context;
  RatchetTree tree;
  LeafIndex own_leaf;
  TreePrivateKeys keys;
  SecretBytes signature_key;
  Bytes interim_transcript_hash;
  Bytes confirmation_tag;
  EpochSecrets secrets;

  [[nodiscard]] std::uint64_t epoch() const { return context.epoch; }
  [[nodiscard]] CipherSuiteId suite() const { return context.cipher_suite; }
  // The members in leaf order.
  [[nodiscard]] std::vector<GroupMember> members() const;
  // MLS-Exporter of this epoch.
  [[nodiscard]] SecretBytes exporter(const CipherSuite& cs, std::string_view label, BytesView context,
                                     std::size_t length) const;
};

// A new one-member group at epoch 0 (section 11) with the caller's group id;
// `leaf` is our signed leaf, `encryption_key` its private key.
MlsResult<GroupState> create_group(const CipherSuite& cs, Bytes group_id, LeafNode leaf, SecretBytes encryption_key,
                                   SecretBytes signature_key, std::vector<Extension> extensions = {});

// The signed GroupInfo of the current epoch, with the ratchet_tree extension
// when asked and always the external_pub extension (for external joins).
MlsResult<GroupInfo> export_group_info(const CipherSuite& cs, const GroupState& state, bool with_ratchet_tree = true);
// The same signed with the state's signature key made ready already.
MlsResult<GroupInfo> export_group_info(const CipherSuite& cs, const GroupState& state, const SignatureSigner& signer,
                                       bool with_ratchet_tree = true);

// The extension of a list by type, or nullptr.
const Extension* find_extension(const std::vector<Extension>& list, ExtensionType type);

}  // namespace murmelo::e2e::mls
