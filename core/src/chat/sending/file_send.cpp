/*
 * Turns staged files into a pending message and starts its upload. prepare_staged_file checks one
 * file and builds an OutgoingFile; start_file_send takes a set of these, settles whether the chat
 * is encrypted, stores the send and then lets it show. The encrypted road hands everything to the
 * encryption port. The plain road puts the pending entry, the upload batch and the upload task in
 * place under one lock, all tied together by the client message id.
 */
#include "chat/sending/file_send.h"

#include <sys/stat.h>

#include <filesystem>

#include "chat/files/upload_task.h"
#include "chat/pending/pending.h"
#include "chat/state/encrypted_check.h"
#include "chat/pending/unsent_sends.h"
#include "chat/sending/encrypted_files.h"
#include "chat/sending/encrypted_road.h"
#include "chat/sending/send.h"
#include "chat/sending/upload_marks.h"
#include "text/unicode_text.h"
#include "chat/files/checks.h"
#include "chat/files/limits.h"

namespace murmelo::core {

namespace {

ClientError input_error(std::string code) { return ClientError::server(std::move(code), std::nullopt, 400); }

}  // namespace

UploadLimits upload_limits_of(const ChatParts& chat) {
  // Without a limits object the normalized defaults apply.
  return chat.upload_limits ? chat.upload_limits->snapshot() : normalize_upload_limits(default_upload_limits());
}

Result<std::uint64_t> staged_file_size(const StagedSource& source) {
  if (const auto* bytes = source.in_memory()) return (*bytes)->size();
  std::error_code ec;
  auto status = std::filesystem::status(*source.on_disk(), ec);
  if (ec) return std::unexpected(map_upload_io_error(ec));
  // The status follows symbolic links, so a link to a regular file passes, while a directory or a
  // device is refused.
  if (!std::filesystem::is_regular_file(status)) return std::unexpected(input_error(codes::file_not_a_file));
  auto size = std::filesystem::file_size(*source.on_disk(), ec);
  if (ec) return std::unexpected(map_upload_io_error(ec));
  return size;
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // The modification time is joined into nanoseconds: 2 s and 5 ns give 2000000005. Replacing the
  // file or changing its time or size gives a different stamp.
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   static_cast<std::uint64_t>(st.st_size)};
}

// Keeps only the part after the last slash or backslash: "docs\a.txt" gives "a.txt", and "docs/"
// leaves nothing and falls back to "file", or "voice.m4a" for a voice message.
std::string sanitized_file_name(std::string_view name, bool voice) {
  auto cut = name.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  std::string kept;
  for (char32_t c : unicode::decode_utf8_lossy(last))
    if (!(c <= 0x1f || (c >= 0x7f && c <= 0x9f))) unicode::append_utf8(c, kept);
  // Trimmed after the control characters are gone, as dropping one may bare a space at either end.
  kept = unicode::trim(kept);
  if (kept.empty() || kept == "." || kept == "..") return voice ? "voice.m4a" : "file";
  auto chars = unicode::decode_utf8_lossy(kept);
  // The limit counts code points, so the cut never splits a UTF-8 sequence.
  if (chars.size() <= 255) return kept;
  std::string out;
  for (std::size_t i = 0; i < 255; ++i) unicode::append_utf8(chars[i], out);
  return out;
}

Result<OutgoingFile> prepare_staged_file(const UploadLimits& limits, std::string_view name, const StagedSource& source,
                                         bool voice, std::optional<std::int32_t> duration_ms) {
  auto size = staged_file_size(source);
  if (!size) return std::unexpected(std::move(size.error()));
  // The limits check, the content type and the stored name all use this cleaned name, not the one
  // passed in.
  std::string clean = sanitized_file_name(name, voice);
  if (auto check = check_upload(limits, clean, *size, voice)) return std::unexpected(upload_check_error(*check));
  // A voice message must have a duration, and both limits are allowed values. The sign is tested
  // before the cast, which would turn -1 into 4294967295.
  if (voice && (!duration_ms || *duration_ms < 0 || static_cast<std::uint32_t>(*duration_ms) < limits.min_voice_ms ||
                static_cast<std::uint32_t>(*duration_ms) > limits.max_voice_ms))
    return std::unexpected(input_error(codes::voice_duration_invalid));
  OutgoingFile file;
  // Must come before the next line moves the name away.
  file.meta.content_type = guess_content_type(clean);
  file.meta.name = std::move(clean);
  // A duration given for an ordinary file is dropped.
  file.meta.duration_ms = voice ? duration_ms : std::nullopt;
  file.meta.size = *size;
  file.meta.voice = voice;
  file.source = source;
  // Bytes held in memory get no stamp.
  if (const auto* path = source.on_disk()) file.stamp = file_stamp(*path);
  return file;
}

