#pragma once
// The files beside state.db that hold the bytes of its unsent file sends: their names
// begin so, so they stay and go with the database (delete_db_files).

#include <string_view>

namespace murmelo::core {

inline constexpr std::string_view kUnsentBytesPrefix = "state.db-unsent-";

}  // namespace murmelo::core
