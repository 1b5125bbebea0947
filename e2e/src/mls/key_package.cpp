#include "mls/key_package.h"

namespace murmelo::e2e::mls {

Bytes key_package_tbs(const KeyPackage& kp) {
  tls::Writer w;
  tls::write(w, kp.version);
  tls::write(w, kp.cipher_suite);
  tls::write(w, kp.init_key);
  tls::write(w, kp.leaf_node);
  tls::write(w, kp.extensions);
  return w.take();
}

KeyPackageRef key_package_ref(const CipherSuite& cs, const KeyPackage& kp) {
  return ref_hash(cs, "MLS 1.0 KeyPackage Reference", tls::encode(kp));
}

MlsResult<void> verify_key_package(const CipherSuite& cs, const KeyPackage& kp) {
  if (kp.version != ProtocolVersion::mls10) return mls_fail(MlsErrc::UnsupportedVersion);
  if (kp.cipher_suite != cs.id()) return mls_fail(MlsErrc::UnsupportedCipherSuite);
  if (kp.leaf_node.source() != LeafNodeSource::key_package) {
    return mls_fail(MlsErrc::InvalidLeafNode, "leaf not made for a key package");
  }
  if (kp.init_key == kp.leaf_node.encryption_key) {
    return mls_fail(MlsErrc::InvalidLeafNode, "init key equals the encryption key");
  }
  const auto& sig_key = kp.leaf_node.signature_key;
  if (!verify_with_label(cs, sig_key, "LeafNodeTBS", leaf_node_tbs(kp.leaf_node, {}, LeafIndex{}),
                         kp.leaf_node.signature)) {
    return mls_fail(MlsErrc::InvalidSignature, "leaf node");
  }
  if (!verify_with_label(cs, sig_key, "KeyPackageTBS", key_package_tbs(kp), kp.signature)) {
    return mls_fail(MlsErrc::InvalidSignature, "key package");
  }
  return {};
}

}  // namespace murmelo::e2e::mls
