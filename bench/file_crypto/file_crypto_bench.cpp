// Encrypted-file sealing and opening in bytes per second beside one-shot AES-256-GCM
// of OpenSSL over the same 8 MiB buffer, beside AES-256-GCM plus the SHA-256 of the
// plaintext that the format also takes, and beside that SHA-256 alone: sealing takes
// the digest on the caller's thread and seals on a second one beside it, so the
// digest is its bound (the goal is at least 90 % of its rate); opening reads,
// opens and writes on a second thread and digests on the caller's, the same bound. A seal from a file
// reads it on a third thread. Times are wall times; give it three cores and
// alternated rounds (taskset -c 3-5 file_crypto_bench --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true); the CPU column is the caller's thread
// alone, the digest's. At the end each seal's median rate is printed as a share of
// the digest's. Figures only; never a test.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_crypto/encrypted_file.h"

namespace murmelo::core::file_crypto {
namespace {

constexpr std::size_t kBufferBytes = 8 * 1024 * 1024;
const std::vector<std::uint8_t> kPlain(kBufferBytes, 0x5a);
const FileKey kKey{1, 2, 3};
const NoncePrefix kPrefix{9, 8, 7, 6, 5, 4, 3};

// Keeps the bytes in a buffer reused across iterations, so only the cipher is measured.
class ReusedSink final : public ByteSink {
 public:
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> b) override {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return {};
  }
  std::expected<void, std::error_code> flush() override { return {}; }
  std::vector<std::uint8_t> bytes;
};

void BM_OpenSslAes256Gcm(benchmark::State& state) {
  std::vector<std::uint8_t> out(kBufferBytes + 16);
  std::uint8_t iv[12] = {};
  auto* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, kKey.data(), iv);
  for (auto _ : state) {
    int n = 0;
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
    EVP_EncryptUpdate(ctx, out.data(), &n, kPlain.data(), static_cast<int>(kPlain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &n);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

// The least work the format asks of every byte: the cipher and the plaintext digest.
void BM_OpenSslAes256GcmAndSha256(benchmark::State& state) {
  std::vector<std::uint8_t> out(kBufferBytes + 16);
  std::uint8_t iv[12] = {};
  Digest digest{};
  auto* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, kKey.data(), iv);
  for (auto _ : state) {
    int n = 0;
    SHA256(kPlain.data(), kPlain.size(), digest.data());
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
    EVP_EncryptUpdate(ctx, out.data(), &n, kPlain.data(), static_cast<int>(kPlain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &n);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(digest.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

void BM_OpenSslSha256(benchmark::State& state) {
  Digest digest{};
  for (auto _ : state) {
    SHA256(kPlain.data(), kPlain.size(), digest.data());
    benchmark::DoNotOptimize(digest.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

void BM_SealStream(benchmark::State& state) {
  ReusedSink sink;
  sink.bytes.reserve(encrypted_size_for(kBufferBytes));
  for (auto _ : state) {
    sink.bytes.clear();
    MemorySource in(kPlain);
    if (!seal_stream(in, sink, kKey, kPrefix)) throw std::runtime_error("seal failed");
    benchmark::DoNotOptimize(sink.bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

// A picked file is read from disk (here from the page cache) into the sealing's
// buffers, batch by batch.
void BM_SealFromFile(benchmark::State& state) {
  char path[] = "/tmp/vy-file-crypto-bench-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0 || ::write(fd, kPlain.data(), kPlain.size()) != static_cast<ssize_t>(kPlain.size())) {
    state.SkipWithError("could not write the plaintext file");
    return;
  }
  ::unlink(path);
  ReusedSink sink;
  sink.bytes.reserve(encrypted_size_for(kBufferBytes));
  for (auto _ : state) {
    sink.bytes.clear();
    ::lseek(fd, 0, SEEK_SET);
    FdSource in(fd);
    if (!seal_stream(in, sink, kKey, kPrefix)) throw std::runtime_error("seal failed");
    benchmark::DoNotOptimize(sink.bytes.data());
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

void BM_DecryptStream(benchmark::State& state) {
  ReusedSink sealed;
  MemorySource plain(kPlain);
  if (!seal_stream(plain, sealed, kKey, kPrefix)) throw std::runtime_error("seal failed");
  Digest digest{};
  SHA256(kPlain.data(), kPlain.size(), digest.data());
  ReusedSink sink;
  sink.bytes.reserve(kBufferBytes);
  for (auto _ : state) {
    sink.bytes.clear();
    MemorySource in(sealed.bytes);
    if (!decrypt_stream(in, sink, kKey, kBufferBytes, digest)) throw std::runtime_error("open failed");
    benchmark::DoNotOptimize(sink.bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

BENCHMARK(BM_OpenSslAes256Gcm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslAes256GcmAndSha256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslSha256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SealStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SealFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecryptStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// The usual table, then each seal's median rate beside the digest's.
class ShareReporter : public benchmark::ConsoleReporter {
 public:
  ShareReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      seconds_[r.run_name.function_name].push_back(r.real_accumulated_time / static_cast<double>(r.iterations));
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double sha = median("BM_OpenSslSha256");
    if (sha <= 0) return;
    auto& out = GetOutputStream();
    out << "\nMedian rates beside SHA-256 alone of the same buffer (" << rate(sha) << "; goal at least 0.90):\n";
    for (const auto& [name, what] : {std::pair{"BM_SealStream", "seal from memory"},
                                     std::pair{"BM_SealFromFile", "seal from a file"},
                                     std::pair{"BM_DecryptStream", "open from memory"},
                                     std::pair{"BM_OpenSslAes256Gcm", "AES-256-GCM alone"}}) {
      const double t = median(name);
      if (t <= 0) continue;
      char share[16];
      std::snprintf(share, sizeof share, "%.2f", sha / t);
      out << "  " << what << ": " << rate(t) << ", " << share << " of SHA-256\n";
    }
    out.flush();
  }

 private:
  double median(const std::string& name) const {
    auto it = seconds_.find(name);
    if (it == seconds_.end() || it->second.empty()) return -1;
    auto v = it->second;
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  static std::string rate(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f GB/s", static_cast<double>(kBufferBytes) / seconds / 1e9);
    return buf;
  }
  std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace
}  // namespace murmelo::core::file_crypto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  murmelo::core::file_crypto::ShareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
