// The file-sending commands: the upload limits, staging raw bytes and unstaging, and
// the voice, file and album sends. A staged file is taken for a send and put back
// when the send fails before it is pending, so a recorded note or a pasted image is
// never lost to a refused check.

#include <algorithm>
#include <climits>
#include <cstring>

#include "bridge/contract.gen.h"
#include "bridge/file_picker.h"
#include "bridge/managed_state.h"
#include "chat/sending/file_send.h"
#include "commands/auth/session_commands.h"
#include "shell/app.h"
#include "shell/http.h"
#include "chat/files/checks.h"
#include "chat/files/limits.h"
#include "platform/voice/ogg_opus.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {

constexpr std::uint64_t kMaxStagedBytes = 52428800;  // 50 MiB

CommandError file_error(std::string code) { return CommandError{std::move(code), std::nullopt}; }

// The limits the core holds, whether or not the command takes the core: `files_limits`
// and the staging commands take none, and must still see the service's limits.
mc::UploadLimits current_upload_limits(const CommandCall& call) {
  // Sources are tried in order: the call's own core, then the one in the app's state. Without a
  // running core the built-in defaults apply.
  auto core = call.core;
  if (!core && call.app) core = call.app->state().try_get<Core>();
  if (core && core->running()) return core->running()->chat_core->upload_limits.snapshot();
  return mc::normalize_upload_limits(mc::default_upload_limits());
}

// Taken entries go back to the store unless the send got as far as pending.
struct TakenFiles {
  Staging& staging;
  // Each file keeps its token, so a file put back can be sent again under the token the page
  // already holds.
  std::vector<std::pair<murmelo::json::Uuid, StagedFile>> files;
  bool keep = false;
  // Runs on every early return of the command, and also if its coroutine is destroyed while
  // suspended.
  ~TakenFiles() {
    if (keep) return;
    for (auto& [token, file] : files) staging.put_back(token, std::move(file));
  }
};

Task<Answer<void>> send_taken(CommandCall& call, TakenFiles& taken, const murmelo::json::Uuid& conversation_id,
                              const murmelo::json::Uuid& client_msg_id, std::string caption, bool voice,
                              std::optional<std::int32_t> duration_ms, mc::SendOptions options) {
  auto chat = call.running().chat_core->chat_parts();
  const auto limits = mc::upload_limits_of(chat);
  std::vector<mc::OutgoingFile> files;
  // The entries are read by const reference and not moved out, because a failure must still find
  // them whole to put back.
  for (const auto& [token, staged] : taken.files) {
    auto file = mc::prepare_staged_file(limits, staged.name, staged.source, voice, duration_ms);
    // One refused file ends the whole send before anything has started, so an album is never sent
    // in part.
    if (!file) co_return std::unexpected(command_error_from(std::move(file.error())));
    files.push_back(std::move(*file));
  }
  auto sent = co_await mc::start_file_send(chat, mc::ChatId::of(conversation_id), mc::MessageId::of(client_msg_id),
                                           std::move(caption), std::move(options), std::move(files));
  if (!sent) co_return std::unexpected(command_error_from(std::move(sent.error())));
  // Set only after the send has started; set any earlier, a failed start would lose the staged
  // files.
  taken.keep = true;
  co_return Answer<void>{};
}

// The staged samples as the Ogg Opus file the send uploads, encoded on the blocking pool.
Task<Answer<StagedFile>> encode_staged_voice(CommandCall& call, const StagedFile& staged) {
  // Only samples held in memory can be encoded. The caller has already checked `pcm_rate`, which
  // is dereferenced below without a test.
  const auto* pcm = staged.source.in_memory();
  if (!pcm || !*pcm) co_return std::unexpected(file_error(murmelo::core::codes::file_unreadable));
  const int rate = *staged.pcm_rate;
  // The closure keeps its own handle on the samples, as it runs on another thread.
  auto encode = [samples = *pcm, rate]() -> std::expected<std::vector<std::uint8_t>, std::string> {
    auto host = platform::l16_samples(std::as_bytes(std::span(*samples)));
    if (!host) return std::unexpected(std::string("an odd number of bytes"));
    return platform::encode_ogg_opus(*host, platform::PcmFormat{rate});
  };
  auto encoded = co_await mc::run_blocking(call.runtime ? &call.runtime->blocking_pool() : nullptr, std::move(encode));
  if (!encoded) co_return std::unexpected(CommandError::plain("could not encode the voice note: " + encoded.error()));
  // `pcm_rate` stays unset, which marks the result as already encoded. The staging time is carried
  // over, so encoding does not make the entry look newer.
  StagedFile out;
  out.name = staged.name;
  out.size = encoded->size();
  out.staged_at = staged.staged_at;
  out.source = mc::StagedSource::bytes(std::move(*encoded));
  co_return out;
}

}  // namespace

