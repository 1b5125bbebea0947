/*
 * Writes the bytes a GroupInfo signature covers, in the same field order as MLS_FIELDS.
 */
#include "mls/welcome.h"

namespace murmelo::e2e::mls {

Bytes group_info_tbs(const GroupInfo& gi) {
  tls::Writer w;
  tls::write(w, gi.group_context);
  tls::write(w, gi.extensions);
  tls::write(w, gi.confirmation_tag);
  tls::write(w, gi.signer);
  return w.take();
}

}  // namespace murmelo::e2e::mls
