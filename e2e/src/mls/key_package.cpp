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

}  // namespace murmelo::e2e::mls
