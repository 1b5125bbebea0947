// The published passive-client scenarios for suite 1: join from a Welcome,
// then follow every epoch's proposals and commit, checking the epoch
// authenticator each time.
#include <gtest/gtest.h>

#include "mls/passive_client.h"
#include "mls/vectors.h"

namespace murmelo::e2e::mls {
namespace {

using testing::hex_field;
using testing::to_hex;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure the
// error is recorded and a default message goes back to the caller.
MLSMessage message_of(const Bytes& b) {
  auto m = decode_mls_message(b);
  EXPECT_TRUE(m) << m.error().message();
  return m ? std::move(*m) : MLSMessage{};
}

// Copies the secret into plain bytes so it can be compared as text, which makes a mismatch
// readable in the test output.
std::string hex_of(const SecretBytes& s) { return to_hex(Bytes(s.view().begin(), s.view().end())); }

// Runs one scenario; the first failure ends it with its epoch in the trace.
void follow(const boost::json::object& c) {
  // std::get throws if the message is of another kind. The result is a copy, since the message it
  // comes from is a temporary.
  const auto kp = std::get<KeyPackage>(message_of(hex_field(c, "key_package")).message);
  const auto welcome = std::get<Welcome>(message_of(hex_field(c, "welcome")).message);
  KeyPackagePrivate priv{SecretBytes::copy_of(hex_field(c, "init_priv")),
                         SecretBytes::copy_of(hex_field(c, "encryption_priv")),
                         SecretBytes::copy_of(hex_field(c, "signature_priv"))};
  std::optional<RatchetTreeNodes> tree;
  // A null entry leaves the optional empty. The tree then has to come with the Welcome, whose
  // group info can carry it as an extension.
  if (!c.at("ratchet_tree").is_null()) tree = *tls::decode<RatchetTreeNodes>(hex_field(c, "ratchet_tree"));
  std::vector<ExternalPskSecret> psks;
  for (const auto& p : c.at("external_psks").as_array()) {
    psks.push_back({hex_field(p.as_object(), "psk_id"), SecretBytes::copy_of(hex_field(p.as_object(), "psk"))});
  }
  auto client = PassiveClient::join(welcome, kp, priv, std::move(tree), std::move(psks));
  ASSERT_TRUE(client) << client.error().message();
  // Checked before any commit is handled, so a fault in joining is not mistaken for one in
  // following epochs.
  ASSERT_EQ(hex_of(client->state().secrets.epoch_authenticator), std::string(c.at("initial_epoch_authenticator").as_string()));
  int n = 0;
  for (const auto& e : c.at("epochs").as_array()) {
    SCOPED_TRACE("epoch entry " + std::to_string(n++));
    const auto& epoch = e.as_object();
    for (const auto& p : epoch.at("proposals").as_array()) {
      // Proposals go in before their commit because a commit may name them by reference, and the
      // client can resolve only those it has already seen.
      auto r = client->handle(message_of(testing::hex(p.as_string())));
      ASSERT_TRUE(r) << "proposal: " << r.error().message();
    }
    auto r = client->handle(message_of(hex_field(epoch, "commit")));
    ASSERT_TRUE(r) << "commit: " << r.error().message();
    // The authenticator is derived from the epoch's secrets, so a match shows that the client
    // reached the same key schedule as the group.
    ASSERT_EQ(hex_of(client->state().secrets.epoch_authenticator), std::string(epoch.at("epoch_authenticator").as_string()));
  }
}

TEST(PassiveClientVectors, HandlingCommit) {
  MLS_LOAD_VECTORS(all, "passive-client-handling-commit.json");
  const auto cases = testing::suite1_cases(all);
  // Keeps the cases of suite 1. The check below makes an empty selection fail instead of passing
  // with nothing run.
  ASSERT_FALSE(cases.empty());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n++));
    follow(c);
  }
}

TEST(PassiveClientVectors, Random) {
  MLS_LOAD_VECTORS(all, "passive-client-random.json");
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  // A failed ASSERT inside follow() ends that scenario only, and the next one still runs.
  for (const auto& c : cases) follow(c);
}

TEST(PassiveClientVectors, Welcome) {
  MLS_LOAD_VECTORS(all, "passive-client-welcome.json");
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) follow(c);
}

}  // namespace
}  // namespace murmelo::e2e::mls
