// Joining a group from a Welcome (RFC 9420 section 12.4.3.1), in two steps:
// stage() decrypts and checks everything and lets the caller inspect every
// member; join() then gives the group state.
#pragma once

#include <optional>
#include <vector>

#include "mls/group_state.h"
#include "mls/key_package.h"
#include "mls/welcome.h"

namespace murmelo::e2e::mls {

struct ExternalPskSecret {
  Bytes psk_id;
  SecretBytes psk;
};

class StagedWelcome {
 public:
  // The tree comes from the GroupInfo's ratchet_tree extension unless given.
  // Errors: InvalidContent (no secrets for this key package, or no tree),
  // UnsupportedCipherSuite, CryptoFailure (decryption), InvalidSignature,
  // InvalidTree/InvalidParentHash, InvalidConfirmationTag, InvalidProposal
  // (a PSK we do not have), Decode.
  static MlsResult<StagedWelcome> stage(const Welcome& welcome, const KeyPackage& key_package,
                                        const KeyPackagePrivate& key_package_private,
                                        std::optional<RatchetTreeNodes> tree = std::nullopt,
                                        const std::vector<ExternalPskSecret>& psks = {});

  [[nodiscard]] const GroupContext& context() const { return state_.context; }
  [[nodiscard]] LeafIndex own_leaf() const { return state_.own_leaf; }
  [[nodiscard]] LeafIndex signer() const { return signer_; }
  [[nodiscard]] std::vector<GroupMember> members() const { return state_.members(); }
  [[nodiscard]] const GroupInfo& group_info() const { return group_info_; }

  [[nodiscard]] GroupState join() && { return std::move(state_); }

 private:
  StagedWelcome() = default;
  GroupState state_;
  GroupInfo group_info_;
  LeafIndex signer_{};
};

}  // namespace murmelo::e2e::mls
