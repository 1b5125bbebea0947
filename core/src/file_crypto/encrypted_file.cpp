#include "file_crypto/encrypted_file.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace murmelo::core::file_crypto {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

EVP_CIPHER_CTX* ctx_of(void* p) { return static_cast<EVP_CIPHER_CTX*>(p); }

// A buffer for plaintext, filled only by read_into and wiped as far as it was ever
// filled, on every way out. It starts unfilled, and the pages of a small file's
// buffer past its end are never touched, neither zeroed first nor wiped.
class WipedBuffer {
 public:
  explicit WipedBuffer(std::size_t n) : storage_(new std::uint8_t[n]), bytes_(storage_.get(), n) {}
  ~WipedBuffer() { wipe_filled(); }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;

  // Reads up to n bytes at `offset` (read_full); the part read.
  std::expected<std::span<std::uint8_t>, std::error_code> read_into(ByteSource& source, std::size_t offset,
                                                                    std::size_t n) {
    auto place = bytes_.subspan(offset, std::min(n, bytes_.size() - offset));
    auto got = read_full(source, place);
    if (!got) return std::unexpected(got.error());
    filled_ = std::max(filled_, offset + *got);
    return place.first(*got);
  }
  std::span<std::uint8_t> first(std::size_t n) const { return bytes_.first(n); }
  std::size_t size() const { return bytes_.size(); }
  void wipe_filled() {
    wipe(bytes_.first(filled_));
    filled_ = 0;
  }

 private:
  std::unique_ptr<std::uint8_t[]> storage_;
  std::span<std::uint8_t> bytes_;
  std::size_t filled_ = 0;
};

// The plaintext is sealed a batch of chunks at a time; the digest thread and the
// cipher meet once a batch.
constexpr std::size_t kBatchBytes = 16 * kChunkBytes;

// The running SHA-256 of the batches given to it, in order, on a thread of its own;
// on the caller's thread when no thread can be had.
class BackgroundDigest {
 public:
  BackgroundDigest() {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
    }
  }
  ~BackgroundDigest() { stop(); }
  BackgroundDigest(const BackgroundDigest&) = delete;
  BackgroundDigest& operator=(const BackgroundDigest&) = delete;

  // The bytes must stay as they are until wait_for counts them digested.
  void add(std::span<const std::uint8_t> batch) {
    if (!thread_.joinable()) {
      good_ = sha_.update(batch) && good_;
      digested_ += batch.size();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(batch);
    }
    wake_.notify_one();
  }
  // Returns once the first n bytes given are digested.
  void wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return digested_ >= n; });
  }
  bool finish(Digest& out) {
    stop();
    return good_ && sha_.finish(out);
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const auto batch = queue_.front();
      queue_.pop_front();
      lock.unlock();
      const bool good = sha_.update(batch);
      lock.lock();
      good_ = good && good_;
      digested_ += batch.size();
      done_.notify_all();
    }
  }
  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  Sha256 sha_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::span<const std::uint8_t>> queue_;
  std::size_t digested_ = 0;  // bytes
  bool good_ = true;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is in place
};

constexpr std::size_t kBuffers = 3;
// A stream is read a quarter batch at a time, each piece given to the digest as soon
// as it is read: the digest starts on a batch before the batch is all read.
constexpr std::size_t kReadBytes = kBatchBytes / 4;
using Batch = std::expected<std::span<const std::uint8_t>, std::string>;

// Reads batch k of a stream, from byte `from` of it on, into buffer k % kBuffers once
// the cipher (which the caller waits for) and the digest are both done with the
// batch that was there.
Batch read_batch(ByteSource& source, std::span<std::optional<WipedBuffer>, kBuffers> buffers, BackgroundDigest& digest,
                 std::size_t k, std::size_t from) {
  if (k >= kBuffers) digest.wait_for((k + 1 - kBuffers) * kBatchBytes);
  auto& buffer = buffers[k % kBuffers];
  if (!buffer) buffer.emplace(kBatchBytes);
  std::size_t got = from;
  while (got < kBatchBytes) {
    const std::size_t want = std::min(kReadBytes, kBatchBytes - got);
    auto piece = buffer->read_into(source, got, want);
    if (!piece) return std::unexpected(piece.error().message());
    if (!piece->empty()) digest.add(*piece);
    got += piece->size();
    if (piece->size() < want) break;
  }
  return std::span<const std::uint8_t>(buffer->first(got));
}

