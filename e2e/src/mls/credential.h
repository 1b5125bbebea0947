// Credentials (RFC 9420 section 5.3).
#pragma once

#include <variant>
#include <vector>

#include "mls/common.h"

namespace murmelo::e2e::mls {

// struct {
//     opaque cert_data<V>;
// } Certificate;
struct Certificate {
  Bytes cert_data;
  MLS_FIELDS(cert_data)
};

// case basic: opaque identity<V>;
struct BasicCredential {
  static constexpr CredentialType type = CredentialType::basic;
  Bytes identity;
  MLS_FIELDS(identity)
};

// case x509: Certificate certificates<V>;
struct X509Credential {
  static constexpr CredentialType type = CredentialType::x509;
  std::vector<Certificate> certificates;
  MLS_FIELDS(certificates)
};

// struct {
//     CredentialType credential_type;
//     select (Credential.credential_type) {
//         case basic:
//             opaque identity<V>;
//         case x509:
//             Certificate certificates<V>;
//     };
// } Credential;
struct Credential {
  std::variant<BasicCredential, X509Credential> content;
  MLS_FIELDS(content)

  [[nodiscard]] CredentialType credential_type() const { return tls::tag_of(content); }
};

}  // namespace murmelo::e2e::mls
