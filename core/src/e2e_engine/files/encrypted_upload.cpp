/*
 * Sends a message's files encrypted: seals each staged file under its own random key, uploads the
 * sealed bytes in resumable chunks, then posts one encrypted body that carries the keys, sizes and
 * digests. Files go one after another, and finished uploads collect in a list that is cancelled
 * when a later step fails before the message is journaled. The outbox journal marks the turning
 * point: once it holds the message, a retry posts that again without uploading, so the uploads
 * must stay. Copies for the sender are kept afterwards as a best effort.
 */
#include "e2e_engine/files/encrypted_upload.h"

#include <fstream>

#include "chat/sending/file_send.h"
#include "chat/files/download.h"
#include "chat/files/encrypted_fetch.h"
#include "chat/files/file_cache.h"
#include "file_crypto/file_errors.h"
#include "e2e_engine/files/body_post.h"
#include "file_crypto/encrypt_staged.h"
#include "files/private_dirs.h"
#include "logging/log.h"
#include "runtime/timer.h"
#include "session/session_end.h"
#include "chat/files/tus.h"
#include "chat/files/checks.h"
#include "chat/files/upload_task.h"

namespace murmelo::core {

namespace fs = std::filesystem;

namespace {

auto e2e_log() { return logging::logger("murmelo_core::e2e"); }
auto files_log() { return logging::logger(std::string(kE2eFilesTarget)); }

constexpr std::size_t kMaxFiles = 10;
constexpr int kChunkAttempts = 4;  // a chunk is retried up to three times in a row

// Without a flag the send cannot be cancelled. The flag is read before each file and once before
// the post, so a transfer under way finishes its file first.
bool cancelled(const EncryptedFileSend& send) { return send.cancel && send.cancel->load(); }

std::expected<file_crypto::FileKey, std::string> draw_key() {
  file_crypto::FileKey key{};
  if (auto filled = fill_random(key); !filled) return std::unexpected(filled.error());
  return key;
}

// Client errors and code-only errors ask the service where the upload stands; a
// server's own answer (it carries a status) ends the file.
bool asks_offset(const ClientError& e) { return !std::holds_alternative<ClientError::Server>(e.value()); }

e2e::payload::FileRef file_ref_of(const EncryptedUpload& u) {
  e2e::payload::FileRef ref;
  ref.upload.bytes = u.upload.attachment_id.bytes();
  ref.key = e2e::payload::FileKey(std::span<const std::uint8_t, 32>(u.key));
  // Size and digest describe the plaintext, since decrypt_stream compares them with what it has
  // decrypted, not with the sealed bytes.
  ref.size = u.plain_size;
  std::copy(u.plain_sha256.begin(), u.plain_sha256.end(), ref.sha256.bytes.begin());
  ref.name = e2e::payload::UntrustedName(u.name);
  ref.mime = u.content_type;
  if (u.duration_ms) ref.duration_ms = static_cast<std::uint64_t>(*u.duration_ms);
  return ref;
}

// Copies are independent: each one wipes its own bytes when it is destroyed.
struct WipedKey {
  file_crypto::FileKey key;
  ~WipedKey() { file_crypto::wipe(key); }
};

struct TempFile {
  fs::path path;
  ~TempFile() {
    // Removal errors are ignored, and a file that was never created is no error either.
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
  }
};

// Sends the sealed file from offset 0 in chunks; the mapped error of a failure.
Task<Result<void>> send_sealed(ChatParts chat, const UploadTarget& target, const fs::path& path, std::uint64_t size,
                               const std::function<void(std::uint64_t)>& sent_through) {
  const TransferContext& ctx = chat.session.api.transfer;
  std::ifstream in(path, std::ios::binary);
  if (!in) co_return std::unexpected(e2e_file_error(std::make_error_code(std::errc::no_such_file_or_directory)));
  std::uint64_t offset = 0;
  int failures = 0;
  while (offset < size) {
    // The token is fetched again for each chunk, so one replaced during a long transfer is picked
    // up.
    auto token = co_await current_token(chat.session);
    if (!token) co_return std::unexpected(ClientError::wrong_state());
    const std::uint64_t length = std::min(size - offset, kUploadChunkBytes);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    // The position is set on every round because the offset can move backwards after the service
    // is asked where the upload stands.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    if (static_cast<std::uint64_t>(in.gcount()) != length) co_return std::unexpected(e2e_file_error("sealed file cut short"));
    auto chunk = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    // The callback gets a position within the chunk: with offset 1000 and end 200 it reports 1200.
    // The offset is captured by value.
    std::function<void(std::uint64_t)> on_frame = [&sent_through, offset](std::uint64_t end) { sent_through(offset + end); };
    auto next = co_await send_upload_chunk(ctx, target, offset, chunk, on_frame, token->view());
    // The session sees the outcome of the request first; the pointer refers into next, whose error
    // is moved out only further down.
    co_await after_session_answer(chat.session, token->view(), next ? nullptr : next.error().api());
    std::optional<TransferError> error;
    // An offset that does not move on, or passes the end, is out of step.
    if (next && (*next <= offset || *next > size)) error = TransferError{TransferError::OffsetConflict{}};
    else if (!next) error = std::move(next.error());
    if (!error) {
      offset = *next;
      failures = 0;
      continue;
    }
    // Counts failures in a row: an accepted chunk resets it, a successful offset query does not.
    // The fourth failure ends the file.
    if (++failures >= kChunkAttempts) co_return std::unexpected(encrypted_upload_error(*error));
    bool ask = error->is<TransferError::OffsetConflict>();
    if (const auto* wait = std::get_if<TransferError::RetryAfter>(&error->value)) {
      // Waits as long as the service asked, then checks the offset before sending again.
      co_await sleep_for(std::chrono::seconds(wait->seconds));
      ask = true;
    } else if (error->is<TransferError::UploadGone>()) {
      co_return std::unexpected(ClientError::code(codes::e2e_file));
    } else if (const auto* api = error->api()) {
      if (!asks_offset(*api)) co_return std::unexpected(*api);
      ask = true;
    }
    // Errors that matched no case above repeat the same chunk from the same offset at once.
    if (!ask) continue;
    auto asked = co_await query_upload_offset(ctx, target, token->view());
    co_await after_session_answer(chat.session, token->view(), asked ? nullptr : asked.error().api());
    if (!asked) co_return std::unexpected(encrypted_upload_error(asked.error()));
    // An answer equal to size is valid: the loop then ends and the file counts as fully sent.
    if (*asked > size) co_return std::unexpected(encrypted_upload_error(TransferError{TransferError::OffsetConflict{}}));
    offset = *asked;
  }
  co_return Result<void>{};
}

// For an upload that was created but is not yet in the list; a missing token or a failed delete is
// passed over.
Task<void> delete_quietly(ChatParts chat, const UploadTarget& target) {
  auto token = co_await current_token(chat.session);
  if (!token) co_return;
  (void)co_await delete_upload(chat.session.api.transfer, target, token->view());
}

// The checks made before anything is written or uploaded; the voice-note flag.
Result<bool> validate(const EncryptedFileSend& send) {
  const std::size_t n = send.files.size();
  if (n == 0 || n > kMaxFiles) return std::unexpected(ClientError::code(codes::e2e_not_allowed));
  // A voice note must be the sole file: one voice file gives true, while three files with a voice
  // among them are refused.
  const bool voice = n == 1 && send.files.front().voice;
  if (n > 1) {
    for (const auto& f : send.files)
      if (f.voice) return std::unexpected(ClientError::code(codes::e2e_not_allowed));
  }
  for (const auto& f : send.files) {
    auto size = staged_file_size(f.source);
    if (!size) return std::unexpected(std::move(size.error()));
    if (auto refused = check_upload(send.limits, f.name, *size, f.voice)) {
      const char* code = *refused == UploadCheck::empty ? codes::file_empty
                         : *refused == UploadCheck::too_large ? codes::file_too_large : codes::file_type_blocked;
      return std::unexpected(ClientError::code(code));
    }
    if (f.voice) {
      // A missing duration counts as 0 ms and is judged by the same limits, which are inclusive at
      // both ends.
      const std::int64_t ms = f.duration_ms.value_or(0);
      if (ms < send.limits.min_voice_ms || ms > send.limits.max_voice_ms)
        return std::unexpected(ClientError::code(codes::voice_duration_invalid));
    }
  }
  return voice;
}

// The sender's copies, sealed at rest, where opening them needs no download.
Task<void> keep_sent_copies(ChatParts chat, const fs::path& dir, const EncryptedFileSend& send,
                            const std::vector<EncryptedUpload>& uploads) {
  // Copies are kept only while an account is present; the id itself is not used further.
  auto owner = co_await current_account_id(chat);
  if (!owner) co_return;
  auto* pool = chat.session.blocking;
  // Pairs files and uploads by index, which holds because the upload loop appends one entry per
  // file in the same order.
  for (std::size_t i = 0; i < uploads.size(); ++i) {
    const fs::path destination = e2e_file_cache_path(dir, uploads[i].name, uploads[i].upload.attachment_id);
    // The sender's own copy is kept sealed, as a downloaded one is.
    auto at_rest = kept_copy_key(chat.session, uploads[i].upload.attachment_id);
    if (!at_rest) continue;
    // The task's copy of the key is zeroed with it.
    // Only the file that was sent: one changed on disk since is downloaded when opened.
    auto keep = [source = send.files[i].source, destination, key = WipedKey{*at_rest},
                 digest = uploads[i].plain_sha256] { return keep_sealed_copy(source, destination, key.key, digest); };
    // The task already has its own copy of the key, so this one can go before the work runs.
    file_crypto::wipe(*at_rest);
    auto kept = co_await run_blocking(pool, std::move(keep));
    if (!kept) e2e_log()->info("a sent file was not kept; it downloads when opened");
  }
}

}  // namespace

EncryptedUpload::~EncryptedUpload() { file_crypto::wipe(key); }

Task<void> cancel_encrypted_uploads(ChatParts chat, const std::vector<EncryptedUpload>& uploads) {
  for (const auto& u : uploads) {
    auto token = co_await current_token(chat.session);
    if (!token) {
      files_log()->info("an unused encrypted upload was not cancelled error={}", codes::client_wrong_state);
      // One upload that cannot be cancelled does not stop the attempts for the rest.
      continue;
    }
    auto deleted = co_await delete_upload(chat.session.api.transfer, u.upload, token->view());
    if (!deleted) {
      files_log()->info("an unused encrypted upload was not cancelled error={}",
                        client_error_code(encrypted_upload_error(deleted.error())));
    }
  }
}

Task<Result<void>> upload_encrypted_files(ChatParts chat, EncryptedFileSend send) {
  auto journaled = co_await journaled_send_exists(chat, send.client_msg_id);
  if (!journaled) co_return std::unexpected(std::move(journaled.error()));
  // Must come before validation and upload: a journaled message already has its files on the
  // service, and the empty body asks for the stored payload to be posted again.
  if (*journaled) {
    std::optional<e2e::payload::Body> again;
    co_return co_await encrypt_and_send_body(chat, send.conversation_id, send.client_msg_id, std::move(again));
  }
  auto voice = validate(send);
  if (!voice) co_return std::unexpected(std::move(voice.error()));

  auto account = co_await current_account_id(chat);
  if (!account || !chat.files_dir) co_return std::unexpected(ClientError::wrong_state());
  const fs::path dir = *chat.files_dir / account->to_string() / "e2e-files";
  {
    std::error_code ec;
    files::create_private_directories(dir, ec);
    if (ec) co_return std::unexpected(ClientError::storage(ec.message()));
  }
  auto* pool = chat.session.blocking;
  std::vector<EncryptedUpload> uploads;
  uploads.reserve(send.files.size());
  std::uint64_t plain_before = 0;  // the plain bytes of the files sent before this one
  for (const auto& f : send.files) {
    if (cancelled(send)) {
      co_await cancel_encrypted_uploads(chat, uploads);
      co_return std::unexpected(ClientError::code(codes::e2e_cancelled));
    }
    auto key = draw_key();
    if (!key) {
      co_await cancel_encrypted_uploads(chat, uploads);
      co_return std::unexpected(e2e_file_error(key.error()));
    }
    std::error_code ec;
    // Repeated for each file, so a folder removed during an earlier transfer is made again.
    files::create_private_directories(dir, ec);
    if (ec) {
      co_await cancel_encrypted_uploads(chat, uploads);
      co_return std::unexpected(e2e_file_error(ec));
    }
    // The working copy of the key is zeroed however this file ends.
    WipedKey held{*key};
    file_crypto::wipe(*key);
    // Lives for one round of the loop, so a sealed file is removed before the next is made, on
    // failures as well.
    TempFile temp{dir / (random_file_uuid().to_string() + ".up")};
    // Captures by reference; that holds because the task is awaited while f, temp and held are
    // still in scope.
    auto seal = [&source = f.source, &path = temp.path, &k = held.key] { return encrypt_staged_file(source, path, k); };
    auto sealed = co_await run_blocking(pool, std::move(seal));
    if (!sealed) {
      co_await cancel_encrypted_uploads(chat, uploads);
      co_return std::unexpected(std::move(sealed.error()));
    }
    // The service learns neither the name, nor the type, nor the duration.
    UploadMeta meta{"encrypted", "application/octet-stream", std::nullopt, sealed->encrypted_size, f.voice, true};
    auto token = co_await current_token(chat.session);
    if (!token) {
      co_await cancel_encrypted_uploads(chat, uploads);
      co_return std::unexpected(ClientError::wrong_state());
    }
    auto created = co_await create_upload(chat.session.api.transfer, meta, token->view());
    co_await after_session_answer(chat.session, token->view(), created ? nullptr : created.error().api());
    if (!created) {
      co_await cancel_encrypted_uploads(chat, uploads);
      co_return std::unexpected(encrypted_upload_error(created.error()));
    }
    // Progress in the plain bytes the pending message counts, this file's share scaled.
    auto throttle = std::make_shared<ProgressThrottle>();
    const std::uint64_t plain = sealed->size, whole = sealed->encrypted_size;
    auto progress = [&, throttle, plain, whole](std::uint64_t sealed_sent) {
      // With 1000 plain and 1100 sealed bytes, 550 sent gives a share of 500. The long double
      // keeps the product from overflowing 64 bits, and an empty sealed file counts as done.
      const std::uint64_t share =
          whole == 0 ? plain : static_cast<std::uint64_t>(static_cast<long double>(sealed_sent) * plain / whole);
      if (progress_tick_due(*throttle, sealed_sent == whole))
        emit_event(chat.out, events::UploadProgress{send.conversation_id, send.client_msg_id, plain_before + share});
    };
    auto sent = co_await send_sealed(chat, *created, temp.path, sealed->encrypted_size, progress);
    if (!sent) {
      // This upload is not in the list yet, so it is deleted separately from the earlier ones.
      co_await delete_quietly(chat, *created);
      co_await cancel_encrypted_uploads(chat, uploads);
      co_return std::unexpected(std::move(sent.error()));
    }
    EncryptedUpload up;
    up.name = f.name;
    up.content_type = f.content_type;
    up.duration_ms = f.duration_ms;
    up.key = held.key;
    up.plain_sha256 = sealed->sha256;
    up.plain_size = sealed->size;
    up.encrypted_size = sealed->encrypted_size;
    up.upload = *created;
    uploads.push_back(std::move(up));
    // Raised only after the file is complete: with files of 100 and 50 bytes, the second reports
    // from 100 to 150.
    plain_before += sealed->size;
  }
  // The last point where a cancel takes effect; from the post onwards the flag is not read.
  if (cancelled(send)) {
    co_await cancel_encrypted_uploads(chat, uploads);
    co_return std::unexpected(ClientError::code(codes::e2e_cancelled));
  }
  e2e::payload::Body::Files files;
  for (const auto& u : uploads) files.files.push_back(file_ref_of(u));
  files.caption = send.caption;
  if (send.reply_to) files.reply = e2e::payload::MessageId{send.reply_to->bytes()};
  files.voice = *voice;
  std::optional<e2e::payload::Body> body(e2e::payload::Body{std::move(files)});
  auto posted = co_await encrypt_and_send_body(chat, send.conversation_id, send.client_msg_id, std::move(body));
  if (!posted) {
    // The look-up has three outcomes: journaled keeps the uploads, not journaled cancels them, and
    // a failed look-up leaves them alone, since the message might be in the journal.
    auto kept = co_await journaled_send_exists(chat, send.client_msg_id);
    // A journaled message is posted again from the outbox: its uploads stay.
    if (kept && !*kept) co_await cancel_encrypted_uploads(chat, uploads);
    // Its own copies are kept now: the later post carries only the journaled payload.
    if (kept && *kept) co_await keep_sent_copies(chat, dir, send, uploads);
    // The caller gets the post's error even when the message is journaled and can go out later.
    co_return std::unexpected(std::move(posted.error()));
  }
  co_await keep_sent_copies(chat, dir, send, uploads);
  co_return Result<void>{};
}

}  // namespace murmelo::core
