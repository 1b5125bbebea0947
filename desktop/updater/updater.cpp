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
#include <fstream>

#include "api/http_client.h"
#include "config/semver.h"
#include "crypto/ed25519.h"
#include "json/base64.h"
#include "text/unicode_text.h"
#include "logging/log.h"

extern char** environ;

namespace vy::desktop {
namespace {

using config::SemVer;
namespace crypto = murmelo::e2e::crypto;

std::string trimmed_version(std::string_view text) {
  auto out = murmelo::unicode::trim_lossy(text);
  return out.substr(std::min(out.find_first_not_of('v'), out.size()));
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Identifier lists in semantic-version order; an empty list orders first.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = all_digits(a[i]), bn = all_digits(b[i]);
    if (an && bn) {
      // No leading zeros in numeric identifiers: the longer is larger.
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    } else if (an != bn) {
      return an ? -1 : 1;
    } else if (a[i] != b[i]) {
      return a[i] < b[i] ? -1 : 1;
    }
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre)) return c;
  return compare_identifiers(a.build, b.build);
}

std::optional<std::vector<std::uint8_t>> b64(std::string_view text) { return murmelo::json::base64_decode(text); }

// The lines of a small text file, without their line ends ("\r\n" or "\n").
std::vector<std::string_view> lines(std::string_view text) {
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
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_blake2b512(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx, data.data(), data.size()) == 1 && EVP_DigestFinal_ex(ctx, out.data(), &len) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok || len != 64) return std::nullopt;
  return out;
}

void log_failure(const std::string& text) {
  murmelo::core::logging::logger("vy_desktop::updater")->info("update check failed error={}", text);
}

std::string transport_text(const murmelo::core::TransportFailure& f) {
  if (f.timeout) return "timed out";
  if (f.body_too_large) return "the answer is too large";
  std::string out;
  for (const auto& c : f.chain) out += (out.empty() ? "" : ": ") + c;
  return out.empty() ? "the request failed" : out;
}

struct Release {
  std::string version;
  std::string url;
  std::string signature;  // the signature file's text
  bool critical = false;
  std::optional<std::string> min_version;
};

std::expected<Release, std::string> read_release(std::string_view body, const std::string& platform) {
  boost::system::error_code ec;
  auto doc = boost::json::parse(body, ec);
  if (ec || !doc.is_object()) return std::unexpected("the release document is not a JSON object");
  const auto& o = doc.as_object();
  Release r;
  const auto* version = o.if_contains("version");
  if (!version || !version->is_string()) return std::unexpected("the release document has no version");
  r.version = std::string(version->as_string());
  if (const auto* c = o.if_contains("critical"); c && c->is_bool()) r.critical = c->as_bool();
  if (const auto* m = o.if_contains("min_version"); m && m->is_string()) r.min_version = std::string(m->as_string());
  const auto* platforms = o.if_contains("platforms");
  const auto* entry = platforms && platforms->is_object() ? platforms->as_object().if_contains(platform) : nullptr;
  if (!entry || !entry->is_object()) return std::unexpected("the release has no package for " + platform);
  const auto* url = entry->as_object().if_contains("url");
  const auto* sig = entry->as_object().if_contains("signature");
  if (!url || !url->is_string() || !sig || !sig->is_string())
    return std::unexpected("the release's package entry for " + platform + " is not valid");
  r.url = std::string(url->as_string());
  auto sig_text = b64(std::string_view(sig->as_string()));
  if (!sig_text) return std::unexpected("the release's package signature is not base64");
  r.signature.assign(sig_text->begin(), sig_text->end());
  return r;
}

std::expected<void, std::string> keep_package(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("could not create " + path.parent_path().string() + ": " + ec.message());
  ::chmod(path.parent_path().c_str(), 0700);
  std::filesystem::remove(path, ec);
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
  if (::close(fd) != 0) return std::unexpected("could not write " + path.string());
  return {};
}

}  // namespace

bool version_below(std::string_view current, std::optional<std::string_view> required) {
  if (!required) return false;
  auto a = config::parse_semver(trimmed_version(current));
  auto b = config::parse_semver(trimmed_version(*required));
  if (!a || !b) return false;
  return compare(*a, *b) < 0;
}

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