// The reads of a stream, on a thread of their own, so the cipher's thread only seals
// and writes; on the caller's thread when no thread can be had. Batch 0's first
// `first_read` bytes are in its buffer and with the digest already. Batches are
// taken in order and given back once sealed.
class ReadAhead {
 public:
  ReadAhead(ByteSource& source, std::span<std::optional<WipedBuffer>, kBuffers> buffers, BackgroundDigest& digest,
            std::size_t first_read)
      : source_(source), buffers_(buffers), digest_(digest), first_read_(first_read) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
    }
  }
  // Stops at the next batch (a read under way ends first).
  ~ReadAhead() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Batch k, from 0 on; empty at the end of the stream.
  Batch take(std::size_t k) {
    if (!thread_.joinable()) return read_batch(source_, buffers_, digest_, k, k == 0 ? first_read_ : 0);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty(); });
    Batch b = std::move(ready_.front());
    ready_.pop_front();
    return b;
  }
  // The cipher is done with batch k.
  void give_back(std::size_t k) {
    {
      std::lock_guard lock(mutex_);
      given_back_ = k + 1;
    }
    changed_.notify_all();
  }

 private:
  void run() {
    for (std::size_t k = 0;; ++k) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || k < given_back_ + kBuffers; });
        if (stopping_) return;
      }
      Batch b = read_batch(source_, buffers_, digest_, k, k == 0 ? first_read_ : 0);
      const bool failed = !b;
      const std::size_t size = failed ? 0 : b->size();
      {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(b));
      }
      changed_.notify_all();
      if (failed) return;
      if (size < kBatchBytes) return wipe_behind(k, size);
    }
  }

  // Once the last batch is read, wipes each buffer as the cipher gives its batch back
  // and the digest is done with it, beside the work on the batches still to go; what
  // a failed seal leaves is wiped as the buffers go.
  void wipe_behind(std::size_t last, std::size_t last_size) {
    // An empty last batch never reaches the cipher; its buffer holds an older one.
    const std::size_t sealed = last_size == 0 ? last : last + 1;
    for (std::size_t j = last + 1 > kBuffers ? last + 1 - kBuffers : 0; j <= last; ++j) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || j >= sealed || given_back_ > j; });
        if (j < sealed && given_back_ <= j) return;
      }
      digest_.wait_for(j * kBatchBytes + (j == last ? last_size : kBatchBytes));
      buffers_[j % kBuffers]->wipe_filled();
    }
  }

  ByteSource& source_;
  std::span<std::optional<WipedBuffer>, kBuffers> buffers_;
  BackgroundDigest& digest_;
  const std::size_t first_read_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> ready_;
  std::size_t given_back_ = 0;  // batches below it are sealed
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is in place
};

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  auto* c = static_cast<EVP_MD_CTX*>(ctx_);
  if (c != nullptr && EVP_DigestInit_ex(c, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(c);
    ctx_ = nullptr;
  }
}
Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
bool Sha256::update(std::span<const std::uint8_t> b) {
  return ctx_ != nullptr && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), b.data(), b.size()) == 1;
}
bool Sha256::finish(Digest& out) {
  unsigned int n = 0;
  return ctx_ != nullptr && EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &n) == 1 && n == out.size();
}

