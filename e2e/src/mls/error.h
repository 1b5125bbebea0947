// The one error value of the MLS layer. Codes are grouped by area; `name` is the
// short name callers show (a decoder failure shows the decoder's own name, such
// as "EndOfStream" or "TrailingData"), `detail` an optional fixed text. Neither
// ever holds secret material.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "mls/tls_codec.h"

namespace murmelo::e2e::mls {

enum class MlsErrc : std::uint8_t {
  // decoding
  Decode,           // see `decode_error`
  WrongWireFormat,  // a message of another kind than the operation takes
  UnsupportedVersion,
  // suites and crypto
  UnsupportedCipherSuite,
  CryptoFailure,     // a primitive failed (bad key, AEAD open failed, ...)
  InvalidSignature,
  InvalidMembershipTag,
  InvalidConfirmationTag,
  // framing
  WrongGroup,
  WrongEpoch,
  InvalidSender,
  InvalidContent,    // content not allowed in this form (application as PublicMessage, ...)
  // secret tree
  EpochNotKept,          // the message's epoch is older than the kept epochs
  GenerationTooOld,      // beyond the out-of-order window, or its key was used already
  GenerationTooFarAhead, // more than the maximum forward distance ahead
  UnknownLeaf,
  // ratchet tree
  InvalidTree,
  InvalidParentHash,
  InvalidLeafNode,
  InvalidProposal,
  // group life
  WrongState,  // a commit is pending, or we were removed, or there is nothing to merge
};

std::string_view to_string(MlsErrc c);

struct MlsError {
  MlsErrc code{};
  std::string detail;                         // fixed text, may be empty
  tls::DecodeError decode_error{};            // meaningful for MlsErrc::Decode

  // The short name: the decoder failure's name for Decode, else the code's name.
  [[nodiscard]] std::string_view name() const;
  // "name" or "name: detail".
  [[nodiscard]] std::string message() const;

  static MlsError decode(tls::DecodeError e) { return MlsError{MlsErrc::Decode, {}, e}; }
};

template <class T>
using MlsResult = std::expected<T, MlsError>;

inline std::unexpected<MlsError> mls_fail(MlsErrc c, std::string detail = {}) {
  return std::unexpected(MlsError{c, std::move(detail), {}});
}

}  // namespace murmelo::e2e::mls
