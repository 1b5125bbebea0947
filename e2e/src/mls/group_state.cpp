#include "mls/group_state.h"

namespace murmelo::e2e::mls {

std::vector<GroupMember> GroupState::members() const {
  std::vector<GroupMember> out;
  for (std::uint32_t l = 0; l < tree.leaf_count().value; ++l) {
    if (const LeafNode* n = tree.leaf(LeafIndex{l})) out.push_back({LeafIndex{l}, n});
  }
  return out;
}

SecretBytes GroupState::exporter(const CipherSuite& cs, std::string_view label, BytesView ctx,
                                 std::size_t length) const {
  return key_schedule::exporter(cs, secrets.exporter_secret.view(), label, ctx, length);
}

const Extension* find_extension(const std::vector<Extension>& list, ExtensionType type) {
  for (const auto& e : list) {
    if (e.extension_type == type) return &e;
  }
  return nullptr;
}

}  // namespace murmelo::e2e::mls
