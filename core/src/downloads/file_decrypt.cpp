/*
 * Decrypts the attachment format as a stream, one record at a time, and offers it as file to file
 * and as file to memory. decrypt_stream knows nothing of files: it pulls bytes through a reader,
 * authenticates a record, hashes it and passes the plaintext to a writer. The size and digest of
 * the whole are settled only after the last record, so a writer may already hold plaintext when
 * the call fails. Both wrappers therefore discard their output on error, and both turn the storage
 * flag into either a local file error or "e2e.file_damaged".
 */
#include "downloads/file_decrypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "e2e_files/file_errors.h"
#include "downloads/file_cache.h"
#include "logging/log.h"

namespace murmelo::core {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kMagic[4] = {'V', 'Y', 'E', '1'};
// 65536 + 16 = 65552 bytes on disk for a full record; a shorter one can only be the last.
constexpr std::size_t kRecord = kFileChunk + kFileTag;

// A record buffer wiped before it is released, on every path.
struct WipedBuffer {
  std::vector<std::uint8_t> bytes;
  explicit WipedBuffer(std::size_t n) : bytes(n, 0) {}
  ~WipedBuffer() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

FileDecryptError malformed(std::string detail) { return {false, std::move(detail)}; }
FileDecryptError storage(std::string detail) { return {true, std::move(detail)}; }

// Opens one record in place: the plaintext replaces the ciphertext.
bool open_record(EVP_CIPHER_CTX* ctx, const FileKey& key, const std::uint8_t* nonce, std::uint8_t* record,
                 std::size_t n) {
  // Needs n of at least kFileTag, which decrypt_stream checks first; a smaller n would wrap
  // around. With n equal to 16 there is no ciphertext and just the tag is verified.
  const std::size_t clen = n - kFileTag;
  int len = 0;
  // The cipher is chosen before the nonce length, and the length before key and nonce are loaded.
  // Starting afresh here lets one context serve all records.
  if (EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1) return false;
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce) != 1) return false;
  if (clen > 0 && EVP_DecryptUpdate(ctx, record, &len, record, static_cast<int>(clen)) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kFileTag), record + clen) != 1) return false;
  int fin = 0;
  // The tag is compared here, so the plaintext that the update wrote into the buffer is unproven
  // until this succeeds, and it is wiped if it does not.
  if (EVP_DecryptFinal_ex(ctx, record + len, &fin) != 1) {
    OPENSSL_cleanse(record, clen);
    return false;
  }
  return true;
}

std::string io_text() { return std::strerror(errno); }

struct FileClose {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

ReadFull file_reader(std::FILE* f) {
  // A count below the requested size means the source ended, which decrypt_stream relies on to
  // find the last record. The FILE is borrowed and must outlive the returned function.
  return [f](std::span<std::uint8_t> into) -> std::expected<std::size_t, std::string> {
    std::size_t got = 0;
    while (got < into.size()) {
      const std::size_t n = std::fread(into.data() + got, 1, into.size() - got, f);
      got += n;
      if (n == 0) {
        if (std::ferror(f)) {
          if (errno == EINTR) {
            std::clearerr(f);
            continue;
          }
          // A broken pipe is treated as the end of the source: the bytes so far are returned, and
          // the record checks then judge whether the file is complete.
          if (errno == EPIPE) break;
          return std::unexpected(io_text());
        }
        break;
      }
    }
    return got;
  };
}

}  // namespace

// Moving a job copies the key array, so the moved-from job still holds the key until its own
// destructor wipes it here.
FileDecryptJob::~FileDecryptJob() { OPENSSL_cleanse(key.data(), key.size()); }

