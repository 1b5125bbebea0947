// RFC 9180's LabeledExtract and LabeledExpand over HKDF-SHA2, shared by the
// DHKEM and the HPKE key schedule (each passes its own suite_id).
#pragma once

#include <string_view>

#include "crypto/hkdf.h"

namespace murmelo::e2e::crypto::hpke_detail {

inline SecretBytes labeled_extract(HashAlg alg, BytesView suite_id, BytesView salt, std::string_view label,
                                   BytesView ikm) {
  SecretBytes labeled_ikm;
  labeled_ikm.append(as_bytes("HPKE-v1"));
  labeled_ikm.append(suite_id);
  labeled_ikm.append(as_bytes(label));
  labeled_ikm.append(ikm);
  return hkdf_extract(alg, salt, labeled_ikm.view());
}

inline CryptoResult<SecretBytes> labeled_expand(HashAlg alg, BytesView suite_id, BytesView prk,
                                                std::string_view label, BytesView info, std::size_t length) {
  if (length > 0xffff) return crypto_fail(CryptoErrc::OutputTooLong, "HPKE expand length");
  Bytes labeled_info{static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  append(labeled_info, as_bytes("HPKE-v1"));
  append(labeled_info, suite_id);
  append(labeled_info, as_bytes(label));
  append(labeled_info, info);
  return hkdf_expand(alg, prk, labeled_info, length);
}

}  // namespace murmelo::e2e::crypto::hpke_detail
