// Transcript hashes and the confirmation tag (RFC 9420 section 8.2).
#pragma once

#include "mls/cipher_suite.h"
#include "mls/framing.h"

namespace murmelo::e2e::mls::transcript {

// confirmed_transcript_hash_[n] =
//     Hash(interim_transcript_hash_[n-1] || ConfirmedTranscriptHashInput_[n])
//
// struct {
//     WireFormat wire_format;
//     FramedContent content; /* with content_type == commit */
//     opaque signature<V>;
// } ConfirmedTranscriptHashInput;
[[nodiscard]] Bytes confirmed_hash(const CipherSuite& cs, BytesView interim_before,
                                   const AuthenticatedContent& commit);

// interim_transcript_hash_[n] =
//     Hash(confirmed_transcript_hash_[n] || InterimTranscriptHashInput_[n])
//
// struct {
//     MAC confirmation_tag;
// } InterimTranscriptHashInput;
[[nodiscard]] Bytes interim_hash(const CipherSuite& cs, BytesView confirmed, BytesView confirmation_tag);

// MAC(confirmation_key, confirmed_transcript_hash)
[[nodiscard]] Bytes confirmation_tag(const CipherSuite& cs, BytesView confirmation_key, BytesView confirmed);
// Compares in constant time.
[[nodiscard]] bool verify_confirmation_tag(const CipherSuite& cs, BytesView confirmation_key, BytesView confirmed,
                                           BytesView tag);

}  // namespace murmelo::e2e::mls::transcript
