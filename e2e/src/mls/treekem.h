// TreeKEM (RFC 9420 section 7.4-7.6 and 12.4.2): creating an UpdatePath for a
// commit, and applying and decrypting one received from another member.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "mls/cipher_suite.h"
#include "mls/error.h"
#include "mls/group_context.h"
#include "mls/proposals.h"
#include "mls/ratchet_tree.h"

namespace murmelo::e2e::mls {

// One member's HPKE private keys, by node index: its own leaf and the parent
// nodes on its direct path that it knows.
using TreePrivateKeys = std::map<std::uint32_t, SecretBytes>;

// The node's key pair from its path secret: DeriveKeyPair(DeriveSecret(ps, "node")).
MlsResult<HpkeKeyPair> node_key_pair(const CipherSuite& cs, BytesView path_secret);

// Sets the private key of node x from its path secret.
MlsResult<void> set_path_secret(const CipherSuite& cs, TreePrivateKeys& keys, NodeIndex x, BytesView path_secret);

// Every private key belongs to a non-blank node carrying its public key.
[[nodiscard]] bool keys_match_tree(const CipherSuite& cs, const TreePrivateKeys& keys, const RatchetTree& tree);

// The direct path without the nodes whose copath child has an empty resolution.
std::vector<NodeIndex> filtered_direct_path(const RatchetTree& tree, LeafIndex l);

struct CreatedUpdatePath {
  UpdatePath path;
  SecretBytes commit_secret;
  // The secret of each node of the filtered direct path, bottom up.
  std::vector<SecretBytes> path_secrets;
  // The sender's new private keys (leaf and filtered direct path).
  TreePrivateKeys keys;
};

// Builds a fresh path from `sender`: new leaf key, path secrets, parent hashes;
// `leaf` is the sender's new leaf (its key, source and signature are filled in
// here). On success the tree holds the new path and context.tree_hash is its
// hash; the secrets go to the resolution of each copath node except the
// `excluded` new members. On failure the tree is unchanged.
MlsResult<CreatedUpdatePath> create_update_path(const CipherSuite& cs, RatchetTree& tree, LeafIndex sender,
                                                LeafNode leaf, const SignatureSigner& signer, GroupContext& context,
                                                std::span<const LeafIndex> excluded = {});
MlsResult<CreatedUpdatePath> create_update_path(const CipherSuite& cs, RatchetTree& tree, LeafIndex sender,
                                                LeafNode leaf, BytesView signature_private_key,
                                                GroupContext& context, std::span<const LeafIndex> excluded = {});

// Merges a received path into the tree (section 7.5 and 12.4.2): the leaf must
// be a commit leaf signed over the group and position, with the node count of
// the filtered direct path and a parent hash that chains to the new nodes.
// InvalidLeafNode, InvalidSignature, InvalidTree or InvalidParentHash; on
// failure the tree is unchanged.
MlsResult<void> merge_update_path(const CipherSuite& cs, RatchetTree& tree, LeafIndex sender,
                                  const UpdatePath& path, BytesView group_id);

struct ProcessedUpdatePath {
  SecretBytes commit_secret;
  // The first path secret the receiver decrypted (at the common ancestor).
  SecretBytes path_secret;
};

// Merges the path, sets context.tree_hash, decrypts the path secret meant for
// `receiver` and derives the rest up to the root, checking each derived public
// key against the path. `keys` then holds the receiver's new private keys.
// On failure neither the tree nor the keys change.
MlsResult<ProcessedUpdatePath> process_update_path(const CipherSuite& cs, RatchetTree& tree, LeafIndex sender,
                                                   const UpdatePath& path, GroupContext& context,
                                                   LeafIndex receiver, TreePrivateKeys& keys,
                                                   std::span<const LeafIndex> excluded = {});

}  // namespace murmelo::e2e::mls
