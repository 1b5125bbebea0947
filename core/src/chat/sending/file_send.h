#pragma once
// Turning staged files into a pending plain file send: the checks against the upload
// limits, the outgoing file records, and the pending message with its upload entry and
// running upload task, made under one hold of the chat-state lock.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "realtime/upload_limits.h"
#include "chat/sending/send_options.h"
#include "model/ids.h"
#include "chat/state/upload_records.h"

namespace murmelo::core {

// The byte count of a data source: its length in memory, or a regular file's size
// ("file.not_a_file" for anything else).
Result<std::uint64_t> staged_file_size(const StagedSource& source);

// The stamp of the file at `path` as it is now (links followed); none when it cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// The name a recipient sees: the last path component without control characters,
// trimmed, at most 255 characters; "voice.m4a" or "file" when nothing is left.
std::string sanitized_file_name(std::string_view name, bool voice);

// Checks one staged file and makes its outgoing record: "file.empty",
// "file.too_large", "file.type_blocked", "voice.duration_invalid" or a read error.
Result<OutgoingFile> prepare_staged_file(const UploadLimits& limits, std::string_view name, const StagedSource& source,
                                         bool voice, std::optional<std::int32_t> duration_ms);

// The pending entry of a file send, uploading.
PendingMessage file_send_entry(ChatId conversation_id, MessageId client_msg_id, std::string caption,
                               const SendOptions& options, const std::vector<OutgoingFile>& files);

// Creates the pending send and starts its upload; "client.wrong_state" when the client
// message id is pending already. A file message of an encrypted chat goes to the
// encrypted upload.
Task<Result<void>> start_file_send(ChatParts chat, ChatId conversation_id, MessageId client_msg_id,
                                   std::string caption, SendOptions options, std::vector<OutgoingFile> files);

// The limits a check uses: the chat core's current copy, or the defaults.
UploadLimits upload_limits_of(const ChatParts& chat);

}  // namespace murmelo::core
