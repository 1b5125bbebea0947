// RFC 9180's LabeledExtract and LabeledExpand over HKDF-SHA2, shared by the
// DHKEM and the HPKE key schedule (each passes its own suite_id).
#pragma once

#include <string_view>

#include "crypto/hkdf.h"

namespace murmelo::e2e::crypto::hpke_detail {

// The labelled input goes to the HMAC in its parts: the secret is never copied.
inline SecretBytes labeled_extract(HashAlg alg, BytesView suite_id, BytesView salt, std::string_view label,
                                   BytesView ikm) {
  SecretBytes prk(hash_size(alg));
  const BytesView parts[] = {as_bytes("HPKE-v1"), suite_id, as_bytes(label), ikm};
  // HMAC pads its key with zeros, so an empty salt equals hash_size zero bytes.
  hmac_into(alg, salt, parts, prk.span());
  return prk;
}

inline CryptoResult<SecretBytes> labeled_expand(HashAlg alg, BytesView suite_id, BytesView prk,
                                                std::string_view label, BytesView info, std::size_t length) {
  if (length > 0xffff) return crypto_fail(CryptoErrc::OutputTooLong, "HPKE expand length");
  Bytes labeled_info;
  labeled_info.reserve(2 + 7 + suite_id.size() + label.size() + info.size());
  labeled_info = {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  append(labeled_info, as_bytes("HPKE-v1"));
  append(labeled_info, suite_id);
  append(labeled_info, as_bytes(label));
  append(labeled_info, info);
  return hkdf_expand(alg, prk, labeled_info, length);
}

}  // namespace murmelo::e2e::crypto::hpke_detail