PendingMessage file_send_entry(ChatId conversation_id, MessageId client_msg_id, std::string caption,
                               const SendOptions& options, const std::vector<OutgoingFile>& files) {
  PendingMessage entry = text_entry(conversation_id, client_msg_id, std::move(caption), options);
  entry.state = PendingState{PendingState::Kind::uploading, {}};
  std::vector<PendingAttachment> attachments;
  for (const auto& f : files) {
    PendingAttachment a;
    a.kind = f.meta.voice ? AttachmentKind::voice : AttachmentKind::file;
    a.filename = f.meta.name;
    a.content_type = f.meta.content_type;
    a.size_bytes = f.meta.size;
    a.duration_ms = f.meta.duration_ms;
    attachments.push_back(std::move(a));
  }
  // One file fills only the single field. With three files that field holds the first and the list
  // holds all three, the first included.
  if (!attachments.empty()) entry.attachment = attachments.front();
  if (attachments.size() > 1) entry.attachments = std::move(attachments);
  return entry;
}

Task<Result<void>> start_file_send(ChatParts chat, ChatId conversation_id, MessageId client_msg_id,
                                   std::string caption, SendOptions options, std::vector<OutgoingFile> files) {
  if (auto r = co_await ensure_chat_encrypted(chat, conversation_id); !r) co_return std::unexpected(std::move(r.error()));
  // Never guessed: a chat whose local history cannot say is refused, not sent in clear.
  auto encrypted = co_await chat_encryption_for_send(chat, conversation_id.uuid());
  if (!encrypted) co_return std::unexpected(std::move(encrypted.error()));
  options = normalize_send_options(std::move(options));
  {
    // Before it is stored: the stored send of the entry already pending stays as it is.
    auto state = co_await chat.state.lock();
    if (find_pending(*state, client_msg_id.uuid())) co_return std::unexpected(ClientError::wrong_state());
  }
  // Stored before it shows: a program ended from then on shows it as not sent at its next start.
  const bool stored = co_await store_unsent_send(
      chat, UnsentFileSend{client_msg_id.uuid(), conversation_id.uuid(), caption, options, files});
  if (*encrypted) {
    EncryptedFileMessage message{conversation_id, client_msg_id, std::move(caption), std::move(options),
                                 std::move(files)};
    auto sent = co_await send_encrypted_files(chat, std::move(message));
    if (stored) {
      auto state = co_await chat.state.lock();
      state->unsent_sends.insert(client_msg_id.uuid());
    }
    // Settled here whatever came: the send task may have posted it and dropped its entry
    // already (its own settling then did not know the stored row), and a send refused
    // before its entry showed is not stored.
    co_await settle_unsent_sends(chat);
    co_return sent;
  }
  {
    auto state = co_await chat.state.lock();
    // Asked a second time because the lock was free while the send was being stored, and another
    // send with the same id may have come in.
    if (!find_pending(*state, client_msg_id.uuid())) {
      state->pending.push_back(file_send_entry(conversation_id, client_msg_id, std::move(caption), options, files));
      UploadBatch batch;
      // The files are moved only now, after the entry above was built from them.
      for (auto& f : files) batch.slots.push_back(UploadSlot{std::move(f), std::nullopt, false});
      state->upload_batches[client_msg_id.uuid()] = std::move(batch);
      if (stored) state->unsent_sends.insert(client_msg_id.uuid());
      // Started while the lock is held and after entry and batch are in place, so the task finds
      // both once it gets the lock.
      spawn_upload_task(chat, *state, client_msg_id);
      emit_pending_messages(chat.out, state->pending, conversation_id.uuid());
      co_return Result<void>{};
    }
  }
  // Reached only when the second look found the id pending; that entry and its batch stay
  // untouched.
  co_return std::unexpected(ClientError::wrong_state());
}

}  // namespace murmelo::core
