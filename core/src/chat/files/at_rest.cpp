/*
 * Seals files into encrypted copies on disk and reads them back whole or by range. A sealed copy
 * is a header with magic and nonce prefix, then records of one chunk's ciphertext and its tag, the
 * last one marked as last. SealingSink writes that layout; open_sealed and SealedReader check and
 * decrypt it, using plain_size_of to get the plaintext size from the file's length.
 * check_kept_copy comes first for a file on disk: it returns the KeptCopy that read_kept_range and
 * decrypt_kept_copy take, with a key if sealed and without one if clear.
 */
#include "chat/files/at_rest.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <variant>
#include <string_view>
#include <utility>

#include "chat/files/file_cache.h"
#include "file_crypto/file_errors.h"
#include "file_crypto/encrypt_staged.h"
#include "logging/log.h"
#include "result/try.h"

namespace murmelo::core {

namespace fs = std::filesystem;
using namespace file_crypto;

namespace {

// Part of every derived key: with a different text, copies already on disk would no longer open.
constexpr std::string_view kSalt = "vy e2e-files at rest v1";

// Owns one descriptor. A move leaves -1 behind, so only the last holder closes it; -1 also stands
// for a failed open.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Call it directly after the failing call, before anything else can overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// The reason goes to the log only; callers see the same code for every kind of damage.
ClientError damaged(std::string_view why) {
  logging::logger(kE2eFilesTarget)->warn("a kept encrypted file did not decrypt error={}", why);
  return ClientError::code(codes::e2e_file_damaged);
}

// pread until `out` is full or the file ends; the count read.
std::expected<std::size_t, std::error_code> read_at(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < out.size()) {
    // pread may deliver less than asked, so the loop goes on from what it has. It leaves the
    // descriptor's own position alone, so chunks can be read in any order.
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Rounds up, with at least one chunk because an empty file still has a sealed last chunk: 0 bytes
// give 1, kChunkBytes gives 1, kChunkBytes + 1 gives 2.
std::uint64_t chunk_count(std::uint64_t plain) { return std::max<std::uint64_t>(1, (plain + kChunkBytes - 1) / kChunkBytes); }

// An open sealed copy: its cipher and sizes, ready to open chunks by index.
struct SealedReader {
  Fd fd;
  std::uint64_t plain = 0;
  std::unique_ptr<ChunkCipher> cipher;

  std::uint64_t chunks() const { return chunk_count(plain); }
  // Needs i below chunks(); beyond that the unsigned subtraction would wrap around. For the last
  // chunk it gives the remainder, which is 0 for an empty file.
  std::size_t chunk_plain(std::uint64_t i) const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, plain - i * kChunkBytes));
  }
  // Chunk i's plaintext into `buffer` (resized to it).
  Result<void> open_chunk(std::uint64_t i, std::vector<std::uint8_t>& buffer) {
    const std::size_t n = chunk_plain(i);
    buffer.resize(n + kTagBytes);
    // All records before the last are full, so chunk i starts at a fixed distance and can be read
    // without its predecessors.
    auto got = read_at(fd.fd, buffer, kHeaderBytes + i * kRecordBytes);
    if (!got) return std::unexpected(e2e_file_error(got.error()));
    if (*got != buffer.size()) return std::unexpected(damaged("cut short"));
    std::span<std::uint8_t> chunk(buffer.data(), n);
    std::span<const std::uint8_t, kTagBytes> tag(buffer.data() + n, kTagBytes);
    // Index and last mark are part of the check. If a file is cut at a record boundary, a middle
    // chunk takes the last place but was sealed without the mark, so it fails.
    if (!cipher->open(static_cast<std::uint32_t>(i), i + 1 == chunks(), chunk, tag)) {
      // The buffer may hold decrypted bytes that did not authenticate; none of them may reach the
      // caller.
      wipe(buffer);
      return std::unexpected(damaged("changed, reordered or cut short"));
    }
    // Drops the tag, leaving just the plaintext.
    buffer.resize(n);
    return {};
  }
};

