#pragma once
// The few statement steps every reader and writer of state.db writes the same way,
// each failure as the local database's error: prepare (and bind), run, step through
// the rows, and text kept in a blob column.
//
// Threading: as the connection they work on (blocking, under the store's lock).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "local_db/local_db.h"
#include "result/try.h"

namespace murmelo::core {

// Text as the bytes a blob column is bound to.
inline std::span<const std::byte> local_blob(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}
// A blob column's bytes as text.
inline std::string local_blob_text(std::span<const std::byte> blob) {
  return std::string(reinterpret_cast<const char*>(blob.data()), blob.size());
}

inline LocalDbResult<sqlite::Statement> local_prepare(sqlite::Database& db, std::string_view sql) {
  return local_result(db.prepare(sql));
}

// Prepared with its parameters bound from ?1 on.
template <class... Args>
LocalDbResult<sqlite::Statement> local_prepare_bound(sqlite::Database& db, std::string_view sql, const Args&... args) {
  VY_TRY(auto st, local_prepare(db, sql));
  VY_TRY_VOID(local_result(st.bind_all(args...)));
  return st;
}

// Prepared, bound and run to its end.
template <class... Args>
LocalDbResult<void> local_run(sqlite::Database& db, std::string_view sql, const Args&... args) {
  VY_TRY(auto st, local_prepare_bound(db, sql, args...));
  return local_result(st.run());
}

// Steps the statement to its end, handing it to `take` at each row; `take` returns
// nothing or a result, whose failure ends the walk.
template <class F>
LocalDbResult<void> local_each_row(sqlite::Statement& st, F&& take) {
  for (;;) {
    VY_TRY(const bool row, local_result(st.step()));
    if (!row) return {};
    if constexpr (std::is_void_v<std::invoke_result_t<F&, sqlite::Statement&>>)
      take(st);
    else
      VY_TRY_VOID(take(st));
  }
}

}  // namespace murmelo::core
