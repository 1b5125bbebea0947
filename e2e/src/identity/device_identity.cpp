/*
 * Creates and reads the single device identity: one row with id 1 in e2e_identity, plus the
 * private key that MLS storage keeps under the public key. create_identity writes both in one
 * transaction, and load_identity_signer needs both, finding the key by the row's signature_pub.
 * The loaders report a missing row as NoIdentity, which own_account_public_key treats as a normal
 * answer and not as a failure.
 */
#include "identity/device_identity.h"

#include "mls_storage/storage.h"
#include "result/try.h"

namespace murmelo::e2e::identity {
namespace {

// Accepts one spelling per id: uppercase digits, braces or misplaced hyphens fail. Identities are
// matched as text in e2e_trusted, so a second spelling would count as another device. The version
// and variant digits are not examined.
bool canonical_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::span<const std::byte> as_blob(mls::BytesView v) { return std::as_bytes(v); }

mls::Bytes blob_of(std::span<const std::byte> b) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
  return mls::Bytes(p, p + b.size());
}

}  // namespace

std::string identity_string(std::string_view user_id, std::string_view device_id) {
  std::string out = "chat:";
  out += user_id;
  out += ':';
  out += device_id;
  return out;
}

E2eResult<DeviceIds> parse_device_ids(std::string_view user_id, std::string_view device_id) {
  if (!canonical_uuid(user_id)) return std::unexpected(E2eError::bad_credential("user id is not a UUID"));
  if (!canonical_uuid(device_id)) return std::unexpected(E2eError::bad_credential("device id is not a UUID"));
  return DeviceIds{std::string(user_id), std::string(device_id)};
}

E2eResult<DeviceIds> load_own_identity(E2eStore& store) {
  auto st = store.conn.prepare("SELECT identity FROM e2e_identity WHERE id = 1");
  if (!st) return std::unexpected(sqlite_error(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(sqlite_error(row.error()));
  if (!*row) return std::unexpected(E2eError::NoIdentity{});
  return trust::parse_identity(std::string_view(st->column_text(0)));
}

// Reads the public half from the row alone, without loading the private key from MLS storage.
E2eResult<mls::Bytes> load_signature_public_key(E2eStore& store) {
  auto st = store.conn.prepare("SELECT signature_pub FROM e2e_identity WHERE id = 1");
  if (!st) return std::unexpected(sqlite_error(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(sqlite_error(row.error()));
  if (!*row) return std::unexpected(E2eError::NoIdentity{});
  return blob_of(st->column_blob(0));
}

E2eResult<mls::Bytes> create_identity(E2eStore& store, std::string_view user_id, std::string_view device_id) {
  VY_TRY(auto tx, begin_write(store));
  {
    // Counted inside the transaction that also inserts, so that the check and the insert form one
    // step.
    auto count = store.conn.prepare("SELECT count(*) FROM e2e_identity");
    if (!count) return std::unexpected(sqlite_error(count.error()));
    auto row = count->step();
    if (!row) return std::unexpected(sqlite_error(row.error()));
    if (*row && count->column_int64(0) >= 1) return std::unexpected(E2eError::IdentityExists{});
  }
  auto pair = store.crypto.generate_signature_key_pair();
  if (!pair) return std::unexpected(E2eError::Mls{pair.error().message()});
  // This goes through the same connection, so the key pair and the identity row become permanent
  // with the same commit.
  if (auto s = mls_storage::store_signature_key(store.conn, *pair, kEd25519Scheme); !s)
    return std::unexpected(E2eError::storage(s.error().text()));
  mls::Bytes public_key = pair->public_key;
  auto ins = store.conn.prepare(
      "INSERT INTO e2e_identity(id, identity, signature_pub, suite, created_at) VALUES (1, ?1, ?2, ?3, ?4)");
  if (!ins) return std::unexpected(sqlite_error(ins.error()));
  const std::string identity = identity_string(user_id, device_id);
  if (auto b = ins->bind_all(std::string_view(identity), as_blob(public_key), std::int64_t{store.suite()},
                             unix_now_ms());
      !b)
    return std::unexpected(sqlite_error(b.error()));
  if (auto r = ins->run(); !r) return std::unexpected(sqlite_error(r.error()));
  if (auto c = tx.commit(); !c) return std::unexpected(sqlite_error(c.error()));
  return public_key;
}

E2eResult<DeviceSigner> load_identity_signer(E2eStore& store) {
  auto st = store.conn.prepare("SELECT identity, signature_pub, suite FROM e2e_identity WHERE id = 1");
  if (!st) return std::unexpected(sqlite_error(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(sqlite_error(row.error()));
  if (!*row) return std::unexpected(E2eError::NoIdentity{});
  const std::string identity = st->column_text(0);
  const mls::Bytes public_key = blob_of(st->column_blob(1));
  const std::int64_t suite = st->column_int64(2);
  // Checked as a 64-bit number before narrowing: 65537 cast to 16 bits first would become 1 and
  // pass for a different suite.
  if (suite < 0 || suite > 0xffff) return std::unexpected(E2eError::Sqlite{0, "suite out of range"});
  if (suite != kClassicSuite && suite != kHybridSuite)
    return std::unexpected(E2eError::UnsupportedSuite{static_cast<std::uint16_t>(suite)});
  // The outer result carries a storage error and the inner optional a key that is not there; both
  // end as the same error here.
  auto pair = mls_storage::load_signature_key(store.conn, public_key);
  if (!pair || !*pair) return std::unexpected(E2eError::storage("signature key missing"));
  auto ids = trust::parse_identity(std::string_view(identity));
  if (!ids) return std::unexpected(ids.error());  // the loaded key goes with `pair`, wiped
  // The private key is moved out of the pair, so the DeviceSigner becomes its owner. The ids come
  // from parsing the stored identity text.
  return DeviceSigner{std::move(ids->user_id), std::move(ids->device_id), std::move((*pair)->private_key),
                      public_key, kEd25519Scheme};
}

}  // namespace murmelo::e2e::identity