void wipe(std::span<std::uint8_t> bytes) {
  // explicit_bzero is kept like OPENSSL_cleanse and runs at memset's pace, a few
  // times OpenSSL's.
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

std::uint64_t encrypted_size_for(std::uint64_t plain_size) {
  std::uint64_t chunks = std::max<std::uint64_t>(1, (plain_size + kChunkBytes - 1) / kChunkBytes);
  return kHeaderBytes + plain_size + kTagBytes * chunks;
}

std::expected<std::size_t, std::error_code> read_full(ByteSource& source, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = source.read(out.subspan(got));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

FdSource::FdSource(int fd) : fd_(fd) {
  // Advice only: a pipe refuses it, and reading works the same.
  [[maybe_unused]] const int advised = ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::expected<std::size_t, std::error_code> FdSource::read(std::span<std::uint8_t> out) {
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EPIPE) return 0;
    return std::unexpected(last_error());
  }
}

std::expected<void, std::error_code> FdSink::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (used_ == 0 && bytes.size() >= buffer_.size()) {
      // Large writes skip the buffer.
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    std::size_t take = std::min(bytes.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), take);
    used_ += take;
    bytes = bytes.subspan(take);
    if (used_ == buffer_.size())
      if (auto f = flush(); !f) return f;
  }
  return {};
}

std::expected<void, std::error_code> FdSink::flush() {
  std::size_t done = 0;
  while (done < used_) {
    ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return {};
}

std::optional<std::span<const std::uint8_t>> MemorySource::take_in_memory() {
  auto all = bytes_;
  bytes_ = {};
  return all;
}

std::expected<std::size_t, std::error_code> MemorySource::read(std::span<std::uint8_t> out) {
  std::size_t n = std::min(out.size(), bytes_.size());
  if (n > 0) std::memcpy(out.data(), bytes_.data(), n);
  bytes_ = bytes_.subspan(n);
  return n;
}

ChunkCipher::ChunkCipher(const FileKey& key, const NoncePrefix& prefix) : prefix_(prefix) {
  auto* enc = EVP_CIPHER_CTX_new();
  auto* dec = EVP_CIPHER_CTX_new();
  bool good = enc != nullptr && dec != nullptr &&
              EVP_EncryptInit_ex(enc, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_EncryptInit_ex(enc, nullptr, nullptr, key.data(), nullptr) == 1 &&
              EVP_DecryptInit_ex(dec, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_DecryptInit_ex(dec, nullptr, nullptr, key.data(), nullptr) == 1;
  if (!good) {
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    return;
  }
  enc_ = enc;
  dec_ = dec;
}

ChunkCipher::~ChunkCipher() {
  EVP_CIPHER_CTX_free(ctx_of(enc_));
  EVP_CIPHER_CTX_free(ctx_of(dec_));
}

std::array<std::uint8_t, 12> ChunkCipher::nonce(std::uint32_t index, bool last) const {
  std::array<std::uint8_t, 12> n{};
  std::copy(prefix_.begin(), prefix_.end(), n.begin());
  n[7] = static_cast<std::uint8_t>(index >> 24);
  n[8] = static_cast<std::uint8_t>(index >> 16);
  n[9] = static_cast<std::uint8_t>(index >> 8);
  n[10] = static_cast<std::uint8_t>(index);
  n[11] = last ? 1 : 0;
  return n;
}

bool ChunkCipher::seal(std::uint32_t index, bool last, std::span<std::uint8_t> chunk,
                       std::span<std::uint8_t, kTagBytes> tag) {
  return seal(index, last, std::span<const std::uint8_t>(chunk), chunk.data(), tag);
}

bool ChunkCipher::seal(std::uint32_t index, bool last, std::span<const std::uint8_t> plain, std::uint8_t* out,
                       std::span<std::uint8_t, kTagBytes> tag) {
  if (!ok()) return false;
  auto* c = ctx_of(enc_);
  auto iv = nonce(index, last);
  int n = 0;
  int fin = 0;
  if (EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, iv.data()) != 1) return false;
  if (!plain.empty() && EVP_EncryptUpdate(c, out, &n, plain.data(), static_cast<int>(plain.size())) != 1)
    return false;
  if (EVP_EncryptFinal_ex(c, out + n, &fin) != 1) return false;
  return EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1;
}

bool ChunkCipher::open(std::uint32_t index, bool last, std::span<std::uint8_t> chunk,
                       std::span<const std::uint8_t, kTagBytes> tag) {
  if (!ok()) return false;
  auto* c = ctx_of(dec_);
  auto iv = nonce(index, last);
  std::array<std::uint8_t, kTagBytes> t{};
  std::copy(tag.begin(), tag.end(), t.begin());
  int n = 0;
  int fin = 0;
  if (EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, iv.data()) != 1) return false;
  if (!chunk.empty() &&
      EVP_DecryptUpdate(c, chunk.data(), &n, chunk.data(), static_cast<int>(chunk.size())) != 1)
    return false;
  if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), t.data()) != 1) return false;
  // The tag comparison inside EVP_DecryptFinal_ex runs in constant time.
  return EVP_DecryptFinal_ex(c, chunk.data() + n, &fin) == 1;
}

