/*
 * Keeps downloaded attachments in one folder per account, each named by its id, and deletes the
 * least recently used when they outgrow the limit. There is no index in memory: a file's
 * modification time is its last use, which find_cached_file_now refreshes and pruning sorts by.
 * The rest makes names: default_save_name turns a received filename into one to offer the user,
 * and random_file_uuid gives fresh ids. The cache functions do their disk work on the calling
 * thread.
 */
#include "chat/files/file_cache.h"
#include "files/private_dirs.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <tuple>

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/unicode_text.h"

namespace murmelo::core {

namespace fs = std::filesystem;

namespace {

fs::path account_dir(const fs::path& dir, const Uuid& account) { return dir / account.to_string(); }

}  // namespace

std::error_code ensure_cache_dir_now(const FileCache& cache, const Uuid& account) {
  std::error_code ec;
  files::create_private_directories(account_dir(cache.dir, account), ec);
  return ec;
}

// The list of active downloads is fixed at the call, while prune_cached_files_live asks its
// callback as it meets each partial file.
std::vector<Uuid> prune_cached_files_now(const FileCache& cache, const Uuid& account, const Uuid& keep,
                                         const std::vector<Uuid>& active) {
  return prune_cached_files_live(cache, account, keep, [&active](const Uuid& id) {
    return std::find(active.begin(), active.end(), id) != active.end();
  });
}

// Scans the folder first, then deletes oldest first until the total fits. With a limit of 100,
// files of 60 (oldest) and 50 and a running part of 20 make 130; deleting the 60 leaves 70 and the
// loop stops.
std::vector<Uuid> prune_cached_files_live(const FileCache& cache, const Uuid& account, const Uuid& keep,
                                          const std::function<bool(const Uuid&)>& running) {
  struct Kept {
    fs::file_time_type when;
    std::uint64_t size;
    Uuid id;
    fs::path path;
  };
  std::vector<Uuid> removed;
  const fs::path folder = account_dir(cache.dir, account);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return removed;
  std::uint64_t total = 0;
  std::vector<Kept> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    std::error_code mec;
    // Does not follow links, so a symbolic link is neither counted nor deleted.
    const auto status = it->symlink_status(mec);
    if (mec || !fs::is_regular_file(status)) continue;
    const auto size = it->file_size(mec);
    if (mec) continue;
    const auto when = it->last_write_time(mec);
    if (mec) continue;
    // The partial file of a running download counts towards the total but is never a candidate for
    // deletion. One with no running download is a leftover and goes at once, even when the cache
    // is under its limit.
    if (name.size() >= 5 && name.ends_with(".part")) {
      auto stem = Uuid::parse(std::string_view(name).substr(0, name.size() - 5));
      if (!stem) continue;
      if (running(*stem)) {
        total += size;
      } else {
        std::error_code rec;
        fs::remove(it->path(), rec);
      }
      continue;
    }
    auto id = Uuid::parse(name);
    // Names that are not an id are left alone and not counted.
    if (!id) continue;
    total += size;
    files.push_back({when, size, *id, it->path()});
  }
  // Size and then id settle equal times, so the order does not depend on the directory listing.
  std::sort(files.begin(), files.end(), [](const Kept& a, const Kept& b) {
    return std::tie(a.when, a.size, a.id.bytes()) < std::tie(b.when, b.size, b.id.bytes());
  });
  for (const auto& f : files) {
    if (total <= cache.max_bytes) break;
    // The kept file still counts, so the total can stay above the limit after the loop.
    if (f.id == keep) continue;
    std::error_code rec;
    // A file that was already gone or could not be removed is not reported, and its size stays in
    // the total.
    if (!fs::remove(f.path, rec) || rec) continue;
    fs::remove(cached_file_chat_path(cache.dir, account, f.id), rec);
    total = total > f.size ? total - f.size : 0;
    removed.push_back(f.id);
  }
  return removed;
}

