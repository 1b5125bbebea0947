/*
 * Checks one user's directory against the pinned account key and records the outcome.
 * trust_directory first settles the pin, then stamps it with a new trust number, passes each
 * listed device to trust_device and finally revokes the rows that the directory left out.
 * Everything from the pin check onwards shares one transaction and is committed at the end.
 * Revocation goes one way: no statement here sets revoked back to 0.
 */
#include "identity/directory_trust.h"

#include <algorithm>

#include "identity/certificate.h"
#include "identity/device_identity.h"
#include "result/try.h"

namespace murmelo::e2e::identity {
namespace {

std::span<const std::byte> as_blob(BytesView v) { return std::as_bytes(v); }

bool same(BytesView a, std::span<const std::byte> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), reinterpret_cast<const std::uint8_t*>(b.data()));
}

std::unexpected<E2eError> fail(const sqlite::Error& e) { return std::unexpected(sqlite_error(e)); }

// Records one listed device; false when it is not trusted.
E2eResult<bool> trust_device(E2eStore& store, const DirectoryKeys& dir, const DirectoryDevice& d, bool revoked) {
  if (!parse_device_ids(dir.user_id, d.device_id)) return false;
  if (!verify_device_certificate(dir.account_key, dir.user_id, d.device_id, d.suite, d.signature_key, d.certificate))
    return false;
  const std::string identity = identity_string(dir.user_id, d.device_id);
  VY_TRY(auto known, trusted_signature_key(store, identity));
  if (!known) {
    auto st = store.conn.prepare(
        "INSERT INTO e2e_trusted(identity, user_id, suite, signature_key, revoked) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!st) return fail(st.error());
    if (auto b = st->bind_all(std::string_view(identity), std::string_view(dir.user_id), std::int64_t{d.suite},
                              as_blob(d.signature_key), std::int64_t{revoked ? 1 : 0});
        !b)
      return fail(b.error());
    if (auto r = st->run(); !r) return fail(r.error());
    return true;
  }
  // A device keeps the signature key first recorded for it: another key under the same id is
  // refused even when its certificate verifies.
  if (*known != d.signature_key) return false;
  // Only the step towards revoked is written, so a device revoked earlier and now listed in
  // devices again stays revoked.
  if (revoked) {
    auto st = store.conn.prepare("UPDATE e2e_trusted SET revoked = 1 WHERE identity = ?1");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, std::string_view(identity)); !b) return fail(b.error());
    if (auto r = st->run(); !r) return fail(r.error());
  }
  return true;
}

}  // namespace

E2eResult<std::vector<std::string>> trust_directory(E2eStore& store, const DirectoryKeys& dir) {
  if (dir.account_key.size() != 32) return std::unexpected(E2eError::bad_credential("an account key is 32 bytes"));
  VY_TRY(auto own, own_account_public_key(store, dir.user_id));
  if (own) {
    if (*own != dir.account_key) return std::unexpected(E2eError::OwnAccountKeyMismatch{});
    // pin_account_key opens and commits its own transaction, so it runs before begin_write below.
    // It also moves an outdated own pin to the held key, which the pin check further down would
    // otherwise refuse as changed.
    VY_TRY_VOID(pin_account_key(store, dir.account_key));
  }
  VY_TRY(auto tx, begin_write(store));
  {
    auto st = store.conn.prepare("SELECT account_key FROM e2e_pins WHERE user_id = ?1");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, std::string_view(dir.user_id)); !b) return fail(b.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    if (*row) {
      if (!same(dir.account_key, st->column_blob(0))) return std::unexpected(E2eError::AccountKeyChanged{dir.user_id});
    } else {
      auto ins = store.conn.prepare("INSERT INTO e2e_pins(user_id, account_key, pinned_at) VALUES (?1, ?2, ?3)");
      if (!ins) return fail(ins.error());
      if (auto b = ins->bind_all(std::string_view(dir.user_id), as_blob(dir.account_key), unix_now_ms()); !b)
        return fail(b.error());
      if (auto r = ins->run(); !r) return fail(r.error());
    }
  }
  VY_TRY(auto seq, next_trust_seq(store));
  {
    // The insert above leaves learned_seq out, so this update gives new and existing pins alike
    // their number.
    auto st = store.conn.prepare("UPDATE e2e_pins SET learned_seq = ?2 WHERE user_id = ?1");
    if (!st) return fail(st.error());
    if (auto b = st->bind_all(std::string_view(dir.user_id), static_cast<std::int64_t>(seq)); !b)
      return fail(b.error());
    if (auto r = st->run(); !r) return fail(r.error());
  }
  std::vector<std::string> bad;
  for (const auto* list : {&dir.devices, &dir.revoked_devices})
    for (const auto& d : *list) {
      VY_TRY(auto ok, trust_device(store, dir, d, list == &dir.revoked_devices));
      if (ok) continue;
      bad.push_back(parse_device_ids(dir.user_id, d.device_id) ? d.device_id : std::string(kUnreadableDeviceId));
    }
  {
    // A device the directory no longer lists, in either list, is no longer certified:
    // it may stay as a leaf until it is removed, and is never added again.
    std::string listed = "[";
    // Builds the JSON array that json_each unpacks, one quoted identity string per device. No
    // escaping is needed, because parse_device_ids lets through only lowercase hex digits and
    // hyphens. Ids whose certificate failed are included too, so this step does not revoke their
    // earlier rows.
    for (const auto* list : {&dir.devices, &dir.revoked_devices})
      for (const auto& d : *list) {
        if (!parse_device_ids(dir.user_id, d.device_id)) continue;
        if (listed.size() > 1) listed += ',';
        listed += '"' + identity_string(dir.user_id, d.device_id) + '"';
      }
    listed += ']';
    // With an empty array NOT IN holds for every row, so a directory without a readable device id
    // revokes all of the user's devices.
    auto st = store.conn.prepare(
        "UPDATE e2e_trusted SET revoked = 1 WHERE user_id = ?1 AND revoked = 0 AND identity NOT IN "
        "(SELECT value FROM json_each(?2))");
    if (!st) return fail(st.error());
    if (auto b = st->bind_all(std::string_view(dir.user_id), std::string_view(listed)); !b) return fail(b.error());
    if (auto r = st->run(); !r) return fail(r.error());
  }
  if (auto c = tx.commit(); !c) return fail(c.error());
  return bad;
}

}  // namespace murmelo::e2e::identity
