// Message framing (RFC 9420 section 6): the content of a handshake or
// application message, its authentication, and the two wire forms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "mls/cipher_suite.h"
#include "mls/common.h"
#include "mls/group_context.h"
#include "mls/proposals.h"
#include "mls/tree_math.h"

namespace murmelo::e2e::mls {

// case member: uint32 leaf_index;
struct SenderMember {
  static constexpr SenderType type = SenderType::member;
  LeafIndex leaf_index;
  MLS_FIELDS(leaf_index)
};

// case external: uint32 sender_index;
struct SenderExternal {
  static constexpr SenderType type = SenderType::external;
  std::uint32_t sender_index = 0;
  MLS_FIELDS(sender_index)
};

// case new_member_proposal: struct{};
struct SenderNewMemberProposal {
  static constexpr SenderType type = SenderType::new_member_proposal;
  auto tie() { return std::tie(); }
  auto tie() const { return std::tie(); }
};

// case new_member_commit: struct{};
struct SenderNewMemberCommit {
  static constexpr SenderType type = SenderType::new_member_commit;
  auto tie() { return std::tie(); }
  auto tie() const { return std::tie(); }
};

// struct {
//     SenderType sender_type;
//     select (Sender.sender_type) {
//         case member:        uint32 leaf_index;
//         case external:      uint32 sender_index;
//         case new_member_commit:
//         case new_member_proposal:
//             struct{};
//     };
// } Sender;
struct Sender {
  std::variant<SenderMember, SenderExternal, SenderNewMemberProposal, SenderNewMemberCommit> sender;
  MLS_FIELDS(sender)

  [[nodiscard]] SenderType sender_type() const { return tls::tag_of(sender); }
  static Sender member(LeafIndex l) { return Sender{SenderMember{l}}; }
};

// case application: opaque application_data<V>;
struct ApplicationData {
  static constexpr ContentType type = ContentType::application;
  Bytes application_data;
  MLS_FIELDS(application_data)
};

// case proposal: Proposal proposal;
struct ProposalContent {
  static constexpr ContentType type = ContentType::proposal;
  Proposal proposal;
  MLS_FIELDS(proposal)
};

// case commit: Commit commit;  (Commit names its own tag)
using Content = std::variant<ApplicationData, ProposalContent, Commit>;

// struct {
//     opaque group_id<V>;
//     uint64 epoch;
//     Sender sender;
//     opaque authenticated_data<V>;
//
//     ContentType content_type;
//     select (FramedContent.content_type) {
//         case application:
//           opaque application_data<V>;
//         case proposal:
//           Proposal proposal;
//         case commit:
//           Commit commit;
//     };
// } FramedContent;
struct FramedContent {
  Bytes group_id;
  std::uint64_t epoch = 0;
  Sender sender;
  Bytes authenticated_data;
  Content content;
  MLS_FIELDS(group_id, epoch, sender, authenticated_data, content)

