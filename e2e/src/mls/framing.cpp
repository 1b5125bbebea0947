/*
 * Encodes and decodes the content of MLS messages together with its signature and confirmation
 * tag, and builds the byte strings that get signed, tagged or hashed. The two codecs and the
 * private content functions share write_auth and read_auth, so a change there alters each of these
 * layouts. Reading goes content first, authentication second, because the content type decides
 * which fields follow.
 */
#include "mls/framing.h"

namespace murmelo::e2e::mls {

// Goes by the optional alone, so the caller must set the tag for commits and leave it empty
// otherwise. A 32-byte tag on application content would be read back as padding and fail with
// NonZeroPadding.
void write_auth(tls::Writer& w, const FramedContentAuthData& auth) {
  w.opaque(auth.signature);
  if (auth.confirmation_tag) w.opaque(*auth.confirmation_tag);
}

void read_auth(tls::Reader& r, FramedContentAuthData& auth, ContentType content_type) {
  auth.signature = r.opaque();
  if (content_type == ContentType::commit) {
    auth.confirmation_tag = r.opaque();
  } else {
    auth.confirmation_tag.reset();
  }
}

namespace {

void write_untagged(tls::Writer& w, const Content& c) {
  std::visit([&](const auto& a) { tls::write(w, a); }, c);
}

// No type tag precedes this content, so the type must come from the caller.
void read_untagged(tls::Reader& r, Content& c, ContentType t) {
  tls::Codec<Content>::read_as(r, t, c);
}

void write_tbs(tls::Writer& w, WireFormat wire_format, const FramedContent& content, const GroupContext* context) {
  tls::write(w, ProtocolVersion::mls10);
  tls::write(w, wire_format);
  tls::write(w, content);
  const auto st = content.sender.sender_type();
  if (st == SenderType::member || st == SenderType::new_member_commit) {
    // Callers pass the context for these senders; its absence is a program fault.
    tls::write(w, *context);
  }
}

}  // namespace

Bytes encode_private_content(const Content& content, const FramedContentAuthData& auth, std::size_t padding) {
  tls::Writer w;
  write_untagged(w, content);
  write_auth(w, auth);
  w.zeros(padding);
  return w.take();
}

std::expected<std::pair<Content, FramedContentAuthData>, tls::DecodeError> decode_private_content(
    BytesView plaintext, ContentType content_type) {
  tls::Reader r(plaintext);
  std::pair<Content, FramedContentAuthData> out;
  read_untagged(r, out.first, content_type);
  read_auth(r, out.second, content_type);
  // Tested before the padding, so that a truncated plaintext reports its own decode error.
  if (auto e = r.error()) return std::unexpected(*e);
  for (auto b : r.raw(r.remaining())) {
    if (b != 0) return std::unexpected(tls::DecodeError::NonZeroPadding);
  }
  return out;
}

Bytes framed_content_tbs(WireFormat wire_format, const FramedContent& content, const GroupContext* context) {
  tls::Writer w;
  write_tbs(w, wire_format, content, context);
  return w.take();
}

Bytes authenticated_content_tbm(const FramedContent& content, const FramedContentAuthData& auth,
                                const GroupContext& context) {
  tls::Writer w;
  write_tbs(w, WireFormat::mls_public_message, content, &context);
  write_auth(w, auth);
  return w.take();
}

ProposalRef proposal_ref(const CipherSuite& cs, const AuthenticatedContent& proposal) {
  // The encoding includes wire format and signature, so the same proposal framed in another wire
  // format has another reference.
  return ref_hash(cs, "MLS 1.0 Proposal Reference", tls::encode(proposal));
}

namespace tls {

void Codec<AuthenticatedContent>::write(Writer& w, const AuthenticatedContent& v) {
  tls::write(w, v.wire_format);
  tls::write(w, v.content);
  write_auth(w, v.auth);
}

void Codec<AuthenticatedContent>::read(Reader& r, AuthenticatedContent& v) {
  tls::read(r, v.wire_format);
  tls::read(r, v.content);
  // After a failed read the content may still hold its default alternative, whose type would pick
  // the wrong layout for the rest.
  if (!r.ok()) return;
  read_auth(r, v.auth, v.content.content_type());
}

void Codec<PublicMessage>::write(Writer& w, const PublicMessage& v) {
  tls::write(w, v.content);
  write_auth(w, v.auth);
  if (v.content.sender.sender_type() == SenderType::member) w.opaque(v.membership_tag.value_or(Bytes{}));
}

void Codec<PublicMessage>::read(Reader& r, PublicMessage& v) {
  tls::read(r, v.content);
  if (!r.ok()) return;
  read_auth(r, v.auth, v.content.content_type());
  if (v.content.sender.sender_type() == SenderType::member) {
    v.membership_tag = r.opaque();
  } else {
    v.membership_tag.reset();
  }
}

}  // namespace tls
}  // namespace murmelo::e2e::mls