// Opens `path` as a sealed copy: the header, a length some plaintext seals to, and a
// last chunk that authenticates as the last. A file that is not one is "malformed"
// (the caller tells clear copies from damaged ones); a failing disk is "e2e.file".
struct NotSealed {};
std::expected<SealedReader, std::variant<NotSealed, ClientError>> open_sealed(const fs::path& path, const FileKey& key) {
  SealedReader r{Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 0, nullptr};
  if (r.fd.fd < 0) return std::unexpected(e2e_file_error(last_error()));
  struct stat st {};
  if (::fstat(r.fd.fd, &st) != 0) return std::unexpected(e2e_file_error(last_error()));
  std::array<std::uint8_t, kHeaderBytes> header{};
  auto got = read_at(r.fd.fd, header, 0);
  if (!got) return std::unexpected(e2e_file_error(got.error()));
  // Too short for a header or a different magic: the file may still be a copy kept in clear, so
  // this is not yet called damage.
  if (*got < header.size() || !std::equal(kMagic.begin(), kMagic.end(), header.begin())) {
    return std::unexpected(NotSealed{});
  }
  auto plain = plain_size_of(static_cast<std::uint64_t>(st.st_size));
  if (!plain) return std::unexpected(NotSealed{});
  r.plain = *plain;
  NoncePrefix prefix{};
  std::copy(header.begin() + 4, header.end(), prefix.begin());
  r.cipher = std::make_unique<ChunkCipher>(key, prefix);
  if (!r.cipher->ok()) return std::unexpected(e2e_file_error(std::string_view("could not decrypt")));
  std::vector<std::uint8_t> last;
  // A clear file could begin with the magic by chance, so the last chunk must also authenticate
  // under this key. Only a read failure is passed on as an error; a failed check means not sealed.
  if (auto opened = r.open_chunk(r.chunks() - 1, last); !opened) {
    if (client_error_code(opened.error()) == codes::e2e_file) return std::unexpected(std::move(opened.error()));
    return std::unexpected(NotSealed{});
  }
  // Decrypted only as proof, so the plaintext is not left in memory.
  wipe(last);
  return r;
}

// The SHA-256 and size of a clear file.
Result<std::pair<FileDigest, std::uint64_t>> digest_of(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return std::unexpected(e2e_file_error(last_error()));
  Sha256 sha;
  std::vector<std::uint8_t> buffer(kChunkBytes);
  std::uint64_t total = 0;
  FdSource in(fd.fd);
  for (;;) {
    auto n = read_full(in, buffer);
    if (!n) return std::unexpected(e2e_file_error(n.error()));
    if (*n == 0) break;
    sha.update(std::span(buffer.data(), *n));
    total += *n;
  }
  FileDigest d{};
  if (!sha.finish(d)) return std::unexpected(e2e_file_error(std::string_view("could not hash")));
  return std::pair{d, total};
}

}  // namespace

// HKDF with SHA-256: the local key is the input, kSalt the salt and the upload's id the info. The
// same pair always gives the same key, so it need not be stored, and each upload gets its own.
Result<FileKey> derive_at_rest_key(std::span<const std::uint8_t, 32> local_key, const json::Uuid& upload) {
  FileKey out{};
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  const auto& info = upload.bytes();
  // The chain stops at the first failure, so a null context is never used; freeing null below is
  // allowed.
  const bool good = ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 &&
                    EVP_PKEY_CTX_set1_hkdf_salt(ctx, reinterpret_cast<const unsigned char*>(kSalt.data()),
                                                static_cast<int>(kSalt.size())) == 1 &&
                    EVP_PKEY_CTX_set1_hkdf_key(ctx, local_key.data(), static_cast<int>(local_key.size())) == 1 &&
                    EVP_PKEY_CTX_add1_hkdf_info(ctx, info.data(), static_cast<int>(info.size())) == 1;
  std::size_t len = out.size();
  const bool derived = good && EVP_PKEY_derive(ctx, out.data(), &len) == 1 && len == out.size();
  EVP_PKEY_CTX_free(ctx);
  if (!derived) {
    // A failed derivation may have written part of a key.
    wipe(out);
    return std::unexpected(e2e_file_error(std::string_view("could not derive the file key")));
  }
  return out;
}

KeptCopy::~KeptCopy() {
  if (key) wipe(*key);
}

// Reserving a full chunk up front keeps the buffer from ever being reallocated, which would leave
// plaintext behind in freed memory that the destructor's wipe cannot reach.
SealingSink::SealingSink(ByteSink& out, const FileKey& key, const NoncePrefix& prefix)
    : out_(out), prefix_(prefix), cipher_(key, prefix) {
  chunk_.reserve(kChunkBytes);
}

std::expected<void, std::error_code> SealingSink::write_header() {
  if (header_written_) return {};
  std::array<std::uint8_t, kHeaderBytes> header{};
  std::copy(kMagic.begin(), kMagic.end(), header.begin());
  std::copy(prefix_.begin(), prefix_.end(), header.begin() + 4);
  header_written_ = true;
  return out_.write(header);
}

SealingSink::~SealingSink() { wipe(chunk_); }

