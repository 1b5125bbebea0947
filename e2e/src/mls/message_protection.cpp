/*
 * Turns framed content into public or private messages and back. Both directions sign or verify
 * through the same helpers and must build identical signed bytes, associated data and nonces, or
 * the receiver's checks fail. A private message has two encrypted layers: the content, under a key
 * from the secret tree, and the sender data, under a key derived from the content's ciphertext.
 * Sending therefore seals the content first, while receiving opens the sender data first to learn
 * which leaf and generation to ask the tree for. The secret tree is the state that changes between
 * calls.
 */
#include "mls/message_protection.h"

#include "crypto/random.h"
#include "result/try.h"

namespace murmelo::e2e::mls {

namespace {

constexpr std::string_view kContentLabel = "FramedContentTBS";

Bytes sign_content(WireFormat wf, const FramedContent& content, const GroupContext& context,
                   const SignatureSigner& signer) {
  return sign_with_label(signer, kContentLabel, framed_content_tbs(wf, content, &context));
}

bool verify_content(const CipherSuite& cs, WireFormat wf, const FramedContent& content, const GroupContext& context,
                    BytesView public_key, BytesView signature) {
  const auto st = content.sender.sender_type();
  // Members and newcomers joining by their own commit sign over the group context. For other
  // senders it is left out, so the bytes to verify differ by sender type.
  const bool with_context = st == SenderType::member || st == SenderType::new_member_commit;
  return verify_with_label(cs, public_key, kContentLabel,
                           framed_content_tbs(wf, content, with_context ? &context : nullptr), signature);
}

MlsResult<void> check_group_and_epoch(const GroupContext& context, BytesView group_id, std::uint64_t epoch) {
  // The four-iterator form compares lengths too, so a group id that is merely a prefix of the
  // other does not match. The group is checked before the epoch, since epoch numbers mean nothing
  // across groups.
  if (!std::equal(group_id.begin(), group_id.end(), context.group_id.begin(), context.group_id.end())) {
    return mls_fail(MlsErrc::WrongGroup);
  }
  if (epoch != context.epoch) return mls_fail(MlsErrc::WrongEpoch);
  return {};
}

MlsResult<void> check_tag_presence(const FramedContent& content, const std::optional<MAC>& tag) {
  // Fails in both directions: a commit without a tag, and a proposal or application message with
  // one.
  if ((content.content_type() == ContentType::commit) != tag.has_value()) {
    return mls_fail(MlsErrc::InvalidContent, "confirmation tag goes with commits only");
  }
  return {};
}

// Proposals and commits share the handshake ratchet. Sender and receiver must choose alike, since
// a generation number only identifies a key within one ratchet.
RatchetType ratchet_for(ContentType t) {
  return t == ContentType::application ? RatchetType::application : RatchetType::handshake;
}

// The content nonce with the reuse guard XORed into its first four bytes.
Bytes guarded_nonce(const SecretBytes& nonce, const std::array<std::uint8_t, 4>& guard) {
  // Works on a copy, leaving the ratchet's nonce as it was. XOR is its own inverse, but neither
  // side needs to undo it: both start from the same nonce and guard. For example, a first byte of
  // 0x5a with guard byte 0x0f becomes 0x55. The guard makes a repeated nonce unlikely even if a
  // sender uses the same generation twice, as after restoring old state.
  Bytes n(nonce.view().begin(), nonce.view().end());
  for (std::size_t i = 0; i < guard.size() && i < n.size(); ++i) n[i] ^= guard[i];
  return n;
}

// The content of a private message whose sender data is known: the key from
// the secret tree, decryption, the signature. The key is used up only when
// all of it checks out.
MlsResult<AuthenticatedContent> open_content(const CipherSuite& cs, const GroupContext& context,
                                             SecretTree& secret_tree, const SenderData& sd,
                                             const SignatureKeyLookup& signature_key, const PrivateMessage& message) {
  const ContentType ct = message.content_type;
  // Looked up before the secret tree is asked for a key, so a blank or unknown leaf ends here.
  auto sig_key = signature_key(sd.leaf_index);
  if (!sig_key) return mls_fail(MlsErrc::UnknownLeaf);
  VY_TRY(auto key, secret_tree.get(sd.leaf_index, ratchet_for(ct), sd.generation));

  // These fields travel unencrypted. They must be encoded exactly as in protect_private(), and a
  // change to one of them in transit makes the decryption below fail.
  const Bytes aad = tls::encode(PrivateContentAAD{message.group_id, message.epoch, ct, message.authenticated_data});
  auto plain = cs.open(key.key.view(), guarded_nonce(key.nonce, sd.reuse_guard), aad, message.ciphertext);
  if (!plain) return mls_fail(MlsErrc::CryptoFailure, "content does not decrypt");
  auto decoded = decode_private_content(plain->view(), ct);
  if (!decoded) return std::unexpected(MlsError::decode(decoded.error()));

  // The signature covers the whole framed content, not just the decrypted part, so it is rebuilt
  // here from the message's clear fields and the leaf in the sender data before verifying.
  AuthenticatedContent out;
  out.wire_format = WireFormat::mls_private_message;
  out.content.group_id = message.group_id;
  out.content.epoch = message.epoch;
  out.content.sender = Sender::member(sd.leaf_index);
  out.content.authenticated_data = message.authenticated_data;
  out.content.content = std::move(decoded->first);
  out.auth = std::move(decoded->second);
  if (!verify_content(cs, WireFormat::mls_private_message, out.content, context, *sig_key, out.auth.signature)) {
    return mls_fail(MlsErrc::InvalidSignature);
  }
  // Must stay last: a damaged or forged message naming this generation has already returned, so
  // the genuine one can still be opened.
  secret_tree.consume(sd.leaf_index, ratchet_for(ct), sd.generation);
  return out;
}

}  // namespace

MlsResult<PublicMessage> protect_public(const CipherSuite& cs, const ProtectKeys& keys, FramedContent content,
                                        std::optional<MAC> confirmation_tag) {
  if (content.content_type() == ContentType::application) {
    return mls_fail(MlsErrc::InvalidContent, "application data is sent encrypted");
  }
  VY_TRY_VOID(check_tag_presence(content, confirmation_tag));
  PublicMessage m;
  m.auth = FramedContentAuthData{sign_content(WireFormat::mls_public_message, content, keys.context, keys.signer),
                                 std::move(confirmation_tag)};
  // Moved only after signing has read it; from here on m.content is the one to use.
  m.content = std::move(content);
  if (m.content.sender.sender_type() == SenderType::member) {
    // The tag covers the auth data as well as the content, so the signature and confirmation tag
    // must already be in m.auth.
    m.membership_tag = cs.mac(keys.membership_key, authenticated_content_tbm(m.content, m.auth, keys.context));
  }
  return m;
}

MlsResult<AuthenticatedContent> unprotect_public(const CipherSuite& cs, const GroupContext& context,
                                                 BytesView membership_key, BytesView signature_key,
                                                 const PublicMessage& message) {
  if (auto ok = check_group_and_epoch(context, message.content.group_id, message.content.epoch); !ok) {
    return std::unexpected(ok.error());
  }
  if (message.content.content_type() == ContentType::application) {
    return mls_fail(MlsErrc::InvalidContent, "application data is sent encrypted");
  }
  if (message.content.sender.sender_type() == SenderType::member) {
    const auto expected = cs.mac(membership_key, authenticated_content_tbm(message.content, message.auth, context));
    // A missing tag fails like a wrong one. The constant-time comparison keeps timing from showing
    // how many bytes matched.
    if (!message.membership_tag || !crypto::constant_time_equal(expected, *message.membership_tag)) {
      return mls_fail(MlsErrc::InvalidMembershipTag);
    }
  }
  if (!verify_content(cs, WireFormat::mls_public_message, message.content, context, signature_key,
                      message.auth.signature)) {
    return mls_fail(MlsErrc::InvalidSignature);
  }
  return AuthenticatedContent{WireFormat::mls_public_message, message.content, message.auth};
}

MlsResult<PrivateMessage> protect_private(const CipherSuite& cs, const ProtectKeys& keys, FramedContent content,
                                          std::optional<MAC> confirmation_tag, std::size_t padding_block,
                                          std::array<std::uint8_t, 4> reuse_guard) {
  // Points into content, which must therefore not be moved from while member is in use, down to
  // the sender data below.
  auto* member = std::get_if<SenderMember>(&content.sender.sender);
  if (!member) return mls_fail(MlsErrc::InvalidSender, "only members send encrypted messages");
  VY_TRY_VOID(check_tag_presence(content, confirmation_tag));
  if (keys.secret_tree == nullptr) return mls_fail(MlsErrc::InvalidContent, "no secret tree");

  const FramedContentAuthData auth{
      sign_content(WireFormat::mls_private_message, content, keys.context, keys.signer), std::move(confirmation_tag)};

  const ContentType ct = content.content_type();
  // Requested after the checks and the signing, so content refused above takes no key from the
  // tree.
  VY_TRY(auto key, keys.secret_tree->next(member->leaf_index, ratchet_for(ct)));

  // Padded with zeros so that the AEAD input is a multiple of the block.
  Bytes plaintext = encode_private_content(content.content, auth, 0);
  if (padding_block > 0) {
    // With a block of 256, 300 bytes give 300 % 256 = 44 and 256 - 44 = 212 zeros, 512 in total.
    // For 512 bytes the inner result is 256, which the outer modulo turns into 0, so an exact
    // multiple gains no extra block.
    plaintext.resize(plaintext.size() + (padding_block - plaintext.size() % padding_block) % padding_block, 0);
  }

  PrivateMessage m;
  m.group_id = content.group_id;
  m.epoch = content.epoch;
  m.content_type = ct;
  m.authenticated_data = content.authenticated_data;
  const Bytes aad = tls::encode(PrivateContentAAD{m.group_id, m.epoch, ct, m.authenticated_data});
  VY_TRY(auto ciphertext, cs.seal(key.key.view(), guarded_nonce(key.nonce, reuse_guard), aad, plaintext));
  m.ciphertext = std::move(ciphertext);

  // Carries the same guard that altered the content nonce; the receiver needs it, with the
  // generation, to rebuild that nonce.
  const Bytes sender_data = tls::encode(SenderData{member->leaf_index, key.generation, reuse_guard});
  const Bytes sd_aad = tls::encode(SenderDataAAD{m.group_id, m.epoch, ct});
  // Key and nonce depend on the content's ciphertext, so this layer can only be sealed after the
  // content.
  auto sd_key = sender_data_key(cs, keys.sender_data_secret, m.ciphertext);
  auto sd_nonce = sender_data_nonce(cs, keys.sender_data_secret, m.ciphertext);
  VY_TRY(auto encrypted, cs.seal(sd_key.view(), sd_nonce.view(), sd_aad, sender_data));
  m.encrypted_sender_data = std::move(encrypted);
  return m;
}

MlsResult<PrivateMessage> protect_private(const CipherSuite& cs, const ProtectKeys& keys, FramedContent content,
                                          std::optional<MAC> confirmation_tag, std::size_t padding_block) {
  std::array<std::uint8_t, 4> guard{};
  // Without randomness no message is produced, rather than one with the all-zero guard.
  if (auto r = crypto::random_fill(guard); !r) return mls_fail(MlsErrc::CryptoFailure, "RandomFailure");
  return protect_private(cs, keys, std::move(content), std::move(confirmation_tag), padding_block, guard);
}

MlsResult<SenderData> decrypt_sender_data(const CipherSuite& cs, BytesView sender_data_secret,
                                          const PrivateMessage& message) {
  // Derives the same key and nonce as the sender from the received ciphertext. The secret tree is
  // not involved, so calling this uses up no message key.
  auto sd_key = sender_data_key(cs, sender_data_secret, message.ciphertext);
  auto sd_nonce = sender_data_nonce(cs, sender_data_secret, message.ciphertext);
  const Bytes sd_aad = tls::encode(SenderDataAAD{message.group_id, message.epoch, message.content_type});
  auto sd_plain = cs.open(sd_key.view(), sd_nonce.view(), sd_aad, message.encrypted_sender_data);
  if (!sd_plain) return mls_fail(MlsErrc::CryptoFailure, "sender data does not decrypt");
  auto sd = tls::decode<SenderData>(sd_plain->view());
  if (!sd) return std::unexpected(MlsError::decode(sd.error()));
  return std::move(*sd);
}

MlsResult<AuthenticatedContent> unprotect_private(const CipherSuite& cs, const GroupContext& context,
                                                  SecretTree& secret_tree, BytesView sender_data_secret,
                                                  const SignatureKeyLookup& signature_key,
                                                  const PrivateMessage& message) {
  // Checked before decrypting, because the secrets passed in belong to the context's epoch.
  if (auto ok = check_group_and_epoch(context, message.group_id, message.epoch); !ok) {
    return std::unexpected(ok.error());
  }
  VY_TRY(auto sd, decrypt_sender_data(cs, sender_data_secret, message));
  return open_content(cs, context, secret_tree, sd, signature_key, message);
}

MlsResult<AuthenticatedContent> unprotect_private(const CipherSuite& cs, const GroupContext& context,
                                                  SecretTree& secret_tree, const SenderData& sender_data,
                                                  const SignatureKeyLookup& signature_key,
                                                  const PrivateMessage& message) {
  // Repeated here because decrypt_sender_data() compares neither group nor epoch. The sender data
  // must come from this same message, since its generation and guard select the key and nonce.
  if (auto ok = check_group_and_epoch(context, message.group_id, message.epoch); !ok) {
    return std::unexpected(ok.error());
  }
  return open_content(cs, context, secret_tree, sender_data, signature_key, message);
}

}  // namespace murmelo::e2e::mls