std::expected<void, std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                                 std::string_view signature_file) {
  auto l = lines(signature_file);
  if (l.size() < 4 || !l[0].starts_with("untrusted comment:") || !l[2].starts_with("trusted comment: "))
    return std::unexpected("the signature file is not in the minisign format");
  auto sig = b64(l[1]);
  auto global = b64(l[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return std::unexpected("the signature file is not in the minisign format");
  bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected("the signature algorithm is not supported");
  if (!std::equal(sig->begin() + 2, sig->begin() + 10, key.key_id.begin(), key.key_id.end()))
    return std::unexpected("the package was signed with another key");
  crypto::BytesView signature(sig->data() + 10, 64);
  bool ok;
  if (prehashed) {
    auto digest = blake2b512(data);
    if (!digest) return std::unexpected("could not hash the package");
    ok = crypto::ed25519_verify(key.public_key, *digest, signature);
  } else {
    ok = crypto::ed25519_verify(key.public_key, crypto::as_bytes(data), signature);
  }
  if (!ok) return std::unexpected("the package signature does not match");
  std::vector<std::uint8_t> signed_comment(signature.begin(), signature.end());
  auto comment = l[2].substr(std::string_view("trusted comment: ").size());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!crypto::ed25519_verify(key.public_key, signed_comment, *global))
    return std::unexpected("the trusted comment's signature does not match");
  return {};
}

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

std::string update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

murmelo::core::Task<std::expected<UpdateAnswer, std::string>> check_for_update(UpdaterSettings s,
                                                                              std::optional<std::string> required) {
  using murmelo::core::HttpClient;
  using murmelo::core::HttpClientOptions;
  using murmelo::core::HttpRequest;
  auto fail = [](std::string text) -> std::expected<UpdateAnswer, std::string> {
    log_failure(text);
    return std::unexpected(std::move(text));
  };
  std::optional<std::string_view> req;
  if (required) req = *required;
  UpdateAnswer answer{s.current_version, std::nullopt, false, version_below(s.current_version, req)};

  auto key_file = b64(s.public_key_b64);
  if (!key_file) co_return fail("the update key is not base64");
  auto key = parse_minisign_key(std::string_view(reinterpret_cast<const char*>(key_file->data()), key_file->size()));
  if (!key) co_return fail(key.error());
  auto executor = co_await boost::asio::this_coro::executor;

  HttpClientOptions feed_options;
  feed_options.user_agent = s.user_agent;
  feed_options.total_timeout = std::chrono::seconds(30);
  feed_options.max_body_bytes = 1024 * 1024;
  auto feed = HttpClient::create(executor, feed_options);
  HttpRequest doc_request(feed, "GET", s.endpoint);
  doc_request.header("Accept", "application/json");
  auto doc = co_await feed->send(doc_request);
  if (!doc) co_return fail("could not fetch the release document: " + transport_text(doc.error()));
  if (doc->status < 200 || doc->status > 299)
    co_return fail("the update feed answered with status " + std::to_string(doc->status));
  auto release = read_release(doc->body, s.platform);
  if (!release) co_return fail(release.error());
  if (!config::parse_semver(trimmed_version(release->version)))
    co_return fail("the release's version is not a valid version");
  if (!version_below(s.current_version, release->version)) co_return answer;

  auto url = boost::urls::parse_absolute_uri(release->url);
  if (!url || url->scheme() != "https") co_return fail("the package address is not an https address");
  HttpClientOptions package_options;
  package_options.user_agent = s.user_agent;
  package_options.read_timeout = std::chrono::seconds(60);
  package_options.max_body_bytes = s.max_package_bytes;
  auto downloads = HttpClient::create(executor, package_options);
  HttpRequest package_request(downloads, "GET", release->url);
  auto package = co_await downloads->send(package_request);
  if (!package) co_return fail("could not download the update: " + transport_text(package.error()));
  if (package->status < 200 || package->status > 299)
    co_return fail("the update download answered with status " + std::to_string(package->status));
  if (auto announced = package->header("content-length"))
    if (*announced != std::to_string(package->body.size())) co_return fail("the update download was cut short");

  // Nothing of the package is kept or run before its signature holds.
  if (auto ok = verify_minisign(*key, package->body, release->signature); !ok)
    co_return fail("the update's signature is not valid: " + ok.error());

  auto path = s.download_dir / ("update-" + trimmed_version(release->version));
  auto keep_and_install = [&s, &path, bytes = std::move(package->body)]() -> std::expected<void, std::string> {
    if (auto kept = keep_package(path, bytes); !kept) return std::unexpected("could not keep the update: " + kept.error());
    if (!s.install) return std::unexpected("installing updates is not available");
    if (auto started = s.install(path); !started)
      return std::unexpected("could not start the installer: " + started.error());
    return {};
  };
  std::expected<void, std::string> installed;
  if (s.runtime) installed = co_await s.runtime->blocking(std::move(keep_and_install));
  else installed = keep_and_install();
  if (!installed) co_return fail(installed.error());

  answer.version = release->version;
  answer.critical = release->critical || (release->min_version && version_below(s.current_version, *release->min_version)) ||
                    answer.below;
  co_return answer;
}

std::expected<void, std::string> start_installer(const std::filesystem::path& package) {
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return std::unexpected("posix_spawnattr_init failed");
  // Its own session: the installer outlives this process, which ends next.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::string program = package.string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string("could not run ") + program + ": " + std::strerror(rc));
  return {};
}

}  // namespace vy::desktop