Answer<boost::json::value> files_limits(CommandCall& call) {
  auto value = murmelo::json::parse(mc::upload_limits_json(current_upload_limits(call)));
  if (!value) return std::unexpected(CommandError::plain("could not write the upload limits"));
  return std::move(*value);
}

// Stages the request's raw body and takes its name and kind from headers. The checks run before
// the body is copied, so a refused upload costs no second buffer.
Answer<Json> files_stage_bytes(CommandCall& call) {
  const auto type = shell::find_header(call.raw_headers, "content-type");
  if (type && type->starts_with("application/json")) return std::unexpected(file_error(murmelo::core::codes::file_unreadable));
  if (call.raw.empty()) return std::unexpected(file_error(murmelo::core::codes::file_empty));
  // This cap also holds for voice notes, which skip the upload check below.
  if (call.raw.size() > kMaxStagedBytes) return std::unexpected(file_error(murmelo::core::codes::file_too_large));
  // Stays in use when the name header is absent or holds characters outside tab and printable
  // ASCII. Other names come percent-encoded: "caf%C3%A9.txt" is accepted and decoded, while a raw
  // accented letter gives "file".
  std::string name = "file";
  if (auto header = shell::find_header(call.raw_headers, "x-vy-name")) {
    bool visible = true;
    for (unsigned char c : *header)
      if (c != '\t' && (c < 0x20 || c > 0x7e)) visible = false;
    if (visible) name = percent_decode(*header);
  }
  const auto kind = shell::find_header(call.raw_headers, "x-vy-kind");
  const bool voice = kind && *kind == "voice";
  // Voice notes are not measured against the file limits here; `send_taken` passes them to
  // `prepare_staged_file` with the voice flag set.
  if (!voice) {
    if (auto check = mc::check_upload(current_upload_limits(call), name, call.raw.size(), false))
      return std::unexpected(command_error_from(mc::upload_check_error(*check)));
  }
  // A voice note may come as the microphone's samples; the send encodes them.
  std::optional<int> pcm_rate;
  // Only a voice body with a recognised PCM content type gets a rate; other voice bodies are
  // staged as they came.
  if (auto pcm = voice && type ? platform::pcm_format(*type) : std::nullopt) {
    // Samples are 16 bits wide, so an odd size such as 9601 bytes means a cut sample.
    if (call.raw.size() % 2 != 0) return std::unexpected(file_error(murmelo::core::codes::file_unreadable));
    pcm_rate = pcm->rate;
    // Replaces the name from the header, because what is finally uploaded is the encoded Ogg file.
    name = "voice.ogg";
  }
  std::vector<std::uint8_t> bytes(call.raw.size());
  std::memcpy(bytes.data(), call.raw.data(), bytes.size());
  // Taken before the call below, where `bytes` is moved from and its size could no longer be
  // relied on.
  const std::uint64_t size = bytes.size();
  auto info = call.staging->stage(std::move(name), mc::StagedSource::bytes(std::move(bytes)), size,
                                  std::chrono::steady_clock::now(), pcm_rate);
  if (!info) return std::unexpected(command_error_from(std::move(info.error())));
  return Json{staged_file_json(*info)};
}

