/*
 * Turns a short link code typed on two devices into a pair of LinkChannels through a SPAKE2
 * exchange. The new device calls start_link, the old one answer_link, then the new one finish_link
 * and the old one confirm_link, each taking the message the step before produced. Both hash the
 * same ids into a context that enters the exchange, the key schedule and the channel. Each side
 * proves that it reached the same keys before the other gets a channel.
 */
#include "link/handshake.h"

#include <string>

#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "crypto/random.h"
#include "result/try.h"

namespace murmelo::e2e::link {
namespace {

// Widths are fixed: 14 bytes and a zero, two 4-byte prefixes, 11/11/10/10-byte labels.
constexpr std::string_view kContextLabel{"murmelo-link/1\0", 15};
// Both identities carry the same context hash; the prefix is what makes them differ.
constexpr std::string_view kPrefixNew = "new:";
constexpr std::string_view kPrefixOld = "old:";
// Each text draws a separate key from the same secret. Both devices must use the same bytes, or
// the proofs will not match.
constexpr std::string_view kInfoProofNew = "proof n2o 1";
constexpr std::string_view kInfoProofOld = "proof o2n 1";
constexpr std::string_view kInfoKeyNew = "key n2o v1";
constexpr std::string_view kInfoKeyOld = "key o2n v1";

BytesView text_view(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// The characters with Unicode's White_Space property, so a code pasted with a no-break space
// (0xA0) is still read.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence at i and its code point; a broken sequence is one
// byte that stays as it is.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& out) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length; 0 marks a byte that cannot start a sequence. For E2 80 89 n is
  // 3 and the bits join to 0x2009, a space that normalize_link_code drops.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    // 0xFFFD is neither white space nor a hyphen, so a broken byte is kept and the code is refused
    // later.
    out = 0xFFFD;
    return 1;
  }
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      out = 0xFFFD;
      return 1;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  out = c;
  return n;
}

E2eError code_format_error() {
  return E2eError::LinkFailed{"a link code is " + std::to_string(kLinkCodeDigits) + " digits"};
}

SecretBytes expand(BytesView prk, std::string_view info) {
  auto out = crypto::hkdf_expand(crypto::HashAlg::Sha256, prk, text_view(info), 32);
  return out ? std::move(*out) : SecretBytes(32);
}

LinkKeys key_schedule(const LinkContext& context, SecretBytes spake_key) {
  // The context is mixed in with the SPAKE2 key, so another link id, user or device gives other
  // keys.
  auto prk = crypto::hkdf_extract(crypto::HashAlg::Sha256, BytesView(context), spake_key.view());
  spake_key.clear();
  // The braces fill LinkKeys by position, so this order has to follow its fields.
  return LinkKeys{expand(prk.view(), kInfoProofNew), expand(prk.view(), kInfoProofOld),
                  expand(prk.view(), kInfoKeyNew), expand(prk.view(), kInfoKeyOld)};
}

E2eResult<SecretBytes> random_scalar_bytes() {
  auto r = crypto::random_secret(64);
  if (!r) return std::unexpected(E2eError::storage("random: the system's random source failed"));
  return std::move(*r);
}

E2eResult<Spake2State> begin_spake(Spake2Side side, std::string_view code, const LinkIdentities& ids,
                                   BytesView random64) {
  // The code is normalized here for both sides, so different spacing still gives the same
  // password. The ids go in as id_a, id_b on both sides, whichever side is running.
  VY_TRY(auto password, normalize_link_code(code));
  auto state = spake2_start(side, password.view(), ids.id_a, ids.id_b, random64);
  if (!state) return std::unexpected(E2eError::LinkFailed{"the key exchange could not start"});
  return std::move(*state);
}

std::string length_text(BytesView v) { return std::to_string(v.size()); }

}  // namespace

void clear_link_keys(LinkKeys& keys) {
  keys.proof_of_new.clear();
  keys.proof_of_old.clear();
  keys.key_from_new.clear();
  keys.key_from_old.clear();
}

