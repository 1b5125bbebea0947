#pragma once
// The decrypted-file folder of an account, <data folder>/<user id>/e2e-files: one entry
// per attachment an encrypted message carried, named by its upload id and the file
// name's extension. This names entries, tells which attachments have one, and deletes
// the entries of removed messages; the download and upload code write them.
//
// Threading: plain file-system work on the calling thread; nothing locks the folder.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "api/client_error.h"
#include "history_store/rows.h"
#include "model/stored_content.h"

namespace murmelo::core {

std::filesystem::path e2e_files_folder(const std::filesystem::path& data_folder, const Uuid& user);

// The entry's path, the folder created; client.storage when it cannot be.
Result<std::filesystem::path> e2e_file_cache_path(const std::filesystem::path& data_folder, const Uuid& user,
                                                  std::string_view file_name, const Uuid& upload);

// The ids of `ids` that have an entry (an id given twice is answered twice).
std::vector<Uuid> cached_e2e_copies(SessionCore& session, const std::vector<Uuid>& ids);

// Removes the entries of the files of these stored bodies; unreadable ones are skipped.
void delete_message_files(const std::filesystem::path& data_folder, const Uuid& user,
                          const std::vector<std::vector<std::uint8_t>>& bodies);
// Removes every entry whose name begins with one of the files' upload ids.
void remove_decrypted_copies(const std::filesystem::path& data_folder, const Uuid& user,
                             const std::vector<StoredFile>& files);

// The image of the stored link preview of a live message; none otherwise.
std::optional<std::vector<std::uint8_t>> stored_preview_image(SessionCore& session, const Uuid& message_id);

// The sticker id in "sticker.<uuid>.<png|tgs|webp|webm>".
std::optional<Uuid> sticker_id_from_file_name(std::string_view name);

}  // namespace murmelo::core
