#pragma once
// Forgetting a conversation: everything the client holds about it leaves the chat
// state, its unsent messages stop uploading, its attachments' cached files go from
// disk, and the local copy is written at once without it. The user interface hears
// of it last, through `conversation_removed`.

#include <filesystem>

#include "chat/state/chat_parts.h"
#include "chat/state/local_copy.h"

namespace murmelo::core {

// Removes the chat from the chat list, its window, pins, details, scheduled list,
// restored mark, draft counter, pending sends (their uploads cancelled), open chat and
// thread, and attachment map; then the cached files of its attachments and of every
// ".chat" file naming it; emits `conversation_removed` and writes the local copy.
// Cannot fail; file errors are ignored. Call it without the chat-state lock.
Task<void> forget_conversation(ChatParts chat, const Uuid& conversation_id);

// Removes an attachment's cached file, its ".part" file and its ".chat" file from the
// account's folder of the file cache, in that order, on the blocking pool; each
// failure (a missing file included) is ignored.
Task<void> remove_cached_files(SessionCore& session, const std::filesystem::path& cache_folder,
                               const Uuid& account_id, const Uuid& attachment_id);

// The cached files of one attachment in the account folder.
std::filesystem::path cached_file_path(const std::filesystem::path& cache_folder, const Uuid& account_id,
                                       const Uuid& attachment_id);
std::filesystem::path cached_file_part_path(const std::filesystem::path& cache_folder, const Uuid& account_id,
                                            const Uuid& attachment_id);
std::filesystem::path cached_file_chat_path(const std::filesystem::path& cache_folder, const Uuid& account_id,
                                            const Uuid& attachment_id);

// Stops the upload of a pending message's files: its entry leaves `upload_batches`,
// its task is cancelled and every upload the service already created for it is
// cancelled there in the background. Called with the chat-state lock held.
void cancel_upload_batch(ChatState& state, const Uuid& client_msg_id);

// What the local copy is taken from, for the features that save it at once.
LocalCopySources local_copy_of(const ChatParts& chat);

}  // namespace murmelo::core