std::expected<Sealed, std::string> seal_stream(ByteSource& plain, ByteSink& out, const FileKey& key,
                                               const NoncePrefix& prefix) {
  ChunkCipher cipher(key, prefix);
  if (!cipher.ok()) return std::unexpected(std::string("could not encrypt"));
  std::array<std::uint8_t, kHeaderBytes> header{};
  std::copy(kMagic.begin(), kMagic.end(), header.begin());
  std::copy(prefix.begin(), prefix.end(), header.begin() + 4);
  if (auto w = out.write(header); !w) return std::unexpected(w.error().message());

  // Batch k of the plaintext: where it lies in memory, or read into buffer k % 3 on
  // the reading thread, which gives each piece to the digest as it is read; the
  // digest (the slowest of the three) works beside the cipher, which seals batch k
  // while k + 1 is read.
  auto memory = plain.take_in_memory();
  std::optional<WipedBuffer> buffers[kBuffers];  // first: they outlive the threads reading them
  Sealed sealed;
  sealed.encrypted_size = kHeaderBytes;
  std::vector<std::uint8_t> records;
  // A file of one batch or less (from a stream: one read or less) is digested here,
  // a larger one on the digest's thread.
  std::optional<BackgroundDigest> digest;
  std::optional<ReadAhead> reader;  // after the digest: it stops first
  Sha256 inline_digest;
  Batch current;
  if (memory) {
    current = memory->first(std::min(memory->size(), kBatchBytes));
    *memory = memory->subspan(current->size());
    if (current->size() == kBatchBytes) {
      digest.emplace();
      digest->add(*current);
    }
  } else {
    auto first = buffers[0].emplace(kBatchBytes).read_into(plain, 0, kReadBytes);
    if (!first) return std::unexpected(first.error().message());
    current = std::span<const std::uint8_t>(*first);
    if (first->size() == kReadBytes) {
      digest.emplace();
      digest->add(*current);
      reader.emplace(plain, buffers, *digest, kReadBytes);
      current = reader->take(0);
      if (!current) return std::unexpected(current.error());
    }
  }
  if (!digest && !inline_digest.update(*current)) return std::unexpected(std::string("could not encrypt"));
  auto next_batch = [&](std::size_t k) -> Batch {
    if (reader) return reader->take(k);
    auto batch = memory->first(std::min(memory->size(), kBatchBytes));
    *memory = memory->subspan(batch.size());
    if (!batch.empty()) digest->add(batch);
    return batch;
  };
  std::uint32_t index = 0;
  for (std::size_t k = 0;; ++k) {
    std::span<const std::uint8_t> following;
    if (current->size() == kBatchBytes) {
      auto f = next_batch(k + 1);
      if (!f) return std::unexpected(f.error());
      following = *f;
    }
    const bool last_batch = following.empty();

    const std::size_t chunks = std::max<std::size_t>(1, (current->size() + kChunkBytes - 1) / kChunkBytes);
    records.resize(current->size() + chunks * kTagBytes);
    std::uint8_t* to = records.data();
    for (std::size_t j = 0; j < chunks; ++j, ++index) {
      const bool last = last_batch && j + 1 == chunks;
      auto chunk = current->subspan(j * kChunkBytes, std::min(kChunkBytes, current->size() - j * kChunkBytes));
      std::span<std::uint8_t, kTagBytes> tag(to + chunk.size(), kTagBytes);
      if (!cipher.seal(index, last, chunk, to, tag)) return std::unexpected(std::string("could not encrypt"));
      to += chunk.size() + kTagBytes;
      if (!last && index == kMaxChunks - 1) return std::unexpected(std::string("file too large"));
    }
    if (auto w = out.write(records); !w) return std::unexpected(w.error().message());
    sealed.size += current->size();
    sealed.encrypted_size += records.size();
    if (reader) reader->give_back(k);
    if (last_batch) break;
    *current = following;
  }
  if (auto f = out.flush(); !f) return std::unexpected(f.error().message());
  if (!(digest ? digest->finish(sealed.sha256) : inline_digest.finish(sealed.sha256)))
    return std::unexpected(std::string("could not encrypt"));
  return sealed;
}

