// The stored form of a group between runs: the current epoch's state, the
// message secrets of each kept epoch, and the pending commit. Secrets are
// written in the clear: the caller keeps these bytes only in the encrypted
// database, and wipes its copies (see wipe).
//
// The signature private key is not part of the image; it is stored once with
// the signature keys and given back when decoding.
#pragma once

#include <deque>
#include <optional>

#include "mls/group.h"

namespace murmelo::e2e::mls {

// The format version written first in every image.
inline constexpr std::uint8_t kGroupImageVersion = 1;

struct GroupImage {
  // Context, tree, own leaf, leaf private keys, transcript, epoch secrets,
  // removed mark, configuration, and the current epoch's message secrets.
  Bytes state;
  // Past epochs' message secrets, newest first.
  std::vector<std::pair<std::uint64_t, Bytes>> past_epochs;
  std::optional<Bytes> pending_commit;
};

[[nodiscard]] GroupImage encode_group(const Group& group);

// Decode errors (a damaged or foreign image) are Decode or InvalidTree.
[[nodiscard]] MlsResult<Group> decode_group(const GroupImage& image, BytesView signature_private_key);

// The signature public key of the group's own leaf, read from a state image
// without decoding the rest; nullopt for an image that does not read.
[[nodiscard]] std::optional<SignaturePublicKey> own_signature_key(const Group& group);

// Overwrites a byte buffer that held secrets.
void wipe(Bytes& b);

}  // namespace murmelo::e2e::mls
