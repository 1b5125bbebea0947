/*
 * Fetches the encrypted blob of one attachment and turns it into the kept copy other code opens.
 * fetch_encrypted_attachment first asks check_kept_copy whether a usable copy is already there,
 * and only then downloads. The blob goes through a temporary file of random name, which
 * decrypt_file reads once it is closed. Disk checks and decryption run through run_blocking, while
 * waits between attempts suspend the coroutine.
 */
#include "chat/files/encrypted_fetch.h"
#include "files/private_dirs.h"

#include <openssl/crypto.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstdio>
#include <memory>

#include "chat/files/transfer.h"
#include "file_crypto/file_errors.h"
#include "session/session_end.h"

namespace murmelo::core {

namespace fs = std::filesystem;

// The declared copy operations leave the type without a move, so std::move on a ref copies it too.
// Each copy wipes its own key here.
EncryptedFileRef::~EncryptedFileRef() { OPENSSL_cleanse(key.data(), key.size()); }

// An empty file still has one chunk, and so one tag: size 0 gives 11 + 0 + 16 = 27. Size 65537
// needs two chunks: 11 + 65537 + 32 = 65580.
std::uint64_t expected_encrypted_size(std::uint64_t size) {
  const std::uint64_t chunks = size == 0 ? 1 : (size + kFileChunk - 1) / kFileChunk;
  return kFileHeader + size + kFileTag * chunks;
}

// Only the extension comes from the received name, and only if it is plain ASCII: "a.tar.gz" adds
// ".gz", while "notes." and "a.b/c" add nothing. A separator in the name therefore cannot change
// the folder.
fs::path e2e_file_cache_path(const fs::path& e2e_dir, const std::string& name, const Uuid& upload) {
  std::string file = upload.to_string();
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) {
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    const bool plain = !ext.empty() && ext.size() <= 10 && std::all_of(ext.begin(), ext.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (plain) file += "." + std::string(ext);
  }
  return e2e_dir / file;
}

namespace {

struct Closer {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

Task<void> sleep_for(std::chrono::milliseconds d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// Matches only an error the server itself answered with; other failures end the fetch at once.
bool is_not_ready(const ClientError& e) {
  const auto* s = e.get<ClientError::Server>();
  return s && s->code == codes::file_not_ready;
}

}  // namespace

Task<Result<KeptCopy>> fetch_encrypted_attachment(const ChatParts& chat, EncryptedFileRef ref, fs::path path,
                                                  FileKey at_rest, std::chrono::milliseconds retry_base) {
  // Wipes this coroutine's at-rest key on every way out. The key in the returned copy is a
  // separate one, now the caller's to protect.
  struct Wiped {
    FileKey& key;
    ~Wiped() { file_crypto::wipe(key); }
  } wiped{at_rest};
  auto check = [&path, &at_rest, size = ref.size, sha = ref.sha256] { return check_kept_copy(path, at_rest, size, sha); };
  auto kept = co_await run_blocking(chat.session.blocking, check);
  // An outer error ends the fetch, whereas an empty inner value means there is no copy to use and
  // the download goes ahead.
  if (!kept) co_return std::unexpected(std::move(kept.error()));
  if (*kept) co_return std::move(**kept);
  std::error_code ec;
  const fs::path folder = path.parent_path();
  if (folder.empty()) co_return std::unexpected(e2e_file_error(std::string_view("no folder")));
  files::create_private_directories(folder, ec);
  if (ec) co_return std::unexpected(e2e_file_error(ec));

  const std::uint64_t expected = expected_encrypted_size(ref.size);
  const fs::path down = folder / (random_file_uuid().to_string() + ".down");
  // Takes its own error code so that a failed removal never replaces the result being returned.
  auto remove_down = [&down] {
    std::error_code rec;
    fs::remove(down, rec);
  };
  std::chrono::milliseconds delay = retry_base;
  // Attempts 0 to 4 may wait and retry: 250, 500, 1000, 2000 and 4000 ms by default. The sixth
  // answer is final.
  for (int attempt = 0;; ++attempt) {
    // The "x" mode refuses an existing file, so each retry depends on remove_down having run
    // before it.
    std::unique_ptr<std::FILE, Closer> out(std::fopen(down.c_str(), "wbx"));
    if (!out) co_return std::unexpected(e2e_file_error(std::string_view("could not create the download file")));
    std::uint64_t received = 0;
    std::optional<ClientError> failed;
    std::FILE* o = out.get();
    auto sink = [&](std::string_view chunk) {
      received += chunk.size();
      // Stops an overlong body before the excess reaches the disk.
      if (received > expected) {
        failed = ClientError::code(codes::e2e_file_damaged);
        return false;
      }
      if (std::fwrite(chunk.data(), 1, chunk.size(), o) != chunk.size()) {
        failed = e2e_file_error(std::string_view("could not write the download file"));
        return false;
      }
      return true;
    };
    auto answer = co_await with_session_token(chat.session, [&](std::string_view token) {
      return send_transfer_request(chat.session.api, token, "v1/files/" + ref.upload.to_string(), std::nullopt,
                                   sink);
    });
    // The flush result must be taken while the stream is open; the stream is then closed before
    // the file is removed or decrypted.
    const bool flushed = std::fflush(o) == 0;
    out.reset();
    // Tested before the answer, so the sink's own reason is the one reported.
    if (failed) {
      remove_down();
      co_return std::unexpected(std::move(*failed));
    }
    if (!answer) {
      remove_down();
      if (is_not_ready(answer.error()) && attempt < 5) {
        co_await sleep_for(delay);
        delay *= 2;
        continue;
      }
      co_return std::unexpected(std::move(answer.error()));
    }
    if (answer->content_length && *answer->content_length != expected) {
      remove_down();
      co_return std::unexpected(ClientError::code(codes::e2e_file_damaged));
    }
    if (!flushed) {
      remove_down();
      co_return std::unexpected(e2e_file_error(std::string_view("could not flush the download file")));
    }
    break;
  }
  FileDecryptJob job;
  job.source = down;
  job.destination = path;
  job.key = ref.key;
  job.sha256 = ref.sha256;
  job.size = ref.size;
  job.at_rest = at_rest;
  // The lambda is mutable because the job is moved out of it.
  Result<void> done = co_await run_blocking(chat.session.blocking, [job = std::move(job)]() mutable {
    return decrypt_file(std::move(job));
  });
  remove_down();
  if (!done) co_return std::unexpected(std::move(done.error()));
  KeptCopy copy;
  copy.path = std::move(path);
  copy.size = ref.size;
  copy.key = at_rest;
  co_return copy;
}

}  // namespace murmelo::core
