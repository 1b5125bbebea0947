#pragma once
// Threads: the list of the user's threads, following a thread and moving its read
// position, the open thread view (open, page, close), and who read a message.
//
// Threading: tasks on the runtime; the chat-state lock is taken in short sections and
// never across a request; events are emitted under it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "json/json.h"
#include "model/message.h"

namespace murmelo::core {

struct ThreadCard {
  Message root;
  std::vector<Message> last_replies;
  std::uint32_t unread = 0;
  bool following = false;
  std::int64_t last_read_seq = 0;
};
constexpr auto json_record(json::Tag<ThreadCard>) {
  return json::record("ThreadCard", json::required("root", &ThreadCard::root),
                      json::required("last_replies", &ThreadCard::last_replies),
                      json::required("unread", &ThreadCard::unread), json::required("following", &ThreadCard::following),
                      json::required("last_read_seq", &ThreadCard::last_read_seq));
}

struct ThreadList {
  std::vector<ThreadCard> items;
  std::optional<std::string> next_cursor;
  std::optional<std::uint32_t> unread_threads;
};
constexpr auto json_record(json::Tag<ThreadList>) {
  return json::record("ThreadList", json::required("items", &ThreadList::items),
                      json::optional("next_cursor", &ThreadList::next_cursor),
                      json::optional("unread_threads", &ThreadList::unread_threads));
}

struct ThreadPage {
  Message root;
  std::vector<Message> items;
  bool has_more_before = false;
  bool has_more_after = false;
  bool following = false;
  std::int64_t last_read_seq = 0;
  std::optional<Draft> draft;
};
constexpr auto json_record(json::Tag<ThreadPage>) {
  using P = ThreadPage;
  return json::record("ThreadPage", json::required("root", &P::root), json::required("items", &P::items),
                      json::required("has_more_before", &P::has_more_before),
                      json::required("has_more_after", &P::has_more_after),
                      json::required("following", &P::following), json::required("last_read_seq", &P::last_read_seq),
                      json::optional("draft", &P::draft));
}

struct ReadReceipt {
  Uuid user_id;
  std::string read_at;
};
constexpr auto json_record(json::Tag<ReadReceipt>) {
  return json::record("ReadReceipt", json::required("user_id", &ReadReceipt::user_id),
                      json::required("read_at", &ReadReceipt::read_at));
}

struct Receipts {
  Uuid message_id;
  std::vector<ReadReceipt> read;
  std::vector<Uuid> not_read;
  std::optional<std::uint32_t> read_count;
  std::optional<std::uint32_t> not_read_count;
  std::optional<std::string> next_cursor;
};
constexpr auto json_record(json::Tag<Receipts>) {
  using R = Receipts;
  return json::record("Receipts", json::required("message_id", &R::message_id), json::required("read", &R::read),
                      json::required("not_read", &R::not_read), json::optional("read_count", &R::read_count),
                      json::optional("not_read_count", &R::not_read_count),
                      json::optional("next_cursor", &R::next_cursor));
}

// The command's answer: the list with its messages as the user interface's views.
std::string write_thread_list_json(const ThreadList& list);

// GET v1/conversations/{id}/threads or v1/me/threads (with unread_only=true only
// there); notes each listed thread's follow flag.
Task<Result<ThreadList>> chat_threads(ChatParts chat, std::optional<Uuid> conversation_id,
                                      std::optional<std::string> cursor, bool unread_only);

// Brings the follow flag and read position of one thread into line everywhere (the
// followed map, the open thread, the root in its chat's window; positions only grow)
// and emits `thread` (when the open thread changed), `messages` and `thread_state`.
Task<void> update_thread_root_state(ChatParts chat, const Uuid& conversation_id, const Uuid& root_id,
                                    std::optional<bool> following, std::optional<std::int64_t> seq);

// PUT v1/messages/{root}/thread/follow {"following"}, then the local update.
Task<Result<void>> chat_follow_thread(ChatParts chat, const Uuid& conversation_id, const Uuid& root_id,
                                      bool following);

// POST v1/messages/{root}/thread/read {"seq"}; nothing is sent when the open thread of
// this root is read that far; the local update only for the open thread.
Task<Result<void>> chat_read_thread(ChatParts chat, const Uuid& root_id, std::int64_t seq);

enum class ThreadCursorKind { before_seq, after_seq, around_seq };
struct ThreadCursor {
  ThreadCursorKind kind;
  std::int64_t seq = 0;
};

// GET v1/messages/{root}/thread?limit=N[&<cursor>=seq].
Task<Result<ThreadPage>> get_thread_page(const ApiContext& api, std::string_view token, const Uuid& root_id,
                                         std::optional<ThreadCursor> cursor, std::uint32_t limit);

struct OpenedThread {
  std::optional<Draft> draft;
  bool found = true;
};
std::string write_opened_thread_json(const OpenedThread& opened);

// Opens the thread (around one reply when asked) in place of any open one and emits
// `thread` with reset on.
Task<Result<OpenedThread>> chat_open_thread(ChatParts chat, const Uuid& root_id, std::optional<std::int64_t> around_seq);

// The next older or newer page of the open thread, merged in; nothing when there is
// none or another thread is open.
Task<Result<void>> chat_load_thread(ChatParts chat, const Uuid& root_id, bool older);

Task<void> chat_close_thread(ChatParts chat);

enum class ReceiptsTab { read, not_read };

// GET v1/messages/{id}/receipts[?tab][&cursor][&counts_only=true], answered as it came.
Task<Result<Receipts>> chat_receipts(ChatParts chat, const Uuid& message_id, std::optional<ReceiptsTab> tab,
                                     std::optional<std::string> cursor, bool counts_only);

}  // namespace murmelo::core