std::optional<fs::path> find_cached_file_now(const FileCache& cache, const Uuid& account, const Uuid& id,
                                             std::uint64_t expected_size) {
  const fs::path path = cached_file_path(cache.dir, account, id);
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  // A size other than the expected one is a miss, so a truncated file is not served.
  if (ec || size != expected_size) return std::nullopt;
  // Marks the file as just used, which moves it to the back of the pruning order. A failure here
  // does not spoil the hit.
  fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
  return path;
}

void write_cached_chat_file_now(const FileCache& cache, const Uuid& account, const Uuid& id,
                                const Uuid& conversation) {
  // The note is the user's alone, whatever the umask (an older note keeps its mode
  // through O_TRUNC, hence the fchmod).
  const int fd = ::open(cached_file_chat_path(cache.dir, account, id).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The note is best effort: the caller is not told when it cannot be opened.
  if (fd < 0) return;
  (void)::fchmod(fd, 0600);
  const std::string text = conversation.to_string();
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

namespace {

// Control characters, characters Windows refuses in file names, and both path separators.
bool dropped(char32_t cp) {
  if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  switch (cp) {
    case '"': case '*': case ':': case '<': case '>': case '?': case '|': case '/': case '\\':
      return true;
    default:
      break;
  }
  // Marks that reorder what the user reads ("invoice\u202Efdp.exe").
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// Windows reserves these names with an extension and in either case too: "con.txt" and
// "Com1.tar.gz" match, "COM0" and "console" do not.
bool reserved_device(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && (stem.back() == ' ')) stem.pop_back();
  for (auto& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  static constexpr std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
  if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

// Cuts `text` to at most `limit` bytes on a code point boundary.
std::string cut_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // text[end] is the first byte left out; while it continues a character, the cut moves back.
  // "abc€" with limit 4 becomes "abc", as the euro sign takes bytes 3 to 5.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

constexpr std::size_t kMaxNameBytes = 200;
// Counts the dot as well.
constexpr std::size_t kMaxExtensionBytes = 16;

}  // namespace

// The order of steps matters: dropping characters can expose spaces at the ends, and trimming
// those can expose leading dots. "docs/ .my:notes.txt " becomes "mynotes.txt".
std::string default_save_name(std::string_view filename) {
  if (auto slash = filename.find_last_of("/\\"); slash != std::string_view::npos) {
    filename = filename.substr(slash + 1);
  }
  std::vector<char32_t> cps;
  for (char32_t cp : unicode::decode_utf8_lossy(filename))
    if (!dropped(cp)) cps.push_back(cp);
  std::size_t begin = 0, end = cps.size();
  while (begin < end && unicode::is_white_space(cps[begin])) ++begin;
  while (end > begin && unicode::is_white_space(cps[end - 1])) --end;
  while (begin < end && cps[begin] == '.') ++begin;
  std::string name;
  for (std::size_t i = begin; i < end; ++i) unicode::append_utf8(cps[i], name);
  // Reached by names such as ".." or one made only of dropped characters.
  if (name.empty()) return "file";
  // Comes after the dots are stripped, since ".con" has become "con" by now and needs the prefix.
  if (reserved_device(name)) name = "_" + name;
  if (name.size() > kMaxNameBytes) {
    const auto dot = name.rfind('.');
    // A short extension survives the cut: 250 bytes ending in ".jpeg" become 195 bytes plus those
    // 5. A longer one is cut like the rest of the name.
    std::string ext = dot != std::string::npos && name.size() - dot <= kMaxExtensionBytes ? name.substr(dot) : "";
    name = cut_utf8(name, kMaxNameBytes - ext.size()) + ext;
  }
  return name;
}

Uuid random_file_uuid() {
  std::array<std::uint8_t, 16> b{};
  // Names and message ids must never repeat: a failed source is asked of the kernel
  // directly, and without any random bytes at all there is no id to give.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all 16 are filled.
    while (got < b.size()) {
      const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("the random source failed");
      got += static_cast<std::size_t>(n);
    }
  }
  // Sets the version 4 and variant bits of a random UUID, leaving 122 random bits.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

}  // namespace murmelo::core
