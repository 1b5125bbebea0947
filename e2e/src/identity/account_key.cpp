/*
 * Keeps the account key, the per-user pins and the trusted device keys in e2e.db, using short SQL
 * statements on the caller's store. e2e_meta holds the seed, and the public key is derived again
 * on each load through signing_key_from_seed. e2e_pins holds one account key per user, and
 * e2e_trusted the device keys accepted under it. A replaced pin therefore has to take that user's
 * trusted rows with it, which pin_account_key and repin_account_key do in one transaction.
 */
#include "identity/account_key.h"

#include <algorithm>
#include <cctype>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "identity/device_identity.h"
#include "result/try.h"
#include "text/ascii.h"

namespace murmelo::e2e::identity {
namespace {

constexpr std::string_view kFingerprintLabel = "vy account key fingerprint v1";

std::span<const std::byte> as_blob(BytesView v) { return std::as_bytes(v); }

// Copies the bytes out, because SQLite owns a column's memory and releases it when the statement
// moves on or is finalized. An empty blob gives empty Bytes.
Bytes blob_of(std::span<const std::byte> b) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
  return Bytes(p, p + b.size());
}

std::unexpected<E2eError> fail(const sqlite::Error& e) { return std::unexpected(sqlite_error(e)); }

// The pin upsert shared by both pin operations: a replaced key starts unlearned.
E2eResult<void> upsert_pin(E2eStore& store, std::string_view user_id, BytesView key) {
  // The conflict branch must reset learned_seq, since the old number was stamped for the previous
  // key; trust_directory stamps a new one.
  auto st = store.conn.prepare(
      "INSERT INTO e2e_pins(user_id, account_key, pinned_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(user_id) DO UPDATE SET account_key = excluded.account_key, pinned_at = excluded.pinned_at, "
      "learned_seq = 0");
  if (!st) return fail(st.error());
  if (auto b = st->bind_all(user_id, as_blob(key), unix_now_ms()); !b) return fail(b.error());
  if (auto r = st->run(); !r) return fail(r.error());
  return {};
}

E2eResult<void> delete_trusted(E2eStore& store, std::string_view user_id) {
  auto st = store.conn.prepare("DELETE FROM e2e_trusted WHERE user_id = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, user_id); !b) return fail(b.error());
  if (auto r = st->run(); !r) return fail(r.error());
  return {};
}

}  // namespace

// A failed signature comes back as empty Bytes and not as an error, so callers have to check the
// length, as sign_device_certificate does.
Bytes AccountKey::sign(BytesView message) const {
  auto sig = crypto::ed25519_sign(seed.view(), message);
  return sig ? std::move(*sig) : Bytes{};
}

// A failed derivation is not reported: the public key is left empty while the seed is still
// copied. This is why open_recovery_blob checks for 32 bytes before it compares.
AccountKey signing_key_from_seed(BytesView seed) {
  auto pub = crypto::ed25519_public_key(seed);
  return AccountKey{pub ? std::move(*pub) : Bytes{}, SecretBytes::copy_of(seed)};
}

E2eResult<AccountKey> generate_account_key() {
  auto seed = crypto::random_secret(32);
  if (!seed) return std::unexpected(E2eError::storage("no randomness: " + seed.error().message()));
  return signing_key_from_seed(seed->view());
}

// No row means no account key yet and gives an empty optional. A stored value of any length but 32
// is an error, so a damaged seed is not taken for a missing one.
E2eResult<std::optional<AccountKey>> load_account_key(E2eStore& store) {
  auto st = store.conn.prepare("SELECT value FROM e2e_meta WHERE key = 'account_seed'");
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<AccountKey>{};
  const auto blob = st->column_blob(0);
  SecretBytes value = SecretBytes::copy_of(
      BytesView(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
  if (value.size() != 32) return std::unexpected(E2eError::malformed("account key", std::to_string(value.size())));
  return std::optional<AccountKey>(signing_key_from_seed(value.view()));
}

// Packs both secrets into one 48-byte value, the seed in bytes 0 to 31 and the entropy in 32 to
// 47, so that a single row write replaces them together. load_pending_setup cuts at the same
// offsets. The length check also keeps the two copies inside the buffer.
E2eResult<void> keep_pending_setup(E2eStore& store, const AccountKey& key, BytesView recovery_entropy) {
  if (key.seed.size() != 32 || recovery_entropy.size() != 16)
    return std::unexpected(E2eError::malformed("pending set-up", "wrong length"));
  SecretBytes value(48);
  std::copy(key.seed.view().begin(), key.seed.view().end(), value.data());
  std::copy(recovery_entropy.begin(), recovery_entropy.end(), value.data() + 32);
  auto st = store.conn.prepare("INSERT OR REPLACE INTO e2e_meta(key, value) VALUES ('pending_setup', ?1)");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, as_blob(value.view())); !b) return fail(b.error());
  if (auto r = st->run(); !r) return fail(r.error());
  return {};
}

E2eResult<std::optional<KeptSetup>> load_pending_setup(E2eStore& store) {
  auto st = store.conn.prepare("SELECT value FROM e2e_meta WHERE key = 'pending_setup'");
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<KeptSetup>{};
  const auto blob = st->column_blob(0);
  SecretBytes value = SecretBytes::copy_of(BytesView(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
  if (value.size() != 48) return std::unexpected(E2eError::malformed("pending set-up", std::to_string(value.size())));
  KeptSetup out{signing_key_from_seed(value.view().subspan(0, 32)), SecretBytes::copy_of(value.view().subspan(32, 16))};
  return std::optional<KeptSetup>(std::move(out));
}

E2eResult<void> forget_pending_setup(E2eStore& store) {
  auto st = store.conn.prepare("DELETE FROM e2e_meta WHERE key = 'pending_setup'");
  if (!st) return fail(st.error());
  if (auto r = st->run(); !r) return fail(r.error());
  return {};
}

// Storing a different seed also reaches e2e_pins: pin_account_key finds the old pin, drops the own
// account's trusted devices and pins the new key.
E2eResult<void> store_account_seed(E2eStore& store, const AccountKey& key) {
  auto st = store.conn.prepare("INSERT OR REPLACE INTO e2e_meta(key, value) VALUES ('account_seed', ?1)");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, as_blob(key.seed.view())); !b) return fail(b.error());
  if (auto r = st->run(); !r) return fail(r.error());
  if (!load_own_identity(store)) return {};
  return pin_account_key(store, key.public_key);
}

// A value means both that user_id is this device's own account and that its seed is held here.
// Having no identity, asking about another user and holding no seed all give an empty optional,
// while database errors and a malformed seed are passed on.
E2eResult<std::optional<Bytes>> own_account_public_key(E2eStore& store, std::string_view user_id) {
  auto own = load_own_identity(store);
  if (!own) {
    if (own.error().is<E2eError::NoIdentity>()) return std::optional<Bytes>{};
    return std::unexpected(own.error());
  }
  if (own->user_id != user_id) return std::optional<Bytes>{};
  VY_TRY(auto key, load_account_key(store));
  if (!key) return std::optional<Bytes>{};
  return std::optional<Bytes>(key->public_key);
}

// Leaves an equal pin untouched, so its pinned_at and learned_seq survive repeated calls, such as
// those from trust_directory. A different pin is replaced after the devices certified under the
// old key are dropped. Without an identity there is no user id to pin under, and the error goes
// back to the caller.
E2eResult<void> pin_account_key(E2eStore& store, BytesView public_key) {
  VY_TRY(auto own, load_own_identity(store));
  VY_TRY(auto tx, begin_write(store));
  auto st = store.conn.prepare("SELECT account_key FROM e2e_pins WHERE user_id = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, std::string_view(own.user_id)); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (*row) {
    const Bytes pinned = blob_of(st->column_blob(0));
    if (pinned.size() == public_key.size() && std::equal(pinned.begin(), pinned.end(), public_key.begin())) {
      st = {};
      if (auto c = tx.commit(); !c) return fail(c.error());
      return {};
    }
    if (auto d = delete_trusted(store, own.user_id); !d) return d;
  }
  st = {};
  if (auto u = upsert_pin(store, own.user_id, public_key); !u) return u;
  if (auto c = tx.commit(); !c) return fail(c.error());
  return {};
}

// Replaces the pin without comparing it first. Even when public_key equals the current pin, the
// trusted devices go and learned_seq returns to 0, so the user's directory has to be folded in
// again.
E2eResult<void> repin_account_key(E2eStore& store, std::string_view user_id, BytesView public_key) {
  if (public_key.size() != 32) return std::unexpected(E2eError::bad_credential("an account key is 32 bytes"));
  VY_TRY(auto own, own_account_public_key(store, user_id));
  if (own) return std::unexpected(E2eError::OwnAccountKeyMismatch{});
  VY_TRY(auto tx, begin_write(store));
  if (auto d = delete_trusted(store, user_id); !d) return d;
  if (auto u = upsert_pin(store, user_id, public_key); !u) return u;
  if (auto c = tx.commit(); !c) return fail(c.error());
  return {};
}

// Reads the last number and stores the next in separate statements, so a caller that needs them as
// one step wraps the call in a write transaction, as trust_directory does. A missing row, or a
// value that is not an 8-byte blob, starts the count at 1.
E2eResult<std::uint64_t> next_trust_seq(E2eStore& store) {
  std::uint64_t next = 1;
  {
    auto st = store.conn.prepare("SELECT value FROM e2e_meta WHERE key = 'trust_seq'");
    if (!st) return fail(st.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    if (*row && st->column_type(0) == sqlite::ColumnType::blob) {
      const auto v = st->column_blob(0);
      if (v.size() == 8) {
        std::uint64_t n = 0;
        // The bytes are big-endian: a stored value ending in 01 2C reads as 300, so 301 is
        // returned and written back ending in 01 2D.
        for (auto b : v) n = (n << 8) | static_cast<std::uint8_t>(b);
        next = n + 1;
      }
    }
  }
  std::array<std::uint8_t, 8> bytes{};
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(next >> (56 - 8 * i));
  auto st = store.conn.prepare("INSERT OR REPLACE INTO e2e_meta(key, value) VALUES ('trust_seq', ?1)");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, as_blob(bytes)); !b) return fail(b.error());
  if (auto r = st->run(); !r) return fail(r.error());
  return next;
}

