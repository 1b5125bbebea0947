/*
 * Makes signed key packages and checks received ones. A package carries two signatures by the same
 * key, an inner one over the leaf and an outer one over the package with the signed leaf inside,
 * so creation signs from the inside out and verification checks both. validate_key_package adds
 * the leaf's own claims to the checks of verify_key_package and relies on these having passed
 * first.
 */
#include "mls/key_package.h"

#include <algorithm>

#include "result/try.h"

namespace murmelo::e2e::mls {

namespace {

template <class T>
bool lists(const std::vector<T>& v, T x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

// Leaves out only the package's own signature. The leaf is written whole, with its signature, so
// it must be signed before these bytes are built.
Bytes key_package_tbs(const KeyPackage& kp) {
  tls::Writer w;
  tls::write(w, kp.version);
  tls::write(w, kp.cipher_suite);
  tls::write(w, kp.init_key);
  tls::write(w, kp.leaf_node);
  tls::write(w, kp.extensions);
  return w.take();
}

// Hashes the whole encoding, signature included, so a reference taken before signing would not
// match the one a Welcome names.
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
  // A leaf made for a key package belongs to no group yet, so the group id and leaf index are
  // passed empty. The source check above makes sure that this form applies.
  if (!verify_with_label(cs, sig_key, "LeafNodeTBS", leaf_node_tbs(kp.leaf_node, {}, LeafIndex{}),
                         kp.leaf_node.signature)) {
    return mls_fail(MlsErrc::InvalidSignature, "leaf node");
  }
  if (!verify_with_label(cs, sig_key, "KeyPackageTBS", key_package_tbs(kp), kp.signature)) {
    return mls_fail(MlsErrc::InvalidSignature, "key package");
  }
  return {};
}

MlsResult<void> validate_key_package(const CipherSuite& cs, const KeyPackage& kp, std::uint64_t now) {
  if (auto v = verify_key_package(cs, kp); !v) return v;
  const auto& caps = kp.leaf_node.capabilities;
  if (!lists(caps.versions, ProtocolVersion::mls10)) return mls_fail(MlsErrc::InvalidLeafNode, "version");
  if (!lists(caps.cipher_suites, cs.id())) return mls_fail(MlsErrc::InvalidLeafNode, "cipher suite");
  if (!lists(caps.credentials, kp.leaf_node.credential.credential_type())) {
    return mls_fail(MlsErrc::InvalidLeafNode, "credential type");
  }
  // std::get throws if the leaf holds another source; verify_key_package has already refused such
  // leaves. Both ends of the lifetime are inclusive, so now equal to not_after still passes.
  const auto& life = std::get<Lifetime>(kp.leaf_node.leaf_node_source);
  if (now < life.not_before || now > life.not_after) return mls_fail(MlsErrc::InvalidLeafNode, "lifetime");
  return {};
}

Capabilities default_capabilities(CipherSuiteId suite) {
  return Capabilities{{ProtocolVersion::mls10}, {suite}, {}, {}, {CredentialType::basic}};
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point t) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// For now = 10000 the range is 6400 to 7267600. At 3600 or less the start is held at 0, because
// the unsigned subtraction would otherwise wrap to a huge value and make the package not yet
// valid.
Lifetime default_lifetime(std::uint64_t now) {
  return Lifetime{now > kLifetimeBackdate ? now - kLifetimeBackdate : 0, now + kLifetimeSpan};
}

MlsResult<KeyPackageBundle> create_key_package(const CipherSuite& cs, Credential credential,
                                               BytesView signature_private_key, Capabilities capabilities,
                                               Lifetime lifetime, std::vector<Extension> extensions) {
  VY_TRY(auto signer, cs.signer(signature_private_key));
  return create_key_package(cs, std::move(credential), signer, std::move(capabilities), lifetime,
                            std::move(extensions));
}

MlsResult<KeyPackageBundle> create_key_package(const CipherSuite& cs, Credential credential,
                                               const SignatureSigner& signer, Capabilities capabilities,
                                               Lifetime lifetime, std::vector<Extension> extensions) {
  // Two separate pairs, since verify_key_package refuses a package whose init key equals its leaf
  // encryption key.
  VY_TRY(auto init, cs.generate_hpke_key_pair());
  VY_TRY(auto enc, cs.generate_hpke_key_pair());

  KeyPackageBundle out;
  LeafNode& leaf = out.key_package.leaf_node;
  leaf.encryption_key = std::move(enc.public_key);
  leaf.signature_key = signer.public_key();
  leaf.credential = std::move(credential);
  leaf.capabilities = std::move(capabilities);
  leaf.leaf_node_source = lifetime;
  // Every other leaf field is set by now; changing one after this line would break the signature,
  // and with it the outer one.
  leaf.signature = sign_with_label(signer, "LeafNodeTBS", leaf_node_tbs(leaf, {}, LeafIndex{}));

  KeyPackage& kp = out.key_package;
  kp.version = ProtocolVersion::mls10;
  kp.cipher_suite = cs.id();
  kp.init_key = std::move(init.public_key);
  kp.extensions = std::move(extensions);
  kp.signature = sign_with_label(signer, "KeyPackageTBS", key_package_tbs(kp));

  // The order follows KeyPackagePrivate: init key, encryption key, signature key. The public
  // halves were moved out above, the private halves leave here.
  out.private_keys = {std::move(init.private_key), std::move(enc.private_key), signer.seed()};
  out.ref = key_package_ref(cs, kp);
  return out;
}

}  // namespace murmelo::e2e::mls
