/*
 * Gives the upload task an account's cache folder, the path of a cached file in it and the ".chat"
 * note beside that file.
 */
#include "chat/files/hooks.h"

#include <fstream>

namespace murmelo::core {

std::optional<std::filesystem::path> ensure_cache_dir(const ChatParts& chat, const Uuid& account_id) {
  if (!chat.files_dir) return std::nullopt;
  auto dir = *chat.files_dir / account_id.to_string();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // A folder that already exists sets no error, so repeated calls succeed.
  if (ec) return std::nullopt;
  return dir;
}

std::filesystem::path cached_file_path(const std::filesystem::path& account_dir, const Uuid& attachment_id) {
  return account_dir / attachment_id.to_string();
}

void write_cached_chat_file(const std::filesystem::path& account_dir, const Uuid& attachment_id,
                            const Uuid& conversation_id) {
  // Opening the stream truncates, so a second note replaces the first.
  std::ofstream(account_dir / (attachment_id.to_string() + ".chat")) << conversation_id.to_string();
}

}  // namespace murmelo::core
