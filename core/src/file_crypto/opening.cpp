// Opening: the records of the format back into authenticated plaintext.

#include <openssl/crypto.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "file_crypto/encrypted_file.h"
#include "file_crypto/piece_ring.h"

namespace murmelo::core::file_crypto {

namespace {

// Opens the records of a file in order: reads each one ahead of the next (a record
// is the last when nothing follows it), opens it in place, takes the digest of what it
// held and writes that out. On a long file the reading, opening and writing run on a
// thread of their own and the caller's thread only digests: the digest is the slower
// half, so it sets the pace, as when sealing. Each record is handed over, and each
// slot given back, one at a time: in batches the hand-over measured slower and less
// steady. Where no thread can be had, both run here in turn.
class StreamOpen {
 public:
  StreamOpen(ByteSource& in, ByteSink& out, ChunkCipher& cipher, std::uint64_t size, Sha256& sha)
      : in_(in), out_(out), cipher_(cipher), size_(size), sha_(sha) {}
  ~StreamOpen() { stop(); }
  StreamOpen(const StreamOpen&) = delete;
  StreamOpen& operator=(const StreamOpen&) = delete;

  // The plaintext's size once every record is opened, written and digested.
  std::expected<std::uint64_t, OpenFailure> run(bool threaded) {
    if (threaded) {
      // What the opening thread throws stops the digest and is thrown again from here.
      const auto thrown = [this](std::exception_ptr e) {
        std::lock_guard lock(mutex_);
        thrown_ = std::move(e);
        stopping_ = true;
        opened_cv_.notify_all();
        space_cv_.notify_all();
      };
      // Set before the thread starts, which reads it.
      threaded_ = true;
      if (!start_thread(opener_, [this] { open_all(); }, thrown)) threaded_ = false;
    }
    if (threaded_) {
      while (digest_next()) {
      }
      opener_.join();
      if (thrown_) std::rethrow_exception(thrown_);
    } else {
      open_all();
    }
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(std::move(*failure_));
    return total_;
  }

 private:
  static constexpr std::size_t kOpenSlots = 8;

  WipedBuffer& slot(std::uint64_t chunk) { return slots_.slot(chunk); }

  // Under no lock, on either side: the first failure stops both. False.
  bool fail(OpenFailure::Kind kind, std::string detail) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = OpenFailure{kind, std::move(detail)};
    stopping_ = true;
    opened_cv_.notify_all();
    space_cv_.notify_all();
    return false;
  }
  bool storage(const std::error_code& e) { return fail(OpenFailure::Kind::storage, "file: " + e.message()); }
  bool malformed(const char* detail) { return fail(OpenFailure::Kind::malformed, detail); }

  // Waits until the slot of `chunk` is digested; false once stopping.
  bool wait_for_slot(std::uint64_t chunk) {
    std::unique_lock lock(mutex_);
    space_cv_.wait(lock, [&] { return stopping_ || chunk < digested_ + kOpenSlots; });
    return !stopping_;
  }

  void open_all() {
    auto first = slot(0).read_into(in_, 0, kRecordBytes);
    if (!first) {
      storage(first.error());
      return;
    }
    std::size_t n = first->size();
    for (std::uint64_t index = 0;; ++index) {
      if (n < kTagBytes) {
        malformed("cut short");
        return;
      }
      std::size_t m = 0;
      if (n == kRecordBytes) {
        if (!wait_for_slot(index + 1)) return;
        auto more = slot(index + 1).read_into(in_, 0, kRecordBytes);
        if (!more) {
          storage(more.error());
          return;
        }
        m = more->size();
      }
      const bool last = m == 0;
      const std::size_t plain = n - kTagBytes;
      const auto record = slot(index).first(n);
      std::span<std::uint8_t> chunk = record.first(plain);
      std::span<const std::uint8_t, kTagBytes> tag(record.data() + plain, kTagBytes);
      if (!cipher_.open(static_cast<std::uint32_t>(index), last, chunk, tag)) {
        malformed("changed, reordered or cut short");
        return;
      }
      total_ += plain;
      if (total_ > size_) {
        malformed("larger than the message says");
        return;
      }
      if (!opened(index, plain, last)) return;
      if (auto w = out_.write(chunk); !w) {
        storage(w.error());
        return;
      }
      if (last) return;
      if (index == kMaxChunks - 1) {
        malformed("changed, reordered or cut short");
        return;
      }
      n = m;
    }
  }

  // Hands an opened chunk to the digest (digests it here, when there is no thread for
  // it) before the opening side writes it out.
  bool opened(std::uint64_t index, std::size_t plain, bool last) {
    if (!threaded_) {
      digested_ = index + 1;
      sha_.update(slot(index).first(plain));
      return true;
    }
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    plain_[index % kOpenSlots] = plain;
    opened_ = index + 1;
    ended_ = last;
    opened_cv_.notify_one();
    return true;
  }

  // On the caller's thread: digests the next opened chunk; false once all is digested
  // or something failed.
  bool digest_next() {
    std::uint64_t index = 0;
    std::size_t plain = 0;
    {
      std::unique_lock lock(mutex_);
      opened_cv_.wait(lock, [&] { return stopping_ || opened_ > digested_; });
      if (opened_ == digested_) return false;
      index = digested_;
      plain = plain_[index % kOpenSlots];
    }
    // The opening side writes the chunk beside this and reuses its slot only once
    // digested_ passes it; both only read it.
    sha_.update(slot(index).first(plain));
    std::lock_guard lock(mutex_);
    digested_ = index + 1;
    space_cv_.notify_one();
    return !(ended_ && digested_ == opened_) && !(stopping_ && digested_ == opened_);
  }

  void stop() {
    if (!opener_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    opened_cv_.notify_all();
    space_cv_.notify_all();
    opener_.join();
  }

  ByteSource& in_;
  ByteSink& out_;
  ChunkCipher& cipher_;
  const std::uint64_t size_;
  Sha256& sha_;
  bool threaded_ = false;
  std::uint64_t total_ = 0;  // the opening side's
  PieceRing<kOpenSlots> slots_{kRecordBytes};  // before the thread: it outlives it
  std::size_t plain_[kOpenSlots] = {};
  std::mutex mutex_;
  std::condition_variable opened_cv_;  // opened_ moved, or stopping
  std::condition_variable space_cv_;   // digested_ moved, or stopping
  std::uint64_t opened_ = 0;
  bool ended_ = false;
  std::uint64_t digested_ = 0;
  bool stopping_ = false;
  std::optional<OpenFailure> failure_;
  std::exception_ptr thrown_;  // by the opening thread
  std::jthread opener_;  // last: it starts once the rest is in place
};

}  // namespace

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
  {
    StreamOpen open(in, out, cipher, size, sha);
    auto opened = open.run(size >= kThreadedFrom);
    if (!opened) return std::unexpected(std::move(opened.error()));
    total = *opened;
  }
  if (total != size) return malformed("does not match the message");
  Digest got{};
  if (!sha.finish(got) || CRYPTO_memcmp(got.data(), sha256.data(), got.size()) != 0)
    return malformed("does not match the message");
  if (auto f = out.flush(); !f) return storage(f.error());
  return {};
}

}  // namespace murmelo::core::file_crypto
