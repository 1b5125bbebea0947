#pragma once
// The files beside state.db that hold the bytes of its kept file sends: their names
// begin so, so they stay and go with the database (delete_db_files).

#include <string_view>

namespace murmelo::core {

inline constexpr std::string_view kKeptBytesPrefix = "state.db-unsent-";

}  // namespace murmelo::core
