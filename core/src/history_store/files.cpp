/*
 * Names, finds and deletes the decrypted files kept for an account, and reads two related things:
 * a stored preview image and a sticker id. Entry names begin with the upload id, which is what
 * lets the lookup and the removal work from ids without knowing the extension. Removal starts from
 * stored message bodies, so it needs them as they were before a wipe.
 */
#include "history_store/files.h"

#include <algorithm>

#include "files/private_dirs.h"
#include "history_store/errors.h"
#include "logging/log.h"

namespace murmelo::core {

namespace fs = std::filesystem;

namespace {

// Returns the extension with its dot, or nothing: "photo.tar.gz" gives ".gz", while ".profile"
// gives nothing because its one dot comes first.
std::string suffix_of(std::string_view name) {
  const fs::path last = fs::path(std::string(name)).filename();
  const std::string file = last.string();
  if (file.empty() || file == "..") return {};
  const auto dot = file.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  const std::string_view ext = std::string_view(file).substr(dot + 1);
  // Longer extensions and those with other characters are dropped, so the sender's file name adds
  // no more than a dot and ten ASCII letters or digits to a path.
  const bool plain = ext.size() <= 10 && std::all_of(ext.begin(), ext.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  return plain ? "." + std::string(ext) : std::string();
}

// A folder that cannot be opened, such as one not created yet, reads as empty; an error midway
// keeps the names read so far.
std::vector<std::string> entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  return names;
}

}  // namespace

fs::path e2e_files_folder(const fs::path& data_folder, const Uuid& user) {
  return data_folder / user.to_string() / "e2e-files";
}

Result<fs::path> e2e_file_cache_path(const fs::path& data_folder, const Uuid& user, std::string_view file_name,
                                     const Uuid& upload) {
  const fs::path folder = e2e_files_folder(data_folder, user);
  std::error_code ec;
  files::create_private_directories(folder, ec);
  if (ec) return std::unexpected(ClientError::storage(ec.message()));
  // The upload id keeps two attachments both called "report.pdf" apart.
  return folder / (upload.to_string() + suffix_of(file_name));
}

std::vector<Uuid> cached_e2e_copies(SessionCore& session, const std::vector<Uuid>& ids) {
  auto account = history_account(session);
  if (!account) return {};
  const auto names = entry_names(e2e_files_folder(account->data_folder, account->account.user));
  std::vector<Uuid> found;
  for (const auto& id : ids) {
    const std::string text = id.to_string();
    const bool has = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      // Matches the bare id or the id followed by a dot, so a name that continues in another way
      // is not taken for a cached copy.
      return n == text || (n.size() > text.size() && n.starts_with(text) && n[text.size()] == '.');
    });
    if (has) found.push_back(id);
  }
  return found;
}

void remove_decrypted_copies(const fs::path& data_folder, const Uuid& user, const std::vector<StoredFile>& files) {
  if (files.empty()) return;
  const fs::path folder = e2e_files_folder(data_folder, user);
  std::vector<std::string> ids;
  for (const auto& f : files) ids.push_back(f.upload.to_string());
  for (const auto& name : entry_names(folder)) {
    // Wider than the test in cached_e2e_copies: whatever follows the id, the entry goes. The names
    // were listed beforehand, so nothing is deleted while the folder is being walked.
    if (std::none_of(ids.begin(), ids.end(), [&](const std::string& id) { return name.starts_with(id); })) continue;
    std::error_code ec;
    fs::remove(folder / name, ec);
    // One failed removal is logged and the loop goes on to the other entries.
    if (ec) logging::logger(kE2eTarget)->warn("a deleted message's file was not removed error={}", ec.message());
  }
}

// Gathers the files of all bodies first, so the folder is listed once, not once per message.
void delete_message_files(const fs::path& data_folder, const Uuid& user,
                          const std::vector<std::vector<std::uint8_t>>& bodies) {
  std::vector<StoredFile> files;
  for (const auto& body : bodies) {
    auto content = read_content_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!content) continue;
    for (auto& f : content->files) files.push_back(std::move(f));
  }
  remove_decrypted_copies(data_folder, user, files);
}

std::optional<std::vector<std::uint8_t>> stored_preview_image(SessionCore& session, const Uuid& message_id) {
  auto account = history_account(session);
  if (!account) return std::nullopt;
  auto row = local_message_by_id(*account, message_id);
  if (!row || !*row || (*row)->deleted || !(*row)->body) return std::nullopt;
  const auto& body = *(*row)->body;
  auto content = read_content_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!content || !content->link_preview || !content->link_preview->image) return std::nullopt;
  return content->link_preview->image->bytes;
}

std::optional<Uuid> sticker_id_from_file_name(std::string_view name) {
  constexpr std::string_view kPrefix = "sticker.";
  if (name.size() <= kPrefix.size() || !name.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = name.substr(kPrefix.size());
  // Splits at the first dot after the prefix, so a name ending ".png.webp" has the extension
  // "png.webp" and is refused. The comparison is case-sensitive: "PNG" is refused too.
  const auto dot = rest.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view ext = rest.substr(dot + 1);
  const bool known = (ext.size() == 3 && (ext == "png" || ext == "tgs")) || (ext.size() == 4 && (ext == "webp" || ext == "webm"));
  if (!known) return std::nullopt;
  return Uuid::parse(rest.substr(0, dot));
}

}  // namespace murmelo::core