Task<Answer<boost::json::value>> files_pick(CommandCall call) {
  shell::OpenFileOptions options;
  options.multiple = true;
  auto paths = co_await pick_local_files(call, std::move(options));
  // The limits are read after the dialog closes, so they are those in force when the files are
  // staged.
  auto outcome = stage_paths(paths, current_upload_limits(call), *call.staging);
  auto value = murmelo::json::parse(staging_outcome_json(outcome));
  if (!value) co_return std::unexpected(CommandError::plain("could not write the staged files"));
  co_return std::move(*value);
}

// Taking the entry and dropping it is the removal. An unknown token is no error, so unstaging
// twice succeeds.
Answer<void> files_unstage(CommandCall& call, args::FilesUnstage args) {
  (void)call.staging->take(args.token);
  return Answer<void>{};
}

Task<Answer<void>> chat_send_voice(CommandCall call, args::ChatSendVoice args) {
  TakenFiles taken{*call.staging, {}};
  auto staged = call.staging->take(args.token);
  if (!staged) co_return std::unexpected(file_error(codes::file_not_staged));
  if (staged->pcm_rate) {
    auto encoded = co_await encode_staged_voice(call, *staged);
    if (!encoded) {
      // The file has not reached `taken` yet, so the destructor cannot return it and this path
      // does so by hand.
      call.staging->put_back(args.token, std::move(*staged));
      co_return std::unexpected(std::move(encoded.error()));
    }
    // From here the encoded file stands in for the samples. If the send fails later, that file is
    // put back and a retry does not encode again.
    staged = std::move(*encoded);
  }
  taken.files.emplace_back(args.token, std::move(*staged));
  std::optional<std::int32_t> duration;
  // Checked before the cast, which would change a value too large for 32 bits: 1500 passes and
  // 3000000000 is refused. The note is already in `taken`, so a refusal puts it back.
  if (args.duration_ms >= INT32_MIN && args.duration_ms <= INT32_MAX) duration = static_cast<std::int32_t>(args.duration_ms);
  else co_return std::unexpected(file_error(murmelo::core::codes::voice_duration_invalid));
  co_return co_await send_taken(call, taken, args.conversation_id, args.client_msg_id, "", true, duration,
                                args.options.value_or(mc::SendOptions{}));
}

Task<Answer<void>> chat_send_file(CommandCall call, args::ChatSendFile args) {
  TakenFiles taken{*call.staging, {}};
  auto staged = call.staging->take(args.token);
  if (!staged) co_return std::unexpected(file_error(codes::file_not_staged));
  // Handed over before the caption is checked, so that a refused caption returns the file to the
  // store.
  taken.files.emplace_back(args.token, std::move(*staged));
  auto caption = mc::trimmed_caption(args.caption);
  if (!caption) co_return std::unexpected(command_error_from(std::move(caption.error())));
  co_return co_await send_taken(call, taken, args.conversation_id, args.client_msg_id, std::move(*caption), false,
                                std::nullopt, args.options.value_or(mc::SendOptions{}));
}

Task<Answer<void>> chat_send_album(CommandCall call, args::ChatSendAlbum args) {
  if (args.tokens.size() < 2 || args.tokens.size() > 10) co_return std::unexpected(file_error(codes::album_size));
  TakenFiles taken{*call.staging, {}};
  for (const auto& token : args.tokens) {
    // A repeated token finds nothing the second time and is skipped if this album already took it:
    // A, A, B sends A and B. A token that was not staged fails the album, and those taken so far
    // go back.
    auto staged = call.staging->take(token);
    if (staged) taken.files.emplace_back(token, std::move(*staged));
    else if (std::none_of(taken.files.begin(), taken.files.end(), [&](const auto& f) { return f.first == token; }))
      co_return std::unexpected(file_error(codes::file_not_staged));
  }
  // Counted again because repeats were dropped: A, A passes the first check but leaves one file.
  if (taken.files.size() < 2) co_return std::unexpected(file_error(codes::album_size));
  auto caption = mc::trimmed_caption(args.caption);
  if (!caption) co_return std::unexpected(command_error_from(std::move(caption.error())));
  co_return co_await send_taken(call, taken, args.conversation_id, args.client_msg_id, std::move(*caption), false,
                                std::nullopt, args.options.value_or(mc::SendOptions{}));
}

}  // namespace vy::desktop::commands
