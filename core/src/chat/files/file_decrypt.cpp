/*
 * Decrypts an encrypted attachment from disk, either into a newly sealed file or into memory. Both
 * paths run decrypt_stream over a read-only descriptor, which is given the key, size and digest to
 * check against, and differ in the sink that takes the plaintext. The file path writes under a
 * random hidden name beside the destination, and only a complete, synced and closed file is
 * renamed into place.
 */
#include "chat/files/file_decrypt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "chat/files/at_rest.h"
#include "chat/files/file_cache.h"
#include "file_crypto/encrypt_staged.h"
#include "file_crypto/file_errors.h"
#include "logging/log.h"

namespace murmelo::core {

namespace fs = std::filesystem;

namespace {

// Owns one descriptor and closes it on every return. It can't be copied, since two owners would
// close the same number twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Gives the descriptor up and leaves -1 behind, so the destructor skips it and the caller must
  // close what it gets.
  int release() { return std::exchange(fd, -1); }
};

std::error_code last_error() { return {errno, std::generic_category()}; }

// Plaintext gathered in memory, wiped when a failure drops it.
class VectorSink final : public file_crypto::ByteSink {
 public:
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::expected<void, std::error_code> flush() override { return {}; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A disk that fails under the copy is a local problem, not a damaged file.
ClientError open_failure_error(const file_crypto::OpenFailure& failure) {
  if (failure.kind == file_crypto::OpenFailure::Kind::storage) return e2e_file_error(failure.display());
  logging::logger(kE2eFilesTarget)->warn("an encrypted file did not decrypt error={}", failure.display());
  return ClientError::code(codes::e2e_file_damaged);
}

}  // namespace

// decrypt_file takes its job by value, so this wipes that job's two keys whichever way the call
// ends.
FileDecryptJob::~FileDecryptJob() {
  file_crypto::wipe(key);
  file_crypto::wipe(at_rest);
}

Result<void> decrypt_file(FileDecryptJob job) {
  const fs::path temp = job.destination.parent_path() / ("." + random_file_uuid().to_string() + ".part");
  std::error_code ec;
  fs::remove(temp, ec);
  Fd source(::open(job.source.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.fd < 0) return std::unexpected(e2e_file_error(last_error()));
  // O_EXCL refuses a name that already exists, so the sealed bytes go into a file created here,
  // readable by its owner alone.
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.fd < 0) return std::unexpected(e2e_file_error(last_error()));
  // The error is built before this runs, so the close and remove here can't overwrite the errno it
  // reports. Returns above this point have no temporary file to remove.
  auto fail = [&](ClientError e) -> Result<void> {
    if (out.fd >= 0) ::close(out.release());
    std::error_code rec;
    fs::remove(temp, rec);
    return std::unexpected(std::move(e));
  };
  file_crypto::NoncePrefix prefix{};
  if (auto filled = fill_random(prefix); !filled) return fail(e2e_file_error(filled.error()));
  file_crypto::FdSource in(source.fd);
  file_crypto::FdSink file(out.fd);
  SealingSink sink(file, job.at_rest, prefix);
  if (auto done = file_crypto::decrypt_stream(in, sink, job.key, job.size, job.sha256); !done) {
    return fail(open_failure_error(done.error()));
  }
  // The sync comes before the rename, so the final name is not given to data still waiting to be
  // written.
  if (::fsync(out.fd) != 0) return fail(e2e_file_error(last_error()));
  // release() empties the holder before close reports its result, so fail() doesn't close the
  // descriptor a second time.
  if (::close(out.release()) != 0) return fail(e2e_file_error(last_error()));
  fs::rename(temp, job.destination, ec);
  if (ec) return fail(e2e_file_error(ec));
  return {};
}

Result<std::vector<std::uint8_t>> decrypt_file_to_memory(const fs::path& path, const FileKey& key,
                                                         std::uint64_t size, const FileDigest& sha256) {
  Fd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.fd < 0) return std::unexpected(e2e_file_error(last_error()));
  file_crypto::FdSource in(source.fd);
  VectorSink sink;
  if (auto done = file_crypto::decrypt_stream(in, sink, key, size, sha256); !done) {
    file_crypto::wipe(sink.bytes());
    return std::unexpected(open_failure_error(done.error()));
  }
  return std::move(sink.bytes());
}

}  // namespace murmelo::core
