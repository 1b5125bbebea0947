/*
 * Carries out the replacement step by step and stops at the first step that fails, with the
 * system's error turned into a message by failed(). Fd owns the open descriptors, so the early
 * returns leak none. The order carries the guarantee: the contents are flushed before the rename
 * makes them visible, and the folder after it.
 */
#include "files/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/private_dirs.h"

namespace murmelo::files {
namespace {

// The error number comes in as an argument because building the strings here could overwrite
// errno.
std::unexpected<std::string> failed(std::string what, const std::filesystem::path& path, int error) {
  return std::unexpected(what + " " + path.string() + ": " + std::strerror(error));
}

// Closes the descriptor it holds on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Gives the descriptor up, so the destructor no longer closes it.
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// One write may take only part of the text: if 4 of 10 bytes went out, the loop goes on with the
// other 6.
std::expected<void, std::string> write_all(int fd, std::string_view text, const std::filesystem::path& path) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so it is reported as EIO.
    if (n <= 0) return failed("could not write", path, n < 0 ? errno : EIO);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& path) {
  auto tmp = path;
  tmp += ".tmp";
  return tmp;
}

std::expected<void, std::string> write_atomically(const std::filesystem::path& path, std::string_view text,
                                                  const AtomicWriteOptions& options) {
  namespace fs = std::filesystem;
  // A bare file name has no parent path; its folder is the current one.
  fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  create_private_directories(folder, ec);
  if (ec) return std::unexpected("could not create " + folder.string() + ": " + ec.message());

  const fs::path tmp = temporary_path(path);
  Fd file{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, options.mode)};
  if (file.fd < 0) return failed("could not create", tmp, errno);
  // Exactly these bits, whatever the umask, also on a temporary file an earlier failed
  // write left (O_TRUNC keeps its mode).
  if (::fchmod(file.fd, options.mode) != 0) return failed("could not set the mode of", tmp, errno);
  if (auto w = write_all(file.fd, text, tmp); !w) return w;
  if (::fsync(file.fd) != 0) return failed("could not flush", tmp, errno);
  // Closed by hand so that a late write error is seen; release() comes first, so the number is not
  // closed twice.
  if (::close(file.release()) != 0) return failed("could not write", tmp, errno);

  if (options.before_rename) options.before_rename();
  if (::rename(tmp.c_str(), path.c_str()) != 0) return failed("could not rename over", path, errno);

  // The rename itself reaches the disk only with the folder.
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return failed("could not open", folder, errno);
  if (::fsync(dir.fd) != 0) return failed("could not flush", folder, errno);
  return {};
}

}  // namespace murmelo::files
