/*
 * Checks a feed for a newer release, downloads and verifies its package, keeps it on disk and
 * later runs it as the installer. check_for_update does the first part as a coroutine and hands
 * back a ReadyPackage that owns an open descriptor; install_pending_update takes such a package
 * from shared, mutex-guarded state and starts it at most once. The order matters: the signature is
 * verified on the downloaded bytes before anything is written, then again on the bytes read back
 * through the descriptor that is later executed. Version comparison decides both whether a release
 * is offered and whether it is critical.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <fstream>
#include <span>

#include "api/http_client.h"
#include "api/send.h"
#include "bridge/command_error.h"
#include "config/semver.h"
#include "files/user_umask.h"
#include "json/base64.h"
#include "result/try.h"
#include "text/unicode_text.h"
#include "logging/log.h"
#include "shell/repeated.h"
#include "updater/release.h"

extern char** environ;

namespace vy::desktop {
namespace {

using config::SemVer;

// Strips surrounding space and then every leading 'v', so "v1.2.3" becomes "1.2.3". Text of
// nothing but 'v' has no other character to find; the min turns npos into the size and the result
// is empty rather than an out-of-range throw.
std::string trimmed_version(std::string_view text) {
  auto out = murmelo::unicode::trim_lossy(text);
  return out.substr(std::min(out.find_first_not_of('v'), out.size()));
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Identifier lists in semantic-version order; an empty list orders first.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Compares as far as both lists reach. "alpha.2" is below "alpha.10": the first identifiers are
  // equal, then "2" is shorter than "10". Comparing digit strings by length and then by text also
  // avoids overflow on long numbers.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = all_digits(a[i]), bn = all_digits(b[i]);
    if (an && bn) {
      // No leading zeros in numeric identifiers: the longer is larger.
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    } else if (an != bn) {
      // A numeric identifier orders below one with letters, so "1.0.0-1" is below "1.0.0-alpha".
      return an ? -1 : 1;
    } else if (a[i] != b[i]) {
      return a[i] < b[i] ? -1 : 1;
    }
  }
  // With equal shared identifiers the longer list is larger: "alpha" is below "alpha.1".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release comes before its release, so 1.0.0-rc is below 1.0.0. compare_identifiers puts
  // an empty list first, the opposite of what is needed here, so this case must be settled before
  // it is called.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  // Build metadata never orders versions.
  return compare_identifiers(a.pre, b.pre);
}

std::optional<std::vector<std::uint8_t>> b64(std::string_view text) { return murmelo::json::base64_decode(text); }

// The lines of a small text file, without their line ends ("\r\n" or "\n").
std::vector<std::string_view> lines(std::string_view text) {
  // The views point into `text`, which must outlive them. A final line end adds no empty line:
  // "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> blake2b512(std::string_view data) {
  std::vector<std::uint8_t> out(64);
  unsigned len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The chain stops at the first failing call, and freeing a null context is harmless, so there is
  // one exit path for every outcome.
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_blake2b512(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx, data.data(), data.size()) == 1 && EVP_DigestFinal_ex(ctx, out.data(), &len) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok || len != 64) return std::nullopt;
  return out;
}

using Bytes = std::span<const std::uint8_t>;

Bytes bytes_of(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// A minisign signature is plain Ed25519; OpenSSL checks it, so the program needs
// nothing of the encryption library here.
bool ed25519_verify(Bytes public_key, Bytes message, Bytes signature) {
  // The lengths are checked first, so a short buffer never reaches OpenSSL.
  if (public_key.size() != 32 || signature.size() != 64) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  EVP_MD_CTX* ctx = key ? EVP_MD_CTX_new() : nullptr;
  // Ed25519 does its own hashing, so no digest is named and the message is given in one call.
  // EVP_DigestVerify returns 1 only for a match; 0 and negative errors both count as a failed
  // check.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

// A build whose update feed is not reachable fails every check the same way.
std::unexpected<UpdateFailure> failure(vy::shell::Repeated& said, std::string code, std::string text) {
  // Logging comes first because `text` is moved into the result on the next line.
  said.say(murmelo::core::logging::logger("vy_desktop::updater"), text, "update check failed error={}", text);
  return std::unexpected(UpdateFailure{std::move(code), std::move(text)});
}

constexpr const char* kFailed = codes::update_failed;
constexpr const char* kSignature = codes::update_signature_invalid;

// The installer's file: regular, ours, not writable by others, and exactly the size
// that was downloaded.
std::expected<std::string, std::string> read_kept(int fd, std::size_t size) {
  struct stat st {};
  // The checks use fstat on the open descriptor, not the path, so they describe the very file that
  // is read below. The mask 022 is the write bits of group and others; the 0700 that keep_package
  // creates with passes it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0 ||
      static_cast<std::size_t>(st.st_size) != size)
    return std::unexpected("the kept update is not the file that was written");
  std::string out(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    // pread may return fewer bytes than asked, so the loop continues at `done`; it also leaves the
    // descriptor's own offset where it was. A return of 0 before `size` bytes means the file
    // shrank after fstat and is an error.
    ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected("could not read the kept update");
    done += static_cast<std::size_t>(n);
  }
  return out;
}

std::string transport_text(const murmelo::core::TransportFailure& f) {
  // A timeout or an oversized body gets a fixed text ahead of the chain. Otherwise the causes are
  // joined in order: "connect" and "refused" become "connect: refused".
  if (f.timeout) return "timed out";
  if (f.body_too_large) return "the answer is too large";
  std::string out;
  for (const auto& c : f.chain) out += (out.empty() ? "" : ": ") + c;
  return out.empty() ? "the request failed" : out;
}

std::expected<void, std::string> keep_package(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("could not create " + path.parent_path().string() + ": " + ec.message());
  ::chmod(path.parent_path().c_str(), 0700);
  // An earlier file of the same name is removed so the exclusive create can succeed. An error here
  // needs no check of its own: if the name is still taken, O_EXCL makes the open fail.
  std::filesystem::remove(path, ec);
  // O_EXCL guarantees a new file, never one that someone already holds open, and O_NOFOLLOW
  // refuses a symbolic link. The owner's execute bit is needed for fexecve later.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (fd < 0) return std::unexpected("could not create " + path.string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return std::unexpected("could not write " + path.string());
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return std::unexpected("could not write " + path.string());
  return {};
}

}  // namespace

// True only when both versions parse and `current` orders strictly before `required`. With no
// requirement, or with text that isn't a version, the answer is false, so callers that need to
// tell bad text apart must parse it themselves, as check_for_update does for the release.
bool version_below(std::string_view current, std::optional<std::string_view> required) {
  if (!required) return false;
  auto a = config::parse_semver(trimmed_version(current));
  auto b = config::parse_semver(trimmed_version(*required));
  if (!a || !b) return false;
  return compare(*a, *b) < 0;
}

// Takes the first non-empty line that isn't the untrusted comment. Its decoded 42 bytes are 2 for
// the algorithm, 8 for the key id and 32 for the public key, which is why the slices start at 2
// and 10.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
  auto all = lines(text);
  std::string_view key_line;
  for (auto l : all)
    if (!l.empty() && !l.starts_with("untrusted comment:")) {
      key_line = l;
      break;
    }
  auto raw = b64(key_line);
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected("the update key is not a minisign Ed25519 public key");
  return MinisignKey{{raw->begin() + 2, raw->begin() + 10}, {raw->begin() + 10, raw->end()}};
}

// Expects four lines: untrusted comment, package signature, trusted comment, and a second
// signature that covers the first one together with the trusted comment. The comment is returned
// only after both signatures hold, so callers may rely on what it says.
std::expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                                        std::string_view signature_file) {
  auto l = lines(signature_file);
  if (l.size() < 4 || !l[0].starts_with("untrusted comment:") || !l[2].starts_with("trusted comment: "))
    return std::unexpected("the signature file is not in the minisign format");
  auto sig = b64(l[1]);
  auto global = b64(l[3]);
  // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature itself.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return std::unexpected("the signature file is not in the minisign format");
  bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected("the signature algorithm is not supported");
  // The key id only tells which key was used and gives a clearer error; the proof is the signature
  // check below.
  if (!std::equal(sig->begin() + 2, sig->begin() + 10, key.key_id.begin(), key.key_id.end()))
    return std::unexpected("the package was signed with another key");
  // This is a view into `sig`, which has to stay alive and unchanged until the last verification.
  Bytes signature(sig->data() + 10, 64);
  bool ok;
  // "ED" signs the BLAKE2b-512 hash of the package and "Ed" the package bytes themselves, so the
  // same signature can't be checked the other way round.
  if (prehashed) {
    auto digest = blake2b512(data);
    if (!digest) return std::unexpected("could not hash the package");
    ok = ed25519_verify(key.public_key, *digest, signature);
  } else {
    ok = ed25519_verify(key.public_key, bytes_of(data), signature);
  }
  if (!ok) return std::unexpected("the package signature does not match");
  // The second signature is over the 64 raw signature bytes followed by the comment text without
  // its "trusted comment: " prefix. This ties the comment to this package: a comment taken from
  // another signature file fails here.
  std::vector<std::uint8_t> signed_comment(signature.begin(), signature.end());
  auto comment = l[2].substr(std::string_view("trusted comment: ").size());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!ed25519_verify(key.public_key, signed_comment, *global))
    return std::unexpected("the trusted comment's signature does not match");
  return std::string(comment);
}

// Fields are separated by a space or a tab and the first match wins: "file:app version:1.2.3"
// gives "1.2.3". Doubled separators only produce empty fields, which don't match.
std::optional<std::string> trusted_comment_version(std::string_view comment) {
  constexpr std::string_view key = "version:";
  while (!comment.empty()) {
    auto end = comment.find_first_of(" \t");
    auto field = comment.substr(0, end);
    if (field.starts_with(key)) return std::string(field.substr(key.size()));
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Closes the descriptor held so far, then takes the other's and leaves -1 there, so each
// descriptor has one owner and is closed once. The self-assignment test keeps it from closing the
// descriptor it is about to keep.
ReadyPackage& ReadyPackage::operator=(ReadyPackage&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    version_ = std::move(other.version_);
    path_ = std::move(other.path_);
  }
  return *this;
}

// Only the descriptor is released; the file stays on disk.
ReadyPackage::~ReadyPackage() {
  if (fd_ >= 0) ::close(fd_);
}

// Strings go through the JSON serializer for quoting and escaping. A missing version is written as
// null, so the key is present in either case.
std::string update_answer_json(const UpdateAnswer& a) {
  std::string out = "{\"current\":" + boost::json::serialize(boost::json::string(a.current));
  out += ",\"version\":";
  out += a.version ? boost::json::serialize(boost::json::string(*a.version)) : "null";
  out += ",\"critical\":";
  out += a.critical ? "true" : "false";
  out += ",\"below\":";
  out += a.below ? "true" : "false";
  out += '}';
  return out;
}

std::string reply_text(const UpdateAnswer& answer) { return update_answer_json(answer); }

std::string update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

murmelo::core::Task<std::expected<UpdateOutcome, UpdateFailure>> check_for_update(
    UpdaterSettings s, std::optional<std::string> required) {
  using murmelo::core::HttpClient;
  using murmelo::core::HttpClientOptions;
  using murmelo::core::HttpRequest;
  // Callers that pass `failures` share one record of repeated failures across checks; otherwise
  // this check gets its own.
  auto said = s.failures ? s.failures : std::make_shared<vy::shell::Repeated>();
  auto fail = [said](std::string code, std::string text) { return failure(*said, std::move(code), std::move(text)); };
  auto transport = [&fail](const char* doing, const murmelo::core::TransportFailure& f) {
    return fail(murmelo::core::client_error_code(murmelo::core::map_transport_error(f)),
                std::string(doing) + ": " + transport_text(f));
  };
  std::optional<std::string_view> req;
  if (required) req = *required;
  // `below` depends only on the running version and the requirement, so it is settled before any
  // request and is also returned when no newer release is found.
  UpdateOutcome outcome{UpdateAnswer{s.current_version, std::nullopt, false, version_below(s.current_version, req)},
                        std::nullopt};

  // The key is decoded before the first request, so a bad key fails the check without any network
  // traffic.
  auto key_file = b64(s.public_key_b64);
  if (!key_file) co_return fail(kFailed, "the update key is not base64");
  auto key = parse_minisign_key(std::string_view(reinterpret_cast<const char*>(key_file->data()), key_file->size()));
  if (!key) co_return fail(kFailed, key.error());
  auto executor = co_await boost::asio::this_coro::executor;

  HttpClientOptions feed_options;
  feed_options.user_agent = s.user_agent;
  feed_options.total_timeout = std::chrono::seconds(30);
  feed_options.max_body_bytes = 1024 * 1024;
  auto feed = HttpClient::create(executor, feed_options);
  HttpRequest doc_request(feed, "GET", s.endpoint);
  doc_request.header("Accept", "application/json");
  auto doc = co_await feed->send(doc_request);
  if (!doc) co_return transport("could not fetch the release document", doc.error());
  if (doc->status < 200 || doc->status > 299)
    co_return fail(kFailed, "the update feed answered with status " + std::to_string(doc->status));
  auto release = read_release(doc->body, s.platform);
  if (!release) co_return fail(kFailed, release.error());
  // version_below answers false for an unreadable version, which would look like "no update". This
  // turns it into an error, and it also makes the later dereference of `b` valid.
  if (!config::parse_semver(trimmed_version(release->version)))
    co_return fail(kFailed, "the release's version is not a valid version");
  // An offer that is not newer (an older package included) is never fetched.
  said->clear();
  if (!version_below(s.current_version, release->version)) co_return outcome;

  auto url = boost::urls::parse_absolute_uri(release->url);
  if (!url || url->scheme() != "https") co_return fail(kFailed, "the package address is not an https address");
  HttpClientOptions package_options;
  package_options.user_agent = s.user_agent;
  package_options.read_timeout = std::chrono::seconds(60);
  package_options.max_body_bytes = s.max_package_bytes;
  auto downloads = HttpClient::create(executor, package_options);
  HttpRequest package_request(downloads, "GET", release->url);
  auto package = co_await downloads->send(package_request);
  if (!package) co_return transport("could not download the update", package.error());
  if (package->status < 200 || package->status > 299)
    co_return fail(kFailed, "the update download answered with status " + std::to_string(package->status));
  // The lengths are compared as decimal text, so this must run before the body is moved into
  // `keep`. An answer without the header skips the comparison.
  if (auto announced = package->header("content-length"))
    if (*announced != std::to_string(package->body.size()))
      co_return fail(kFailed, "the update download was cut short");

  // Nothing of the package is kept before its signature holds.
  auto comment = verify_minisign(*key, package->body, release->signature);
  if (!comment) co_return fail(kSignature, "the update's signature is not valid: " + comment.error());
  if (auto signed_version = trusted_comment_version(*comment)) {
    auto a = config::parse_semver(trimmed_version(*signed_version));
    auto b = config::parse_semver(trimmed_version(release->version));
    // The signed version must equal the offered one, so a correctly signed older package can't be
    // offered under a newer number. The comparison ignores a leading 'v' and build metadata:
    // "v1.2.3" matches "1.2.3+5".
    if (!a || compare(*a, *b) != 0)
      co_return fail(kSignature, "the package is signed as version " + *signed_version + ", the feed offers " +
                                     release->version);
  }

  auto path = s.download_dir / ("update-" + trimmed_version(release->version));
  // `path`, `key` and `release` are captured by reference; they live in the coroutine frame, which
  // stays in place while the co_await below is suspended. Only the package bytes are moved in.
  auto keep = [&path, &key, &release, &version = release->version,
               bytes = std::move(package->body)]() -> std::expected<ReadyPackage, std::string> {
    if (auto kept = keep_package(path, bytes); !kept) return std::unexpected("could not keep the update: " + kept.error());
    // From here on the package is this descriptor: it is checked again through it and
    // the installer is started from it, whatever happens to the name.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::unexpected("could not open the kept update");
    // Takes ownership of `fd` before the checks that can fail, so an early return closes it.
    ReadyPackage ready(fd, version, path);
    VY_TRY(auto text, read_kept(fd, bytes.size()));
    if (auto again = verify_minisign(*key, text, release->signature); !again)
      return std::unexpected("the kept update is not the package that was verified");
    return ready;
  };
  std::optional<std::expected<ReadyPackage, std::string>> ready;
  // File writes and the second verification block, so they are handed to run_blocking rather than
  // done inline in the coroutine.
  ready.emplace(co_await murmelo::core::run_blocking(s.runtime ? &s.runtime->blocking_pool() : nullptr, std::move(keep)));
  if (!*ready) co_return fail(kFailed, ready->error());

  auto& answer = outcome.answer;
  answer.version = release->version;
  // Any one of three causes makes the update critical: the feed's flag, a running version below
  // min_version, or one below the caller's requirement. Running 1.2.0 with min_version 1.3.0 is
  // critical even if the flag is false.
  answer.critical = release->critical || (release->min_version && version_below(s.current_version, *release->min_version)) ||
                    answer.below;
  outcome.package.emplace(std::move(**ready));
  co_return outcome;
}

namespace {

// Closes descriptors [first, last] in a forked child: only calls safe there.
void close_between(unsigned first, unsigned last, long open_max) {
  if (first > last) return;
  // If the kernel refuses close_range, the descriptors are closed one by one. That loop is capped
  // at 2^20, or at 1024 when no limit is known, because `last` can be the largest unsigned value.
  if (::close_range(first, last, 0) == 0) return;
  const unsigned end = open_max > 0 ? static_cast<unsigned>(std::min<long>(open_max, 1L << 20)) : 1024u;
  for (unsigned d = first; d <= last && d < end; ++d) ::close(static_cast<int>(d));
}

// Closes the gaps around the two descriptors to keep. With 5 and 8 it closes 3 to 4, 6 to 7, and 9
// upwards. Clamping to 3 keeps the standard streams out of the ranges.
void close_from_3_but(int lowest, int highest, long open_max) {
  const unsigned lo = static_cast<unsigned>(std::max(lowest, 3)), hi = static_cast<unsigned>(std::max(highest, 3));
  if (lo > 3) close_between(3, lo - 1, open_max);
  if (hi > lo + 1) close_between(lo + 1, hi - 1, open_max);
  close_between(hi + 1, ~0U, open_max);
}

}  // namespace

std::expected<void, std::string> start_installer(const ReadyPackage& package) {
  // Everything the child needs is made before the fork: after it only calls that are
  // safe in a child of a threaded process.
  std::string program = package.path().string();
  char* argv[] = {program.data(), nullptr};
  int report[2];
  // The pipe carries the child's exec error. Its write end is close-on-exec, so a successful exec
  // closes it and the parent reads end of file, while a failed one sends errno.
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe2: ") + std::strerror(errno));
  const int fd = package.fd();
  const int lowest = std::min(fd, report[1]), highest = std::max(fd, report[1]);
  const long open_max = ::sysconf(_SC_OPEN_MAX);
  pid_t pid = ::fork();
  if (pid < 0) {
    // errno is saved first because the close calls may change it.
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(std::string("fork: ") + std::strerror(e));
  }
  if (pid == 0) {
    ::setsid();  // the installer outlives this process
    murmelo::files::restore_user_umask();  // a program of the user's, not this one's 077
    // Nothing of this process goes with it (sockets, databases, other files) but the
    // standard streams, the package and the report pipe.
    close_from_3_but(lowest, highest, open_max);
    // A script's interpreter opens the package through /proc/self/fd: keep it open.
    ::fcntl(fd, F_SETFD, 0);
    ::fexecve(fd, argv, environ);
    int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  int child_error = 0;
  ssize_t n;
  // The parent's own write end has to be closed by now, or this read would never see end of file.
  // A result of 0 means the exec went through; it says nothing about how the installer fares
  // afterwards.
  do n = ::read(report[0], &child_error, sizeof child_error);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n > 0) return std::unexpected("could not run " + program + ": " + std::strerror(child_error));
  return {};
}

bool install_pending_update(PendingUpdate& pending) {
  // The lock is held through the start, so two callers can't both pass the test below.
  std::lock_guard lock(pending.mutex);
  if (!pending.ready || pending.started) return false;
  // Set before the attempt and not reset on failure: one package gets one attempt, and later calls
  // return false.
  pending.started = true;
  auto log = murmelo::core::logging::logger("vy_desktop::updater");
  if (auto started = start_installer(*pending.ready); !started) {
    log->info("could not start the update's installer error={}", started.error());
    return false;
  }
  log->info("started the installer of version {}", pending.ready->version());
  return true;
}

bool is_real_update_feed(std::string_view endpoint) {
  constexpr std::string_view scheme = "https://";
  if (!endpoint.starts_with(scheme)) return false;
  // The host runs to the next '/' or, without one, to the end: npos minus 8 is still larger than
  // any remaining length.
  std::string host(endpoint.substr(scheme.size(), endpoint.find('/', scheme.size()) - scheme.size()));
  if (auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
  for (char& ch : host) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  while (host.ends_with('.')) host.pop_back();
  if (host.empty()) return false;
  for (std::string_view reserved : {"example", "invalid", "test", "localhost"}) {
    if (host == reserved) return false;
    // The character before the suffix must be a dot, so "a.test" is refused while "latest" is not.
    if (host.size() > reserved.size() && host.ends_with(reserved) && host[host.size() - reserved.size() - 1] == '.') return false;
  }
  return true;
}

}  // namespace vy::desktop
