/*
 * Builds, signs and checks the statement that a device's signature key belongs to an account.
 * Signer and verifier both get their bytes from device_certificate_message, so a change to its
 * label, field order or encoding invalidates the certificates already signed.
 */
#include "identity/certificate.h"

#include "result/try.h"
#include "trust/identity.h"

namespace murmelo::e2e::identity {
namespace {
constexpr std::string_view kCertificateLabel = "vy device certificate v1";
}  // namespace

E2eResult<Bytes> device_certificate_message(std::string_view user_id, std::string_view device_id,
                                            std::uint16_t suite, BytesView signature_key) {
  VY_TRY(auto user, trust::uuid_text_to_bytes(user_id));
  VY_TRY(auto device, trust::uuid_text_to_bytes(device_id));
  Bytes out(kCertificateLabel.begin(), kCertificateLabel.end());
  out.push_back(0);
  out.insert(out.end(), user.begin(), user.end());
  out.insert(out.end(), device.begin(), device.end());
  // High byte first: suite 0x0102 is written as 01 02.
  out.push_back(static_cast<std::uint8_t>(suite >> 8));
  out.push_back(static_cast<std::uint8_t>(suite));
  out.insert(out.end(), signature_key.begin(), signature_key.end());
  return out;
}

E2eResult<Bytes> sign_device_certificate(const AccountKey& key, std::string_view user_id,
                                         std::string_view device_id, std::uint16_t suite, BytesView signature_key) {
  VY_TRY(auto message, device_certificate_message(user_id, device_id, suite, signature_key));
  Bytes sig = key.sign(message);
  // AccountKey::sign reports failure as empty Bytes; the length check turns that into an error.
  if (sig.size() != crypto::kEd25519SignatureSize) return std::unexpected(E2eError::Mls{"could not sign"});
  return sig;
}

bool verify_device_certificate(BytesView account_key, std::string_view user_id, std::string_view device_id,
                               std::uint16_t suite, BytesView signature_key, BytesView certificate) {
  // Lengths are checked before the key and certificate reach the Ed25519 calls. Further down, an
  // id that does not convert to bytes also gives false and not an error.
  if (account_key.size() != crypto::kEd25519PublicKeySize || certificate.size() != crypto::kEd25519SignatureSize)
    return false;
  if (!crypto::ed25519_point_is_acceptable(account_key)) return false;
  auto message = device_certificate_message(user_id, device_id, suite, signature_key);
  if (!message) return false;
  // ed25519_verify is the strict form: canonical S, R and A not of small order.
  return crypto::ed25519_verify(account_key, *message, certificate);
}

}  // namespace murmelo::e2e::identity
