/*
 * Chains commits into a running hash: confirmed_hash() covers the previous interim hash and the
 * commit, confirmation_tag() authenticates that result, and interim_hash() mixes the tag in as the
 * starting point for the next commit.
 */
#include "mls/transcript_hash.h"

namespace murmelo::e2e::mls::transcript {

Bytes confirmed_hash(const CipherSuite& cs, BytesView interim_before, const AuthenticatedContent& commit) {
  tls::Writer w;
  // Hashes go in raw, while signature and tag carry a length prefix.
  w.raw(interim_before);
  tls::write(w, commit.wire_format);
  tls::write(w, commit.content);
  w.opaque(commit.auth.signature);
  return cs.hash(w.bytes());
}

Bytes interim_hash(const CipherSuite& cs, BytesView confirmed, BytesView confirmation_tag) {
  tls::Writer w;
  w.raw(confirmed);
  w.opaque(confirmation_tag);
  return cs.hash(w.bytes());
}

Bytes confirmation_tag(const CipherSuite& cs, BytesView confirmation_key, BytesView confirmed) {
  return cs.mac(confirmation_key, confirmed);
}

bool verify_confirmation_tag(const CipherSuite& cs, BytesView confirmation_key, BytesView confirmed,
                             BytesView tag) {
  return crypto::constant_time_equal(confirmation_tag(cs, confirmation_key, confirmed), tag);
}

}  // namespace murmelo::e2e::mls::transcript
