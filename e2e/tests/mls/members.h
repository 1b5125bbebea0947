// Test members with basic credentials, for the group and storage tests.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "mls/group.h"
#include "mls/key_package.h"

namespace murmelo::e2e::mls::testing {

// Supplies ready-made group members for tests. A Member owns a cipher suite, a name and one
// signature key pair, and builds key packages, bare leaves and new groups from them. Whatever it
// builds carries the same name and signature key, so name_of can lead from a credential back to
// its Member.
inline constexpr CipherSuiteId kBothSuites[] = {CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519,
                                                CipherSuiteId::MLS_128_MLKEM768X25519_AES128GCM_SHA256_Ed25519};

inline std::uint64_t now_s() { return unix_seconds(std::chrono::system_clock::now()); }

inline Credential basic(std::string_view name) { return Credential{BasicCredential{Bytes(name.begin(), name.end())}}; }

struct Member {
  CipherSuite cs;
  std::string name;
  SignatureKeyPair sig;

  // Each Member generates its own signature key pair, so two with the same name are still
  // different signers.
  Member(const CipherSuite& suite, std::string n) : cs(suite), name(std::move(n)), sig(*suite.generate_signature_key_pair()) {}

  [[nodiscard]] KeyPackageBundle key_package() const {
    return *create_key_package(cs, basic(name), sig.private_key.view(), default_capabilities(cs.id()),
                               default_lifetime(now_s()));
  }
  // A leaf for creating a group or joining by external commit.
  [[nodiscard]] LeafNode leaf() const {
    // The encryption key is not filled in here, so the leaf is a template and not yet a complete,
    // signed one.
    LeafNode l;
    l.signature_key = sig.public_key;
    l.credential = basic(name);
    l.capabilities = default_capabilities(cs.id());
    l.leaf_node_source = default_lifetime(now_s());
    return l;
  }
  [[nodiscard]] Group create_group(Bytes group_id) const {
    auto kp = key_package();
    // Leaf and encryption key come from the same bundle and must stay a pair. The init key goes
    // unused, since a creator needs no Welcome. The signature key is cloned so that the Member
    // keeps its own.
    auto g = Group::create(cs, std::move(group_id), kp.key_package.leaf_node, std::move(kp.private_keys.encryption_key),
                           sig.private_key.clone());
    EXPECT_TRUE(g) << g.error().message();
    return std::move(*g);
  }
};

inline MLSMessage decoded(const Bytes& b) {
  auto m = decode_mls_message(b);
  EXPECT_TRUE(m) << m.error().message();
  return std::move(*m);
}

inline std::string name_of(const std::optional<Credential>& c) {
  if (!c) return "<none>";
  // std::get throws for a credential that is not basic.
  const auto& id = std::get<BasicCredential>(c->content).identity;
  return std::string(id.begin(), id.end());
}

inline bool same_secret(const SecretBytes& a, const SecretBytes& b) { return a == b; }

}  // namespace murmelo::e2e::mls::testing
