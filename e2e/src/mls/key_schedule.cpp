/*
 * Derives an epoch's secrets by alternating extract and expand steps. derive() mixes the init and
 * commit secrets into a joiner secret, from_joiner() starts from a joiner secret already held, and
 * both finish in from_member(), so equal inputs give equal secrets on either route. The
 * init_secret of one result feeds derive() for the next epoch.
 */
#include "mls/key_schedule.h"

namespace murmelo::e2e::mls::key_schedule {

namespace {

// An empty input stands for Nh zero bytes.
Bytes or_zero(const CipherSuite& cs, BytesView v) {
  return v.empty() ? Bytes(cs.hash_size(), 0) : Bytes(v.begin(), v.end());
}

EpochSecrets from_member(const CipherSuite& cs, SecretBytes joiner, BytesView psk_secret,
                         const Bytes& context) {
  EpochSecrets s;
  const auto psk = or_zero(cs, psk_secret);
  auto member = cs.extract(joiner.view(), psk);
  // Moved only now because the extract above reads the joiner through a view.
  s.joiner_secret = std::move(joiner);
  s.welcome_secret = derive_secret(cs, member.view(), "welcome");
  // The group context enters here and not in the welcome secret, which a joiner can therefore
  // compute before knowing the context.
  s.epoch_secret = expand_with_label(cs, member.view(), "epoch", context, cs.hash_size());
  // A view into s.epoch_secret, so that field must not be reassigned or moved while the secrets
  // below are derived.
  const auto e = s.epoch_secret.view();
  s.sender_data_secret = derive_secret(cs, e, "sender data");
  s.encryption_secret = derive_secret(cs, e, "encryption");
  s.exporter_secret = derive_secret(cs, e, "exporter");
  s.epoch_authenticator = derive_secret(cs, e, "authentication");
  s.external_secret = derive_secret(cs, e, "external");
  s.confirmation_key = derive_secret(cs, e, "confirm");
  s.membership_key = derive_secret(cs, e, "membership");
  s.resumption_psk = derive_secret(cs, e, "resumption");
  s.init_secret = derive_secret(cs, e, "init");
  return s;
}

}  // namespace

EpochSecrets derive(const CipherSuite& cs, BytesView init_secret, BytesView commit_secret, BytesView psk_secret,
                    const GroupContext& context) {
  const auto ctx = tls::encode(context);
  auto prk = cs.extract(init_secret, or_zero(cs, commit_secret));
  auto joiner = expand_with_label(cs, prk.view(), "joiner", ctx, cs.hash_size());
  return from_member(cs, std::move(joiner), psk_secret, ctx);
}

EpochSecrets from_joiner(const CipherSuite& cs, BytesView joiner_secret, BytesView psk_secret,
                         const GroupContext& context) {
  return from_member(cs, SecretBytes::copy_of(joiner_secret), psk_secret, tls::encode(context));
}

SecretBytes welcome_secret(const CipherSuite& cs, BytesView joiner_secret, BytesView psk_secret) {
  auto member = cs.extract(joiner_secret, or_zero(cs, psk_secret));
  return derive_secret(cs, member.view(), "welcome");
}

SecretBytes exporter(const CipherSuite& cs, BytesView exporter_secret, std::string_view label, BytesView context,
                     std::size_t length) {
  auto derived = derive_secret(cs, exporter_secret, label);
  // The context is hashed first, so the expand step takes a fixed-size input however long the
  // context is.
  return expand_with_label(cs, derived.view(), "exported", cs.hash(context), length);
}

SecretBytes welcome_key(const CipherSuite& cs, BytesView welcome_secret) {
  return expand_with_label(cs, welcome_secret, "key", {}, cs.key_size());
}

SecretBytes welcome_nonce(const CipherSuite& cs, BytesView welcome_secret) {
  return expand_with_label(cs, welcome_secret, "nonce", {}, cs.nonce_size());
}

SecretBytes psk_secret(const CipherSuite& cs, const std::vector<PskInput>& psks) {
  const Bytes zero(cs.hash_size(), 0);
  auto secret = SecretBytes::copy_of(zero);
  const auto count = static_cast<std::uint16_t>(psks.size());
  for (std::size_t i = 0; i < psks.size(); ++i) {
    // struct {
    //     PreSharedKeyID id;
    //     uint16 index;
    //     uint16 count;
    // } PSKLabel;
    tls::Writer label;
    tls::write(label, psks[i].id);
    // Position and total are bound into each label, so the same PSKs in another order, or a
    // shorter list, give another result.
    label.u16(static_cast<std::uint16_t>(i));
    label.u16(count);
    auto extracted = cs.extract(zero, psks[i].psk.view());
    auto input = expand_with_label(cs, extracted.view(), "derived psk", label.bytes(), cs.hash_size());
    // Chains the PSKs: for two of them, the first result is extract(input0, zero) and the second
    // is extract(input1, first result). With an empty list the loop is skipped and the zero vector
    // is returned.
    secret = cs.extract(input.view(), secret.view());
  }
  return secret;
}

}  // namespace murmelo::e2e::mls::key_schedule