E2eResult<void> forget_account_seed(E2eStore& store, BytesView public_key) {
  VY_TRY(auto held, load_account_key(store));
  VY_TRY(auto tx, begin_write(store));
  if (held && held->public_key == Bytes(public_key.begin(), public_key.end())) {
    if (auto r = store.conn.exec("DELETE FROM e2e_meta WHERE key = 'account_seed'"); !r) return fail(r.error());
  }
  if (auto own = load_own_identity(store)) {
    auto st = store.conn.prepare("DELETE FROM e2e_pins WHERE user_id = ?1 AND account_key = ?2");
    if (!st) return fail(st.error());
    if (auto b = st->bind_all(std::string_view(own->user_id), as_blob(public_key)); !b) return fail(b.error());
    if (auto r = st->run(); !r) return fail(r.error());
  }
  if (auto c = tx.commit(); !c) return fail(c.error());
  return {};
}

// Looks at signature_key alone and not at revoked, so a revoked device still returns its key.
// trust_device needs that to find the existing row instead of inserting a second one.
E2eResult<std::optional<Bytes>> trusted_signature_key(E2eStore& store, std::string_view identity) {
  auto st = store.conn.prepare("SELECT signature_key FROM e2e_trusted WHERE identity = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, identity); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<Bytes>{};
  return std::optional<Bytes>(blob_of(st->column_blob(0)));
}

std::string account_key_fingerprint(BytesView public_key) {
  Bytes input(kFingerprintLabel.begin(), kFingerprintLabel.end());
  input.push_back(0);
  input.insert(input.end(), public_key.begin(), public_key.end());
  const Bytes digest = crypto::sha256(input);
  const std::string digits = murmelo::text::hex_encode_upper(std::span(digest).first(16));
  std::string out;
  for (std::size_t i = 0; i < digits.size(); i += 4) {
    if (i > 0) out += ' ';
    out.append(digits, i, 4);
  }
  return out;
}

// Both sides lose their spaces and the typed text is uppercased, so "ab12 cd34" and "AB12CD34"
// compare alike. Other separators such as hyphens are kept and make the match fail, as does a
// partial code.
bool fingerprint_matches(BytesView public_key, std::string_view typed) {
  std::string want;
  for (char c : account_key_fingerprint(public_key))
    if (c != ' ') want += c;
  std::string got;
  for (char c : typed) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    got += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return got == want;
}

}  // namespace murmelo::e2e::identity
