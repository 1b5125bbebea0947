/*
 * Runs either side of a password-authenticated key exchange. spake2_start turns random bytes into
 * a secret scalar and sends its public point, blinded by a multiple of a fixed point that depends
 * on the password. The state it returns goes to spake2_finish, which takes the blind off the
 * peer's point, multiplies by the own scalar and hashes the exchange into a key. The two keys
 * agree only when password, identities and both elements agree; a wrong password normally shows as
 * a different key, not as an error here.
 */
#include "link/spake2.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "crypto/hash.h"
#include "crypto/hkdf.h"

namespace murmelo::e2e::link {
namespace {

constexpr std::size_t kPoint = crypto_core_ed25519_BYTES;
constexpr std::size_t kScalar = crypto_core_ed25519_SCALARBYTES;
constexpr std::string_view kPasswordInfo = "murmelo spake2 password";
constexpr std::string_view kSeedM = "murmelo spake2 blinding point M";
constexpr std::string_view kSeedN = "murmelo spake2 blinding point N";

void ensure_sodium() {
  static std::once_flag once;
  // A failure shows at the first group operation, which then refuses.
  std::call_once(once, [] { [[maybe_unused]] const int ready = sodium_init(); });
}

BytesView text_view(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// A point of unknown discrete logarithm: the hash of a fixed text mapped into the
// prime-order subgroup.
std::array<std::uint8_t, kPoint> blinding_point(std::string_view seed) {
  const Bytes digest = crypto::sha256(text_view(seed));
  std::array<std::uint8_t, kPoint> point{};
  crypto_core_ed25519_from_uniform(point.data(), digest.data());
  return point;
}

// Built on first use, which comes after ensure_sodium in both entry points; the static local makes
// that first use thread-safe.
const std::array<std::uint8_t, kPoint>& point_m() {
  static const auto p = blinding_point(kSeedM);
  return p;
}
const std::array<std::uint8_t, kPoint>& point_n() {
  static const auto p = blinding_point(kSeedN);
  return p;
}

// HKDF-SHA256 output of 48 bytes read as one big-endian number, reduced modulo L.
SecretBytes password_scalar(BytesView password) {
  auto prk = crypto::hkdf_extract(crypto::HashAlg::Sha256, {}, password);
  // Dereferenced below without a check: 48 bytes is far under HKDF-SHA256's limit of 255 * 32 =
  // 8160.
  auto okm = crypto::hkdf_expand(crypto::HashAlg::Sha256, prk.view(), text_view(kPasswordInfo), 48);
  SecretBytes wide(crypto_core_ed25519_NONREDUCEDSCALARBYTES);
  // The reduction reads 64 little-endian bytes, so the order is turned round: okm[47] goes to
  // wide[0], okm[0] to wide[47]. The 16 bytes above must be zero, or the number changes.
  for (std::size_t i = 0; i < 48; ++i) wide[i] = (*okm)[47 - i];
  SecretBytes out(kScalar);
  crypto_core_ed25519_scalar_reduce(out.data(), wide.data());
  return out;
}

// One side's own_blind has to be the other side's peer_blind, or the subtraction in spake2_finish
// leaves a remainder.
const std::array<std::uint8_t, kPoint>& own_blind(Spake2Side side) { return side == Spake2Side::A ? point_m() : point_n(); }
const std::array<std::uint8_t, kPoint>& peer_blind(Spake2Side side) { return side == Spake2Side::A ? point_n() : point_m(); }

}  // namespace

std::optional<Spake2State> spake2_start(Spake2Side side, BytesView password, BytesView id_a, BytesView id_b,
                                        BytesView random64) {
  ensure_sodium();
  if (random64.size() != crypto_core_ed25519_NONREDUCEDSCALARBYTES) return std::nullopt;
  Spake2State state;
  state.side = side;
  state.scalar = SecretBytes(kScalar);
  crypto_core_ed25519_scalar_reduce(state.scalar.data(), random64.data());
  state.password = SecretBytes::copy_of(password);
  state.id_a.assign(id_a.begin(), id_a.end());
  state.id_b.assign(id_b.begin(), id_b.end());

  const SecretBytes pw = password_scalar(password);
  std::array<std::uint8_t, kPoint> xg{};
  std::array<std::uint8_t, kPoint> pwm{};
  std::array<std::uint8_t, kPoint> element{};
  if (crypto_scalarmult_ed25519_base_noclamp(xg.data(), state.scalar.data()) != 0) return std::nullopt;
  if (crypto_scalarmult_ed25519_noclamp(pwm.data(), pw.data(), own_blind(side).data()) != 0) return std::nullopt;
  if (crypto_core_ed25519_add(element.data(), xg.data(), pwm.data()) != 0) return std::nullopt;
  state.message.reserve(kSpake2MessageSize);
  state.message.push_back(static_cast<std::uint8_t>(side));
  state.message.insert(state.message.end(), element.begin(), element.end());
  return state;
}

std::optional<SecretBytes> spake2_finish(Spake2State state, BytesView peer_message) {
  ensure_sodium();
  const auto peer_side = state.side == Spake2Side::A ? Spake2Side::B : Spake2Side::A;
  // The length is checked first, so that the side byte and the 32 bytes after it can be read.
  if (peer_message.size() != kSpake2MessageSize) return std::nullopt;
  // The side byte must be the other role's, so an echo of the own message ends here.
  if (peer_message[0] != static_cast<std::uint8_t>(peer_side)) return std::nullopt;
  const std::uint8_t* peer = peer_message.data() + 1;
  if (crypto_core_ed25519_is_valid_point(peer) != 1) return std::nullopt;

  const SecretBytes pw = password_scalar(state.password.view());
  std::array<std::uint8_t, kPoint> blind{};
  SecretBytes unblinded(kPoint);
  SecretBytes shared(kPoint);
  if (crypto_scalarmult_ed25519_noclamp(blind.data(), pw.data(), peer_blind(state.side).data()) != 0) {
    return std::nullopt;
  }
  // For role A the peer sent y*G + pw*N; taking off pw*N leaves y*G, and the own scalar x makes it
  // x*y*G. Role B reaches the same point from x*G + pw*M.
  if (crypto_core_ed25519_sub(unblinded.data(), peer, blind.data()) != 0) return std::nullopt;
  if (crypto_scalarmult_ed25519_noclamp(shared.data(), state.scalar.data(), unblinded.data()) != 0) {
    return std::nullopt;
  }

  const BytesView own_element(state.message.data() + 1, kPoint);
  const BytesView peer_element(peer, kPoint);
  // Ordered by role, not by own and peer, so that both sides hash the same bytes.
  const BytesView element_a = state.side == Spake2Side::A ? own_element : peer_element;
  const BytesView element_b = state.side == Spake2Side::A ? peer_element : own_element;
  SecretBytes pw_hash(32);
  crypto::hash_into(crypto::HashAlg::Sha256, std::array{state.password.view()}, pw_hash.span());
  const Bytes id_a_hash = crypto::sha256(state.id_a);
  const Bytes id_b_hash = crypto::sha256(state.id_b);
  SecretBytes key(32);
  // Six parts of 32 bytes each: the fixed sizes make the joined input unambiguous without length
  // fields, which is why password and identities are hashed first.
  const std::array parts{pw_hash.view(), BytesView(id_a_hash), BytesView(id_b_hash), element_a, element_b,
                         shared.view()};
  crypto::hash_into(crypto::HashAlg::Sha256, parts, key.span());
  return key;
}

}  // namespace murmelo::e2e::link
