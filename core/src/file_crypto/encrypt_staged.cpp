/*
 * Turns a staged source, held in memory or lying on disk, into a sealed file. encrypt_staged_file
 * creates the output, draws a nonce prefix through fill_random, lets seal_stream encrypt, then
 * syncs and passes on the digest and sizes. Both descriptors are closed by Fd on each way out.
 */
#include "file_crypto/encrypt_staged.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "file_crypto/file_errors.h"

namespace murmelo::core {

namespace {

using namespace file_crypto;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::expected<NoncePrefix, std::string> random_prefix() {
  NoncePrefix prefix{};
  if (auto filled = fill_random(prefix); !filled) return std::unexpected(filled.error());
  return prefix;
}

}  // namespace

std::expected<void, std::string> fill_random(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    // getrandom may give fewer bytes than asked, so each pass asks for the rest, starting at got.
    ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("no randomness: " + std::string(std::strerror(errno)));
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

Result<SealedFile> encrypt_staged_file(const StagedSource& source, const std::filesystem::path& output,
                                       const FileKey& key) {
  // O_EXCL makes the open fail on an existing path instead of overwriting it; 0600 gives access to
  // the owner only.
  Fd out{::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (out.fd < 0) return std::unexpected(e2e_file_error(std::error_code(errno, std::generic_category())));
  // Stays at -1, which the destructor skips, when the source is in memory.
  Fd in;
  if (const auto* path = source.on_disk()) {
    in.fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) return std::unexpected(e2e_file_error(std::error_code(errno, std::generic_category())));
  }
  // Drawn anew for each call, because GCM loses its protection when a nonce repeats under one key.
  auto prefix = random_prefix();
  if (!prefix) return std::unexpected(e2e_file_error(prefix.error()));

  FdSink sink(out.fd);
  std::expected<Sealed, std::string> sealed;
  if (const auto* bytes = source.in_memory()) {
    MemorySource plain(std::span<const std::uint8_t>((*bytes)->data(), (*bytes)->size()));
    sealed = seal_stream(plain, sink, key, *prefix);
  } else {
    FdSource plain(in.fd);
    sealed = seal_stream(plain, sink, key, *prefix);
  }
  if (!sealed) return std::unexpected(e2e_file_error(sealed.error()));
  // seal_stream has already flushed the sink's own buffer, so this sync covers the whole file.
  if (::fsync(out.fd) != 0) return std::unexpected(e2e_file_error(std::error_code(errno, std::generic_category())));
  return SealedFile{sealed->sha256, sealed->size, sealed->encrypted_size};
}

}  // namespace murmelo::core