  [[nodiscard]] ContentType content_type() const { return tls::tag_of(content); }
};

// struct {
//     /* SignWithLabel(., "FramedContentTBS", FramedContentTBS) */
//     opaque signature<V>;
//     select (FramedContent.content_type) {
//         case commit:
//             /* MAC(confirmation_key,
//                    GroupContext.confirmed_transcript_hash) */
//             MAC confirmation_tag;
//         case application:
//         case proposal:
//             struct{};
//     };
// } FramedContentAuthData;
//
// The tag is present exactly when the content is a commit.
struct FramedContentAuthData {
  Bytes signature;
  std::optional<MAC> confirmation_tag;
};

void write_auth(tls::Writer& w, const FramedContentAuthData& auth);
void read_auth(tls::Reader& r, FramedContentAuthData& auth, ContentType content_type);

// struct {
//     WireFormat wire_format;
//     FramedContent content;
//     FramedContentAuthData auth;
// } AuthenticatedContent;
struct AuthenticatedContent {
  WireFormat wire_format{};
  FramedContent content;
  FramedContentAuthData auth;
};

// struct {
//     FramedContent content;
//     FramedContentAuthData auth;
//     select (PublicMessage.content.sender.sender_type) {
//         case member:
//             MAC membership_tag;
//         case external:
//         case new_member_commit:
//         case new_member_proposal:
//             struct{};
//     };
// } PublicMessage;
struct PublicMessage {
  static constexpr WireFormat type = WireFormat::mls_public_message;
  FramedContent content;
  FramedContentAuthData auth;
  std::optional<MAC> membership_tag;
};

// struct {
//     opaque group_id<V>;
//     uint64 epoch;
//     ContentType content_type;
//     opaque authenticated_data<V>;
//     opaque encrypted_sender_data<V>;
//     opaque ciphertext<V>;
// } PrivateMessage;
struct PrivateMessage {
  static constexpr WireFormat type = WireFormat::mls_private_message;
  Bytes group_id;
  std::uint64_t epoch = 0;
  ContentType content_type{};
  Bytes authenticated_data;
  Bytes encrypted_sender_data;
  Bytes ciphertext;
  MLS_FIELDS(group_id, epoch, content_type, authenticated_data, encrypted_sender_data, ciphertext)
};

// struct {
//     uint32 leaf_index;
//     uint32 generation;
//     opaque reuse_guard[4];
// } SenderData;
struct SenderData {
  LeafIndex leaf_index;
  std::uint32_t generation = 0;
  std::array<std::uint8_t, 4> reuse_guard{};
  MLS_FIELDS(leaf_index, generation, reuse_guard)
};

// struct {
//     opaque group_id<V>;
//     uint64 epoch;
//     ContentType content_type;
// } SenderDataAAD;
struct SenderDataAAD {
  Bytes group_id;
  std::uint64_t epoch = 0;
  ContentType content_type{};
  MLS_FIELDS(group_id, epoch, content_type)
};

// struct {
//     opaque group_id<V>;
//     uint64 epoch;
//     ContentType content_type;
//     opaque authenticated_data<V>;
// } PrivateContentAAD;
struct PrivateContentAAD {
  Bytes group_id;
  std::uint64_t epoch = 0;
  ContentType content_type{};
  Bytes authenticated_data;
  MLS_FIELDS(group_id, epoch, content_type, authenticated_data)
};

// struct {
//     select (PrivateMessage.content_type) {
//         case application: opaque application_data<V>;
//         case proposal:    Proposal proposal;
//         case commit:      Commit commit;
//     };
//     FramedContentAuthData auth;
//     opaque padding[length_of_padding];
// } PrivateMessageContent;
Bytes encode_private_content(const Content& content, const FramedContentAuthData& auth, std::size_t padding);
// Fails with NonZeroPadding when a padding byte is not zero.
std::expected<std::pair<Content, FramedContentAuthData>, tls::DecodeError> decode_private_content(
    BytesView plaintext, ContentType content_type);

// struct {
//     ProtocolVersion version = mls10;
//     WireFormat wire_format;
//     FramedContent content;
//     select (FramedContentTBS.content.sender.sender_type) {
//         case member:
//         case new_member_commit:
//             GroupContext context;
//         case external:
//         case new_member_proposal:
//             struct{};
//     };
// } FramedContentTBS;
//
// `context` must be given for member and new-member-commit senders.
Bytes framed_content_tbs(WireFormat wire_format, const FramedContent& content, const GroupContext* context);

// struct {
//     FramedContentTBS content_tbs;
//     FramedContentAuthData auth;
// } AuthenticatedContentTBM;
Bytes authenticated_content_tbm(const FramedContent& content, const FramedContentAuthData& auth,
                                const GroupContext& context);

// ProposalRef = RefHash("MLS 1.0 Proposal Reference", AuthenticatedContent)
[[nodiscard]] ProposalRef proposal_ref(const CipherSuite& cs, const AuthenticatedContent& proposal);

namespace tls {

template <>
struct Codec<AuthenticatedContent> {
  static void write(Writer& w, const AuthenticatedContent& v);
  static void read(Reader& r, AuthenticatedContent& v);
};

template <>
struct Codec<PublicMessage> {
  static void write(Writer& w, const PublicMessage& v);
  static void read(Reader& r, PublicMessage& v);
};

}  // namespace tls
}  // namespace murmelo::e2e::mls