// Encrypts the buffer in place and writes it followed by its tag. The index moves on only after a
// chunk that is not the last, so each chunk of a file is sealed under its own index.
std::expected<void, std::error_code> SealingSink::seal_chunk(bool last) {
  std::array<std::uint8_t, kTagBytes> tag{};
  if (!cipher_.seal(index_, last, chunk_, tag)) return std::unexpected(std::make_error_code(std::errc::io_error));
  if (auto w = out_.write(chunk_); !w) return w;
  if (auto w = out_.write(tag); !w) return w;
  chunk_.clear();
  // The chunk just sealed promised a successor, but no index is left for one.
  if (!last && ++index_ == kMaxChunks) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  return {};
}

std::expected<void, std::error_code> SealingSink::write(std::span<const std::uint8_t> bytes) {
  if (finished_) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  if (!cipher_.ok()) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  if (auto h = write_header(); !h) return h;
  while (!bytes.empty()) {
    // A full chunk is sealed only once more follows: the last chunk may be a full one.
    if (chunk_.size() == kChunkBytes)
      if (auto s = seal_chunk(false); !s) return s;
    // Fills the buffer to at most one chunk: with 10 bytes of room and 30 incoming, 10 are taken,
    // the chunk is sealed on the next pass, and 20 stay buffered.
    const std::size_t take = std::min(bytes.size(), kChunkBytes - chunk_.size());
    chunk_.insert(chunk_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
  }
  return {};
}

// Ends the file and works once only; later writes and flushes fail. It seals whatever is buffered
// as the last chunk, even nothing, so an empty input still yields a header and one tag.
std::expected<void, std::error_code> SealingSink::flush() {
  if (finished_) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  if (!cipher_.ok()) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  finished_ = true;
  if (auto h = write_header(); !h) return h;
  if (auto s = seal_chunk(true); !s) return s;
  return out_.flush();
}

// Works backwards from the length and refuses lengths that no plaintext seals to. A header and one
// tag give 0; one full record followed by a tag and 5 bytes gives kChunkBytes + 5.
std::optional<std::uint64_t> plain_size_of(std::uint64_t encrypted_size) {
  if (encrypted_size < kHeaderBytes + kTagBytes) return std::nullopt;
  const std::uint64_t records = encrypted_size - kHeaderBytes;
  const std::uint64_t chunks = (records + kRecordBytes - 1) / kRecordBytes;
  const std::uint64_t last = records - (chunks - 1) * kRecordBytes;
  if (last < kTagBytes || chunks > kMaxChunks) return std::nullopt;
  // A last record holding only a tag follows nothing but the header.
  if (last == kTagBytes && chunks > 1) return std::nullopt;
  return records - chunks * kTagBytes;
}

// Decides what lies at path: nothing, a sealed copy, a clear copy or damage. The size and digest
// passed in serve to recognise a clear copy; a sealed one is recognised by its key.
Result<std::optional<KeptCopy>> check_kept_copy(const fs::path& path, const FileKey& key, std::uint64_t size,
                                                const FileDigest& sha256) {
  std::error_code ec;
  // Does not follow links, so a symbolic link is refused below as not a regular file.
  const auto status = fs::symlink_status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return std::optional<KeptCopy>{};
  if (status.type() != fs::file_type::regular) return std::unexpected(damaged("not a regular file"));
  auto sealed = open_sealed(path, key);
  if (sealed) {
    KeptCopy copy;
    copy.path = path;
    copy.size = sealed->plain;
    copy.key = key;
    return std::optional<KeptCopy>(std::move(copy));
  }
  // A disk or cipher failure says nothing about the content, so the file is kept.
  if (auto* e = std::get_if<ClientError>(&sealed.error())) return std::unexpected(std::move(*e));
  VY_TRY(const auto digest, digest_of(path));
  const bool clear = digest.second == size && CRYPTO_memcmp(digest.first.data(), sha256.data(), sha256.size()) == 0;
  if (!clear) {
    // With the unusable file gone, the next check finds no copy instead of the same damage.
    fs::remove(path, ec);
    return std::unexpected(damaged("neither sealed nor the message's file"));
  }
  KeptCopy copy;
  copy.path = path;
  copy.size = size;
  // A copy kept in clear before is sealed now; should that fail, it is served as it is.
  if (auto kept = keep_sealed_copy(StagedSource::path(path), path, key)) {
    copy.key = key;
  }
  return std::optional<KeptCopy>(std::move(copy));
}

// Returns up to length bytes from start. A range past the end is shortened, and a start at or
// after the end gives an empty result.
Result<std::vector<std::uint8_t>> read_kept_range(const KeptCopy& copy, std::uint64_t start, std::uint64_t length) {
  if (start >= copy.size) return std::vector<std::uint8_t>{};
  // Also keeps start + length within the file's size, so the sum below cannot overflow.
  length = std::min(length, copy.size - start);
  if (!copy.key) {
    Fd fd(::open(copy.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) return std::unexpected(e2e_file_error(last_error()));
    std::vector<std::uint8_t> out(length);
    auto got = read_at(fd.fd, out, start);
    if (!got) return std::unexpected(e2e_file_error(got.error()));
    if (*got != out.size()) return std::unexpected(e2e_file_error(std::string_view("the file got shorter")));
    return out;
  }
  auto opened = open_sealed(copy.path, *copy.key);
  if (!opened) {
    if (auto* e = std::get_if<ClientError>(&opened.error())) return std::unexpected(std::move(*e));
    return std::unexpected(damaged("not sealed"));
  }
  // The range was cut to the recorded size, so a file of another length no longer matches it.
  if (opened->plain != copy.size) return std::unexpected(damaged("its size changed"));
  std::vector<std::uint8_t> out;
  out.reserve(length);
  std::vector<std::uint8_t> chunk;
  const std::uint64_t end = start + length;  // exclusive
  // Decrypts only the chunks the range touches. With start 10 bytes before the first chunk's end
  // and length 30, chunk 0 gives its last 10 bytes and chunk 1 its first 20.
  for (std::uint64_t i = start / kChunkBytes; i * kChunkBytes < end; ++i) {
    if (auto r = opened->open_chunk(i, chunk); !r) {
      // Earlier chunks are already decrypted in out and must not outlive the failure.
      wipe(out);
      return std::unexpected(std::move(r.error()));
    }
    const std::uint64_t base = i * kChunkBytes;
    const std::size_t from = static_cast<std::size_t>(std::max(start, base) - base);
    const std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(end, base + chunk.size()) - base);
    out.insert(out.end(), chunk.begin() + static_cast<std::ptrdiff_t>(from), chunk.begin() + static_cast<std::ptrdiff_t>(to));
  }
  wipe(chunk);
  return out;
}

// Writes the whole plaintext to out, chunk by chunk. A later chunk can still fail after earlier
// ones were written, so on an error the caller must discard what the sink received.
Result<void> decrypt_kept_copy(const KeptCopy& copy, ByteSink& out) {
  std::vector<std::uint8_t> chunk;
  if (!copy.key) {
    Fd fd(::open(copy.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) return std::unexpected(e2e_file_error(last_error()));
    FdSource in(fd.fd);
    chunk.resize(kChunkBytes);
    for (;;) {
      auto n = read_full(in, chunk);
      if (!n) return std::unexpected(e2e_file_error(n.error()));
      if (*n == 0) break;
      if (auto w = out.write(std::span(chunk.data(), *n)); !w) return std::unexpected(e2e_file_error(w.error()));
    }
  } else {
    auto opened = open_sealed(copy.path, *copy.key);
    if (!opened) {
      if (auto* e = std::get_if<ClientError>(&opened.error())) return std::unexpected(std::move(*e));
      return std::unexpected(damaged("not sealed"));
    }
    for (std::uint64_t i = 0; i < opened->chunks(); ++i) {
      VY_TRY_VOID(opened->open_chunk(i, chunk));
      auto w = out.write(chunk);
      // Wiped before the write's result is looked at, so a failed write leaves no plaintext
      // either.
      wipe(chunk);
      if (!w) return std::unexpected(e2e_file_error(w.error()));
    }
  }
  if (auto f = out.flush(); !f) return std::unexpected(e2e_file_error(f.error()));
  return {};
}

// Seals source under a temporary name and renames it to destination only when everything
// succeeded, so a failure leaves any existing destination as it was.
Result<void> keep_sealed_copy(const StagedSource& source, const fs::path& destination, const FileKey& key,
                              const std::optional<file_crypto::Digest>& expected) {
  // Same directory as the destination, so the rename stays within one file system and replaces the
  // file in one step. The random name keeps parallel calls apart.
  const fs::path temp = destination.parent_path() / ("." + random_file_uuid().to_string() + ".part");
  auto sealed = encrypt_staged_file(source, temp, key);
  // The source changed since it was read for the upload: this copy is not what was sent.
  const bool other = sealed && expected && sealed->sha256 != *expected;
  std::error_code ec;
  if (sealed && !other) fs::rename(temp, destination, ec);
  if (!sealed || other || ec) {
    std::error_code ignored;
    // Uses its own error code so that the rename's failure in ec is still there to report.
    fs::remove(temp, ignored);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    if (other) return std::unexpected(e2e_file_error(std::string_view("the copy differs from what was uploaded")));
    return std::unexpected(e2e_file_error(ec));
  }
  return {};
}

}  // namespace murmelo::core
