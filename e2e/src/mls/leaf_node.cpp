/*
 * Serializes what a leaf node's signature covers: the fields in wire order, without the signature
 * itself.
 */
#include "mls/leaf_node.h"

namespace murmelo::e2e::mls {

Bytes leaf_node_tbs(const LeafNode& leaf, BytesView group_id, LeafIndex leaf_index) {
  tls::Writer w;
  tls::write(w, leaf.encryption_key);
  tls::write(w, leaf.signature_key);
  tls::write(w, leaf.credential);
  tls::write(w, leaf.capabilities);
  tls::write(w, leaf.leaf_node_source);
  tls::write(w, leaf.extensions);
  // Ties an update or commit leaf's signature to one place in one group.
  if (leaf.source() != LeafNodeSource::key_package) {
    w.opaque(group_id);
    tls::write(w, leaf_index);
  }
  return w.take();
}

}  // namespace murmelo::e2e::mls