std::string OpenFailure::display() const {
  return kind == Kind::storage ? "storage: " + detail : "malformed encrypted file: " + detail;
}

std::expected<void, OpenFailure> decrypt_stream(ByteSource& in, ByteSink& out, const FileKey& key,
                                                std::uint64_t size, const Digest& sha256) {
  auto storage = [](const std::error_code& e) {
    return std::unexpected(OpenFailure{OpenFailure::Kind::storage, "file: " + e.message()});
  };
  auto malformed = [](const char* detail) {
    return std::unexpected(OpenFailure{OpenFailure::Kind::malformed, detail});
  };
  std::array<std::uint8_t, kHeaderBytes> header{};
  auto h = read_full(in, header);
  if (!h) return storage(h.error());
  if (*h < kHeaderBytes || !std::equal(kMagic.begin(), kMagic.end(), header.begin()))
    return malformed("not an encrypted file");
  NoncePrefix prefix{};
  std::copy(header.begin() + 4, header.end(), prefix.begin());
  ChunkCipher cipher(key, prefix);
  if (!cipher.ok()) return storage(std::make_error_code(std::errc::not_enough_memory));
  Sha256 sha;
  std::uint64_t total = 0;
  WipedBuffer a(kRecordBytes);
  WipedBuffer b(kRecordBytes);
  WipedBuffer* current = &a;
  WipedBuffer* next = &b;
  auto first = current->read_into(in, 0, kRecordBytes);
  if (!first) return storage(first.error());
  std::size_t n = first->size();
  for (std::uint32_t index = 0;; ++index) {
    if (n < kTagBytes) return malformed("cut short");
    std::size_t m = 0;
    if (n == kRecordBytes) {
      auto more = next->read_into(in, 0, kRecordBytes);
      if (!more) return storage(more.error());
      m = more->size();
    }
    bool last = m == 0;
    std::size_t plain = n - kTagBytes;
    const auto record = current->first(n);
    std::span<std::uint8_t> chunk = record.first(plain);
    std::span<const std::uint8_t, kTagBytes> tag(record.data() + plain, kTagBytes);
    if (!cipher.open(index, last, chunk, tag)) return malformed("changed, reordered or cut short");
    sha.update(chunk);
    total += plain;
    if (total > size) return malformed("larger than the message says");
    if (auto w = out.write(chunk); !w) return storage(w.error());
    if (!last) {
      if (index == kMaxChunks - 1) return malformed("changed, reordered or cut short");
      std::swap(current, next);
      n = m;
      continue;
    }
    if (total != size) return malformed("does not match the message");
    Digest got{};
    if (!sha.finish(got) || CRYPTO_memcmp(got.data(), sha256.data(), got.size()) != 0)
      return malformed("does not match the message");
    if (auto f = out.flush(); !f) return storage(f.error());
    return {};
  }
}

}  // namespace murmelo::core::file_crypto
