// Small helpers shared by the group layer's statements.
#pragma once

#include <algorithm>
#include <span>

#include "groups/group_store.h"
#include "mls_storage/storage.h"

namespace murmelo::e2e::groups::detail {

inline std::span<const std::byte> blob(BytesView v) { return std::as_bytes(v); }

inline Bytes bytes_of(std::span<const std::byte> b) {
  Bytes out(b.size());
  std::transform(b.begin(), b.end(), out.begin(), [](std::byte x) { return static_cast<std::uint8_t>(x); });
  return out;
}

inline std::unexpected<E2eError> fail(const sqlite::Error& e) { return std::unexpected(identity::sqlite_error(e)); }
inline std::unexpected<E2eError> fail(E2eError e) { return std::unexpected(std::move(e)); }

// Prepares, binds and runs a statement that returns no rows.
template <class... Args>
E2eResult<std::int64_t> run(E2eStore& store, std::string_view sql, const Args&... args) {
  auto st = store.conn.prepare(sql);
  if (!st) return fail(st.error());
  if (auto b = st->bind_all(args...); !b) return fail(b.error());
  if (auto r = st->run(); !r) return fail(r.error());
  return store.conn.changes();
}

// The first column of the first row as an integer; none without a row.
template <class... Args>
E2eResult<std::optional<std::int64_t>> scalar(E2eStore& store, std::string_view sql, const Args&... args) {
  auto st = store.conn.prepare(sql);
  if (!st) return fail(st.error());
  if (auto b = st->bind_all(args...); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{st->column_int64(0)};
}

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(BytesView b);
// The identity bytes of a basic credential; none for another kind.
const Bytes* basic_identity(const mls::Credential& c);

inline E2eResult<sqlite::Transaction> begin(E2eStore& store) { return identity::begin_write(store); }

inline E2eResult<void> commit(sqlite::Transaction& tx) {
  if (auto c = tx.commit(); !c) return fail(c.error());
  return {};
}

inline E2eError mls_error(const mls::MlsError& e) { return E2eError::mls(e.message()); }

inline E2eError storage_error(const mls_storage::StorageError& e) {
  if (e.kind == mls_storage::StorageError::Kind::unknown_group) return E2eError::UnknownGroup{};
  if (e.kind == mls_storage::StorageError::Kind::mls && e.mls) return mls_error(*e.mls);
  return E2eError::storage(e.text());
}

}  // namespace murmelo::e2e::groups::detail
