#pragma once
// Where this computer puts files it keeps but cannot open now (their key may sit in a
// keyring that is not here): "set-aside/<UTC time>" beside the folder of the account
// folders, each account's files under its folder's own name, so that they can be moved
// back. Files get there by rename only, never by copy, so they stay the same files.
//
// Threading: blocking file calls; the blocking pool's.

#include <expected>
#include <filesystem>
#include <system_error>

namespace murmelo::core {

// Makes a new, private folder "set-aside/<UTC time>" beside `data_folder` (the folder
// of the account folders) and returns it; one made in the same second gets "-2", "-3".
std::expected<std::filesystem::path, std::error_code> make_set_aside_folder(
    const std::filesystem::path& data_folder);

// Moves the database file `db` (in an account folder of the data folder) and those of
// its -journal, -wal and -shm siblings that exist into "<a new set-aside folder>/<the
// account folder's name>/" and returns that folder. When a rename fails, those moved
// go back and its error is returned: the files stay where they were.
std::expected<std::filesystem::path, std::error_code> set_db_files_aside(const std::filesystem::path& db);

}  // namespace murmelo::core