std::expected<void, FileDecryptError> decrypt_stream(const ReadFull& read, const WriteAll& write, const FileKey& key,
                                                     std::uint64_t size, const FileDigest& sha256) {
  std::uint8_t header[kFileHeader];
  auto got = read(std::span<std::uint8_t>(header, kFileHeader));
  if (!got) return std::unexpected(storage(got.error()));
  if (*got < kFileHeader || std::memcmp(header, kMagic, 4) != 0) {
    return std::unexpected(malformed("not an encrypted file"));
  }
  // Nonce layout: 7 bytes from the header, 4 bytes of record index with the high byte first, 1
  // byte for the last-record flag.
  std::uint8_t nonce[12];
  std::memcpy(nonce, header + 4, 7);

  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  std::unique_ptr<EVP_MD_CTX, DigestFree> md(EVP_MD_CTX_new());
  if (!ctx || !md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(storage("no cipher"));
  }
  WipedBuffer current(kRecord), next(kRecord);
  auto first = read(std::span<std::uint8_t>(current.bytes));
  if (!first) return std::unexpected(storage(first.error()));
  std::size_t n = *first;
  std::uint64_t total = 0;
  for (std::uint32_t index = 0;; ++index) {
    if (n < kFileTag) return std::unexpected(malformed("cut short"));
    std::size_t m = 0;
    // Reads one record ahead, because the last flag is part of the nonce and must be known before
    // decrypting. A plaintext of exactly 65536 bytes gives one full record, then a read of 0, so
    // record 0 is the last.
    if (n == kRecord) {
      auto more = read(std::span<std::uint8_t>(next.bytes));
      if (!more) return std::unexpected(storage(more.error()));
      m = *more;
    }
    const bool last = m == 0;
    nonce[7] = static_cast<std::uint8_t>(index >> 24);
    nonce[8] = static_cast<std::uint8_t>(index >> 16);
    nonce[9] = static_cast<std::uint8_t>(index >> 8);
    nonce[10] = static_cast<std::uint8_t>(index);
    // A file cut at a record boundary makes an inner record look last; its flag then differs from
    // the one it was sealed with and the tag fails.
    nonce[11] = last ? 1 : 0;
    if (!open_record(ctx.get(), key, nonce, current.bytes.data(), n)) {
      return std::unexpected(malformed("changed, reordered or cut short"));
    }
    const std::size_t plain = n - kFileTag;
    EVP_DigestUpdate(md.get(), current.bytes.data(), plain);
    total += plain;
    // Checked before the write, so the writer never receives more than size bytes in total.
    if (total > size) return std::unexpected(malformed("larger than the message says"));
    if (auto w = write(std::span<const std::uint8_t>(current.bytes.data(), plain)); !w) {
      return std::unexpected(storage(w.error()));
    }
    if (!last) {
      // Stops before the index could reach 0xFFFFFFFF, so the 32-bit counter never wraps and no
      // nonce repeats within a file.
      if (index == 0xFFFFFFFEu) return std::unexpected(malformed("changed, reordered or cut short"));
      // Swaps the vectors' storage without copying; the old buffer is overwritten by the next read
      // ahead.
      std::swap(current.bytes, next.bytes);
      n = m;
      continue;
    }
    if (total != size) return std::unexpected(malformed("does not match the message"));
    FileDigest digest{};
    unsigned dlen = 0;
    EVP_DigestFinal_ex(md.get(), digest.data(), &dlen);
    if (CRYPTO_memcmp(digest.data(), sha256.data(), digest.size()) != 0) {
      return std::unexpected(malformed("does not match the message"));
    }
    return {};
  }
}

Result<void> decrypt_file(FileDecryptJob job) {
  // The temporary file sits in the destination's own folder, so the final rename stays within one
  // file system.
  const fs::path temp = job.destination.parent_path() / ("." + random_file_uuid().to_string() + ".part");
  std::error_code ec;
  fs::remove(temp, ec);
  FilePtr source(std::fopen(job.source.c_str(), "rb"));
  if (!source) return std::unexpected(e2e_file_error(io_text()));
  // The "x" mode refuses a file that already exists, so nothing at that path is overwritten.
  FilePtr out(std::fopen(temp.c_str(), "wbx"));
  if (!out) return std::unexpected(e2e_file_error(io_text()));
  auto fail = [&](ClientError e) -> Result<void> {
    // Closes the file before removing it, as some platforms refuse to delete an open one.
    out.reset();
    std::error_code rec;
    fs::remove(temp, rec);
    return std::unexpected(std::move(e));
  };
  std::FILE* o = out.get();
  WriteAll write = [o](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
    if (std::fwrite(bytes.data(), 1, bytes.size(), o) != bytes.size()) return std::unexpected(io_text());
    return {};
  };
  auto done = decrypt_stream(file_reader(source.get()), write, job.key, job.size, job.sha256);
  if (!done) {
    // A disk that fails under the copy is a local problem, not a damaged file.
    if (done.error().storage) return fail(e2e_file_error(done.error().display()));
    logging::logger(kE2eFilesTarget)->warn("an encrypted file did not decrypt error={}", done.error().display());
    return fail(ClientError::code("e2e.file_damaged"));
  }
  // Writes are buffered, so a full disk may show up only at the flush or the close. Both are
  // checked before the rename makes the file visible under its final name.
  if (std::fflush(o) != 0) return fail(e2e_file_error(io_text()));
  if (std::fclose(out.release()) != 0) return fail(e2e_file_error(io_text()));
  fs::rename(temp, job.destination, ec);
  if (ec) return fail(e2e_file_error(ec));
  return {};
}

Result<std::vector<std::uint8_t>> decrypt_file_to_memory(const fs::path& path, const FileKey& key,
                                                         std::uint64_t size, const FileDigest& sha256) {
  FilePtr source(std::fopen(path.c_str(), "rb"));
  if (!source) return std::unexpected(e2e_file_error(io_text()));
  std::vector<std::uint8_t> plain;
  WriteAll write = [&plain](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
    plain.insert(plain.end(), bytes.begin(), bytes.end());
    return {};
  };
  auto done = decrypt_stream(file_reader(source.get()), write, key, size, sha256);
  if (!done) {
    // Records that passed before the failure are already in the vector, so it is wiped before the
    // error is returned.
    OPENSSL_cleanse(plain.data(), plain.size());
    if (done.error().storage) return std::unexpected(e2e_file_error(done.error().display()));
    return std::unexpected(ClientError::code("e2e.file_damaged"));
  }
  return plain;
}

}  // namespace murmelo::core