// Drops white space and hyphens, then insists on exactly kLinkCodeDigits ASCII digits: "12 34-5"
// is reduced to 12345 before the count. A full-width digit is kept as its three UTF-8 bytes and
// fails.
E2eResult<SecretBytes> normalize_link_code(std::string_view code) {
  SecretBytes kept;
  for (std::size_t i = 0; i < code.size();) {
    char32_t c = 0;
    const std::size_t n = decode_utf8(code, i, c);
    if (!is_white_space(c) && c != U'-') kept.append(text_view(code.substr(i, n)));
    i += n;
  }
  if (kept.size() != kLinkCodeDigits) return std::unexpected(code_format_error());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] < '0' || kept[i] > '9') return std::unexpected(code_format_error());
  }
  return kept;
}

LinkIdentities link_context(std::string_view link_id, std::string_view user_id, std::string_view new_device_id) {
  crypto::Hasher hasher(crypto::HashAlg::Sha256);
  hasher.update(text_view(kContextLabel));
  for (std::string_view text : {link_id, user_id, new_device_id}) {
    // The length before each text keeps the borders apart: "ab" with "c" and "a" with "bc" would
    // otherwise hash the same. A text of 3 bytes is preceded by 00 00 00 03.
    const auto n = static_cast<std::uint32_t>(text.size());
    const std::array<std::uint8_t, 4> len{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                          static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    hasher.update(len);
    hasher.update(text_view(text));
  }
  const Bytes digest = hasher.finish();
  LinkIdentities ids;
  std::copy(digest.begin(), digest.end(), ids.context.begin());
  for (auto [prefix, out] : {std::pair{kPrefixNew, &ids.id_a}, std::pair{kPrefixOld, &ids.id_b}}) {
    out->assign(prefix.begin(), prefix.end());
    out->insert(out->end(), ids.context.begin(), ids.context.end());
  }
  return ids;
}

// The result depends on the arguments alone. random64 must be fresh for each exchange, which
// start_link sees to.
E2eResult<std::pair<LinkStart, Bytes>> start_link_with(std::string_view code, std::string_view link_id,
                                                       std::string_view user_id, std::string_view new_device_id,
                                                       BytesView random64) {
  auto ids = link_context(link_id, user_id, new_device_id);
  VY_TRY(auto spake, begin_spake(Spake2Side::A, code, ids, random64));
  Bytes message{kStartByte};
  message.insert(message.end(), spake.message.begin(), spake.message.end());
  return std::pair{LinkStart{std::move(spake), ids.context}, std::move(message)};
}

E2eResult<std::pair<LinkStart, Bytes>> start_link(std::string_view code, std::string_view link_id,
                                                  std::string_view user_id, std::string_view new_device_id) {
  // The code's format is checked before anything random is drawn.
  VY_TRY_VOID(normalize_link_code(code));
  VY_TRY(auto random, random_scalar_bytes());
  return start_link_with(code, link_id, user_id, new_device_id, random.view());
}

E2eResult<std::pair<LinkAnswer, Bytes>> answer_link_with(std::string_view code, std::string_view link_id,
                                                         std::string_view user_id, std::string_view new_device_id,
                                                         BytesView start_message, BytesView random64) {
  if (start_message.size() < 2 || start_message[0] != kStartByte) {
    return std::unexpected(E2eError::malformed("link start", length_text(start_message)));
  }
  auto ids = link_context(link_id, user_id, new_device_id);
  VY_TRY(auto spake, begin_spake(Spake2Side::B, code, ids, random64));
  Bytes message{kAnswerByte};
  // Copied before spake2_finish takes the state below.
  message.insert(message.end(), spake.message.begin(), spake.message.end());
  auto key = spake2_finish(std::move(spake), start_message.subspan(1));
  if (!key) return std::unexpected(E2eError::LinkCodeMismatch{});
  LinkAnswer answer{ids.context, key_schedule(ids.context, std::move(*key))};
  // The old device proves itself first, so the new one can detect a wrong code from this message.
  // It gets a LinkAnswer and no channel, because it cannot yet know whether the codes agree.
  message.insert(message.end(), answer.keys.proof_of_old.view().begin(), answer.keys.proof_of_old.view().end());
  return std::pair{std::move(answer), std::move(message)};
}

E2eResult<std::pair<LinkAnswer, Bytes>> answer_link(std::string_view code, std::string_view link_id,
                                                    std::string_view user_id, std::string_view new_device_id,
                                                    BytesView start_message) {
  // Checked here as well as in answer_link_with, so that a malformed start is refused before
  // anything random is drawn.
  if (start_message.size() < 2 || start_message[0] != kStartByte) {
    return std::unexpected(E2eError::malformed("link start", length_text(start_message)));
  }
  VY_TRY_VOID(normalize_link_code(code));
  VY_TRY(auto random, random_scalar_bytes());
  return answer_link_with(code, link_id, user_id, new_device_id, start_message, random.view());
}

E2eResult<std::pair<LinkChannel, Bytes>> finish_link(LinkStart start, BytesView answer_message) {
  // One tag byte, at least one SPAKE2 byte and the 32-byte proof make 34; a shorter message would
  // underflow the sizes below. In an answer of 65 bytes spake_part is bytes 1 to 32 and proof is
  // bytes 33 to 64.
  if (answer_message.size() < 34 || answer_message[0] != kAnswerByte) {
    return std::unexpected(E2eError::malformed("link answer", length_text(answer_message)));
  }
  const BytesView spake_part = answer_message.subspan(1, answer_message.size() - 33);
  const BytesView proof = answer_message.subspan(answer_message.size() - 32);
  auto key = spake2_finish(std::move(start.spake), spake_part);
  if (!key) return std::unexpected(E2eError::LinkCodeMismatch{});
  LinkKeys keys = key_schedule(start.context, std::move(*key));
  // Differing codes do not make SPAKE2 itself fail; they give the two sides different keys, and
  // this comparison shows it. Constant time keeps the number of matching bytes from leaking.
  if (!crypto::constant_time_equal(proof, keys.proof_of_old.view())) {
    clear_link_keys(keys);
    return std::unexpected(E2eError::LinkCodeMismatch{});
  }
  Bytes confirmation{kConfirmByte};
  confirmation.insert(confirmation.end(), keys.proof_of_new.view().begin(), keys.proof_of_new.view().end());
  // Sends with key_from_new and receives with key_from_old; confirm_link swaps the two. The keys
  // are moved out before clear_link_keys runs, which then drops the proofs.
  LinkChannel channel{std::move(keys.key_from_new), std::move(keys.key_from_old), 0, 0, start.context, false};
  clear_link_keys(keys);
  return std::pair{std::move(channel), std::move(confirmation)};
}

E2eResult<LinkChannel> confirm_link(LinkAnswer answer, BytesView confirmation_message) {
  LinkKeys keys = std::move(answer.keys);
  // The empty check has to come first, since the next test reads byte 0.
  if (confirmation_message.empty() || confirmation_message[0] != kConfirmByte) {
    clear_link_keys(keys);
    return std::unexpected(E2eError::malformed("link confirmation", length_text(confirmation_message)));
  }
  // With the right tag byte, a wrong length counts as a code mismatch and not as malformed. 33 is
  // the tag byte and the 32-byte proof.
  if (confirmation_message.size() != 33 ||
      !crypto::constant_time_equal(confirmation_message.subspan(1), keys.proof_of_new.view())) {
    clear_link_keys(keys);
    return std::unexpected(E2eError::LinkCodeMismatch{});
  }
  LinkChannel channel{std::move(keys.key_from_old), std::move(keys.key_from_new), 0, 0, answer.context, false};
  clear_link_keys(keys);
  return channel;
}

}  // namespace murmelo::e2e::link
