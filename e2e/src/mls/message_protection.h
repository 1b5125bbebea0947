// Protecting and unprotecting messages (RFC 9420 sections 6.1 to 6.3):
// signing and membership tags of PublicMessage, encryption of PrivateMessage
// with the secret tree and the sender data, padding of the encrypted content.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "mls/cipher_suite.h"
#include "mls/error.h"
#include "mls/framing.h"
#include "mls/group_context.h"
#include "mls/secret_tree.h"

namespace murmelo::e2e::mls {

// The padding block of the chat groups' configuration.
inline constexpr std::size_t kDefaultPaddingBlock = 256;

// What a sender needs of its group's current epoch.
struct ProtectKeys {
  const GroupContext& context;
  const SignatureSigner& signer;
  BytesView membership_key;      // PublicMessage
  BytesView sender_data_secret;  // PrivateMessage
  SecretTree* secret_tree = nullptr;  // PrivateMessage
};

// PublicMessage of a proposal or commit: signed, with a membership tag for a
// member sender. A commit needs its confirmation tag; application data may
// not travel as a PublicMessage (InvalidContent).
MlsResult<PublicMessage> protect_public(const CipherSuite& cs, const ProtectKeys& keys, FramedContent content,
                                        std::optional<MAC> confirmation_tag);

// Checks the group and epoch against the context, the membership tag of a
// member sender and the signature. `signature_key` is the sender's.
MlsResult<AuthenticatedContent> unprotect_public(const CipherSuite& cs, const GroupContext& context,
                                                 BytesView membership_key, BytesView signature_key,
                                                 const PublicMessage& message);

// PrivateMessage from a member: the content is padded with zeros until the
// encrypted content is a multiple of `padding_block` bytes (0: no padding).
// `reuse_guard` is fresh randomness for each message.
MlsResult<PrivateMessage> protect_private(const CipherSuite& cs, const ProtectKeys& keys, FramedContent content,
                                          std::optional<MAC> confirmation_tag, std::size_t padding_block,
                                          std::array<std::uint8_t, 4> reuse_guard);
// As above, drawing the reuse guard from the system's random source.
MlsResult<PrivateMessage> protect_private(const CipherSuite& cs, const ProtectKeys& keys, FramedContent content,
                                          std::optional<MAC> confirmation_tag, std::size_t padding_block);

// The sender's signature key by leaf; nullopt for a blank or unknown leaf.
using SignatureKeyLookup = std::function<std::optional<SignaturePublicKey>(LeafIndex)>;

// Decrypts only the sender data (which leaf, which generation): enough to
// tell our own message coming back from another member's.
MlsResult<SenderData> decrypt_sender_data(const CipherSuite& cs, BytesView sender_data_secret,
                                          const PrivateMessage& message);

// Decrypts the sender data and the content, takes the sender's key from the
// secret tree (with its out-of-order and forward limits) and checks the
// signature.
MlsResult<AuthenticatedContent> unprotect_private(const CipherSuite& cs, const GroupContext& context,
                                                  SecretTree& secret_tree, BytesView sender_data_secret,
                                                  const SignatureKeyLookup& signature_key,
                                                  const PrivateMessage& message);
// The same for a caller that decrypted the sender data already.
MlsResult<AuthenticatedContent> unprotect_private(const CipherSuite& cs, const GroupContext& context,
                                                  SecretTree& secret_tree, const SenderData& sender_data,
                                                  const SignatureKeyLookup& signature_key,
                                                  const PrivateMessage& message);

}  // namespace murmelo::e2e::mls
