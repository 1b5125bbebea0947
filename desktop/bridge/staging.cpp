/*
 * Holds chosen files in memory under random tokens, and turns lists of paths into staged, refused
 * and skipped entries with their JSON. stage_paths examines each path and hands the accepted ones
 * to StagingStore::stage, whose token is then the key for peek, take and put_back. Staged files
 * and saved paths have a lock each, and no method holds both, so there is no lock order to keep.
 */
#include "bridge/staging.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "bridge/command_error.h"
#include "json/writer.h"
#include "text/unicode_text.h"
#include "url/percent.h"
#include "chat/files/checks.h"

namespace vy::desktop {

namespace mc = murmelo::core;

namespace {

murmelo::json::Uuid random_token() {
  std::array<std::uint8_t, 16> b{};
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, so each round continues at `got`. An interrupting
  // signal only repeats the round; any other error throws, so a partly filled token is never
  // returned.
  while (got < b.size()) {
    ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw std::runtime_error(std::string("could not retrieve random bytes for uuid: ") + std::strerror(errno));
    got += static_cast<std::size_t>(n);
  }
  // Sets the version 4 and variant bits of a random UUID: 0xff would become 0x4f in b[6] and 0xbf
  // in b[8].
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  return murmelo::json::Uuid(b);
}

}  // namespace

mc::Result<StagedFileInfo> StagingStore::stage(std::string name, mc::StagedSource source, std::uint64_t size,
                                               std::chrono::steady_clock::time_point now, std::optional<int> pcm_rate) {
  std::lock_guard lock(files_mutex_);
  // Swept before the count below, so that expired entries don't use up places. An entry exactly an
  // hour old goes; one stamped later than `now` stays, which can happen because `now` is read
  // before the lock is taken.
  std::erase_if(files_, [&](const auto& entry) {
    return entry.second.staged_at <= now && now - entry.second.staged_at >= kMaxAge;
  });
  if (files_.size() >= kMaxStaged) {
    // Named first: g++ 12 misreads the temporary's strings as uninitialised.
    mc::Result<StagedFileInfo> refused = std::unexpected(mc::ClientError::server(codes::file_too_many_staged, std::nullopt, 400));
    return refused;
  }
  StagedFileInfo info;
  info.token = random_token();
  info.content_type = mc::guess_content_type(name);
  auto ceiling = mc::inline_size_limit(info.content_type);
  // A type without an inline limit gets no preview, whatever its size; an image exactly at the
  // limit still does.
  info.preview = ceiling && size <= *ceiling && info.content_type.starts_with("image/");
  // A copy, because the map entry below takes `name` by move.
  info.name = name;
  info.size = size;
  files_[info.token] = StagedFile{std::move(name), std::move(source), now, size, pcm_rate};
  return info;
}

std::optional<StagedFile> StagingStore::take(const murmelo::json::Uuid& token) {
  std::lock_guard lock(files_mutex_);
  auto it = files_.find(token);
  if (it == files_.end()) return std::nullopt;
  // Moved out and erased under one lock, so of two concurrent takes of the same token only one
  // gets the file. Age isn't checked here: an expired entry can be taken until the next stage()
  // sweeps it.
  StagedFile out = std::move(it->second);
  files_.erase(it);
  return out;
}

std::optional<StagedFile> StagingStore::peek(const murmelo::json::Uuid& token) const {
  std::lock_guard lock(files_mutex_);
  auto it = files_.find(token);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void StagingStore::put_back(const murmelo::json::Uuid& token, StagedFile file) {
  std::lock_guard lock(files_mutex_);
  // emplace leaves an entry already under this token untouched. The file brings its own staged_at,
  // so its hour isn't restarted by being put back.
  files_.emplace(token, std::move(file));
}

void StagingStore::remember_saved(const murmelo::json::Uuid& attachment_id, std::filesystem::path path) {
  std::lock_guard lock(saved_mutex_);
  saved_[attachment_id] = std::move(path);
}

std::optional<std::filesystem::path> StagingStore::saved_path(const murmelo::json::Uuid& attachment_id) const {
  std::lock_guard lock(saved_mutex_);
  auto it = saved_.find(attachment_id);
  if (it == saved_.end()) return std::nullopt;
  return it->second;
}

StagingOutcome stage_paths(const std::vector<std::filesystem::path>& paths, const mc::UploadLimits& limits,
                           StagingStore& staging) {
  StagingOutcome out;
  for (const auto& path : paths) {
    std::error_code ec;
    // symlink_status looks at the path itself, while status follows links and would report a link
    // to a regular file as regular. Both results are needed to turn links away, and an error from
    // either call skips the path.
    auto link = std::filesystem::symlink_status(path, ec);
    auto status = ec ? link : std::filesystem::status(path, ec);
    if (ec || std::filesystem::is_symlink(link) || !std::filesystem::is_regular_file(status)) {
      ++out.skipped;
      continue;
    }
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) {
      ++out.skipped;
      continue;
    }
    // A file name can hold bytes that aren't valid UTF-8, and this one goes into JSON, so bad
    // sequences are replaced. The staged source keeps the untouched path, which is what opens the
    // file.
    std::string name;
    for (char32_t c : murmelo::unicode::decode_utf8_lossy(path.filename().string())) murmelo::unicode::append_utf8(c, name);
    if (name.empty()) name = "file";
    if (auto check = mc::check_upload(limits, name, size, false)) {
      out.refused.push_back({name, mc::client_error_code(mc::upload_check_error(*check)), size});
      continue;
    }
    // A full store doesn't end the loop: 52 acceptable files and an empty store give 50 items and
    // 2 skipped.
    auto info = staging.stage(name, mc::StagedSource::path(path), size);
    if (info) out.items.push_back(std::move(*info));
    else ++out.skipped;
  }
  return out;
}

std::string staging_outcome_json(const StagingOutcome& outcome) {
  // With nothing staged or refused and one path skipped, the result is
  // {"items":[],"skipped":1,"refused":[]}. The last line joins the parts by cutting the writer's
  // opening brace, so the writer's object must stay non-empty or a stray comma would remain.
  std::string items;
  for (const auto& item : outcome.items) items += (items.empty() ? "" : ",") + staged_file_json(item);
  murmelo::json::Writer w;
  w.begin_object();
  w.key("skipped");
  w.unsigned_integer(outcome.skipped);
  w.key("refused");
  w.begin_array();
  for (const auto& r : outcome.refused) {
    w.begin_object();
    w.key("name");
    w.string(r.name);
    w.key("size");
    w.unsigned_integer(r.size);
    w.key("code");
    w.string(r.code);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  // "items" leads; the writer's object is opened after it.
  return "{\"items\":[" + items + "]," + w.take().substr(1);
}

std::string staged_file_json(const StagedFileInfo& info) {
  murmelo::json::Writer w;
  w.begin_object();
  w.key("token");
  w.string(info.token.to_string());
  w.key("name");
  w.string(info.name);
  w.key("size");
  w.unsigned_integer(info.size);
  w.key("content_type");
  w.string(info.content_type);
  w.key("preview");
  w.boolean(info.preview);
  w.end_object();
  return w.take();
}

std::string percent_decode(std::string_view text) {
  // Escapes are decoded to bytes before any UTF-8 is read, since one character can span several of
  // them: "%C3%A9" is a single "é".
  const std::string bytes = murmelo::url::percent_decode(text);
  std::string out;
  for (char32_t c : murmelo::unicode::decode_utf8_lossy(bytes)) murmelo::unicode::append_utf8(c, out);
  return out;
}

}  // namespace vy::desktop
