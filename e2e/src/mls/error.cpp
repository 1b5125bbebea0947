/*
 * Turns an MlsError into text: message() builds on name(), which takes its word from the decoder's
 * names or from the switch here, depending on the code.
 */
#include "mls/error.h"

namespace murmelo::e2e::mls {

// The views point at string literals, so they stay valid after the error is gone.
std::string_view to_string(MlsErrc c) {
  switch (c) {
    case MlsErrc::Decode: return "Decode";
    case MlsErrc::WrongWireFormat: return "WrongWireFormat";
    case MlsErrc::UnsupportedVersion: return "UnsupportedVersion";
    case MlsErrc::UnsupportedCipherSuite: return "UnsupportedCipherSuite";
    case MlsErrc::CryptoFailure: return "CryptoFailure";
    case MlsErrc::InvalidSignature: return "InvalidSignature";
    case MlsErrc::InvalidMembershipTag: return "InvalidMembershipTag";
    case MlsErrc::InvalidConfirmationTag: return "InvalidConfirmationTag";
    case MlsErrc::WrongGroup: return "WrongGroup";
    case MlsErrc::WrongEpoch: return "WrongEpoch";
    case MlsErrc::InvalidSender: return "InvalidSender";
    case MlsErrc::InvalidContent: return "InvalidContent";
    case MlsErrc::EpochNotKept: return "EpochNotKept";
    case MlsErrc::GenerationTooOld: return "GenerationTooOld";
    case MlsErrc::GenerationTooFarAhead: return "GenerationTooFarAhead";
    case MlsErrc::UnknownLeaf: return "UnknownLeaf";
    case MlsErrc::InvalidTree: return "InvalidTree";
    case MlsErrc::InvalidParentHash: return "InvalidParentHash";
    case MlsErrc::InvalidLeafNode: return "InvalidLeafNode";
    case MlsErrc::InvalidProposal: return "InvalidProposal";
    case MlsErrc::WrongState: return "WrongState";
  }
  // Reached only by a value outside the enumerators, such as a cast integer. With no default case,
  // compilers can warn when a new code lacks its name here.
  return "Unknown";
}

std::string_view MlsError::name() const {
  return code == MlsErrc::Decode ? tls::to_string(decode_error) : to_string(code);
}

std::string MlsError::message() const {
  std::string m(name());
  // WrongEpoch with detail "old" gives "WrongEpoch: old"; an empty detail leaves "WrongEpoch" with
  // no trailing colon.
  if (!detail.empty()) {
    m += ": ";
    m += detail;
  }
  return m;
}

}  // namespace murmelo::e2e::mls
