/*
 * Finds the bytes or the file behind an attachment, thumbnail, preview image, photo or video.
 * Attachments and videos first ask for a decrypted local copy; without one, whole items come from
 * a memory cache or a bounded download that then fills it, while videos must already be complete
 * in the disk cache. The memory caches are used only through memory_hit and memory_put, which lock
 * them and first empty them if the account or the flush count has changed. Disk work goes to the
 * blocking pool.
 */
#include "chat/files/inline_file.h"

#include <fstream>

#include "chat/files/content_types.h"
#include "chat/files/transfer.h"
#include "session/session_end.h"

namespace murmelo::core {

namespace fs = std::filesystem;

namespace {

// Local refusals take the shape of a server error with status 400, told apart by their code.
ClientError bad_request(std::string code) { return ClientError::server(std::move(code), std::nullopt, 400); }

// 5 MiB, or 5,242,880 bytes: both the download cap and the type ceiling for photos.
constexpr std::uint64_t kPhotoCeiling = 5ull << 20;
// 25 MiB caps what other downloads may gather before their content type is judged; the type's own
// ceiling is applied afterwards.
constexpr std::uint64_t kLargestInline = 25ull << 20;

// The lambdas passed here capture locals by reference. That holds because each call is awaited at
// once, which keeps the calling coroutine's frame alive until the work is done.
template <class F>
auto blocking(const ChatParts& chat, F fn) -> Task<std::invoke_result_t<F&>> {
  return run_blocking(chat.session.blocking, std::move(fn));
}

// GET `path` into memory, never more than `cap` bytes; then the content type must pass
// `ceiling_of` and the body fit its ceiling.
template <class Ceiling>
Task<Result<WholeItem>> read_bounded(const ChatParts& chat, std::string path, std::uint64_t cap, Ceiling ceiling_of) {
  auto body = std::make_shared<std::vector<std::byte>>();
  bool over = false;
  // The size is tested before the chunk is appended, so the body never passes the cap: with a cap
  // of 10 and 8 bytes held, a chunk of 3 makes 11 and is refused whole.
  auto sink = [&](std::string_view chunk) {
    if (body->size() + chunk.size() > cap) {
      over = true;
      return false;
    }
    const auto* p = reinterpret_cast<const std::byte*>(chunk.data());
    body->insert(body->end(), p, p + chunk.size());
    return true;
  };
  auto answer = co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_transfer_request(chat.session.api, token, path, std::nullopt, sink);
  });
  // Tested before the answer, so an oversized body is reported as not inline whatever the request
  // itself returned.
  if (over) co_return std::unexpected(bad_request(codes::file_not_inline));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // A missing type, or one with characters outside visible ASCII, becomes the empty string, and
  // ceiling_of decides on that.
  const std::string type = answer->content_type && visible_ascii(*answer->content_type) ? *answer->content_type : "";
  const std::optional<std::uint64_t> ceiling = ceiling_of(type);
  if (!ceiling || body->size() > *ceiling) co_return std::unexpected(bad_request(codes::file_not_inline));
  co_return WholeItem{type, std::move(body)};
}

Task<Result<WholeItem>> read_inline_file(const ChatParts& chat, const KeptCopy& copy) {
  const std::string type = guess_content_type(copy.path.filename().string());
  const auto ceiling = inline_size_limit(type);
  if (!ceiling) co_return std::unexpected(bad_request(codes::file_not_inline));
  auto bytes = co_await blocking(chat, [&]() -> Result<SharedBytes> {
    // The size is compared before reading, so a copy over its ceiling is not loaded into memory.
    if (copy.size > *ceiling) return std::unexpected(bad_request(codes::file_not_inline));
    auto plain = read_kept_range(copy, 0, copy.size);
    if (!plain) return std::unexpected(std::move(plain.error()));
    const auto* begin = reinterpret_cast<const std::byte*>(plain->data());
    auto out = std::make_shared<std::vector<std::byte>>(begin, begin + plain->size());
    // The shared buffer has its own copy by now, so the intermediate plaintext is wiped.
    file_crypto::wipe(*plain);
    return SharedBytes(std::move(out));
  });
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));
  co_return WholeItem{type, std::move(*bytes)};
}

// The signed-in account, the one whose bytes may be served; none once signed out.
Task<Result<Uuid>> serving_account(const ChatParts& chat) {
  const AuthState state = co_await current_auth_state(chat.session);
  if (state.kind != AuthKind::signed_in || !state.me) co_return std::unexpected(ClientError::wrong_state());
  co_return state.me->id;
}

// A cache holds one account's bytes of the chats it still has: the first look or put
// for another account, or after a chat was forgotten, empties it.
void own_cache(const FileParts& files, LockedMemoryCache& m, const Uuid& account) {
  // The caller must hold m.mutex. If flushes_seen is 3 and the store has reached 4, the cache is
  // emptied once and 4 is recorded, so later calls keep what is put in until the count or the
  // account changes again.
  const std::uint64_t flushes = files.store->memory_flushes.load();
  if (m.owner == account && m.flushes_seen == flushes) return;
  m.cache.memory_cache_clear();
  m.owner = account;
  m.flushes_seen = flushes;
}

// The returned entry shares its content with the cache, so the bytes stay valid if the entry is
// evicted after the lock is released.
std::optional<MemoryEntry> memory_hit(const FileParts& files, LockedMemoryCache& m, const Uuid& account,
                                      const Uuid& id) {
  std::lock_guard lock(m.mutex);
  own_cache(files, m, account);
  return m.cache.memory_cache_get(id);
}

// The account is the one looked up before the download. If another has signed in meanwhile, the
// item is stored under the earlier owner, and the next lookup for the new account clears it.
void memory_put(const FileParts& files, LockedMemoryCache& m, const Uuid& account, const Uuid& id,
                const WholeItem& item) {
  std::lock_guard lock(m.mutex);
  own_cache(files, m, account);
  m.cache.memory_cache_put(id, item.content_type, item.content);
}

}  // namespace

Task<Result<WholeItem>> fetch_inline_file(FileParts files, Uuid attachment_id) {
  auto e2e = co_await e2e_attachment_path(files, attachment_id);
  if (!e2e) co_return std::unexpected(std::move(e2e.error()));
  // Decrypted copies are answered straight from disk and are not put into file_memory.
  if (*e2e) co_return co_await read_inline_file(files.chat, **e2e);
  // The account is settled before memory is consulted, so a signed-out client gets an error and
  // not a hit.
  auto account = co_await serving_account(files.chat);
  if (!account) co_return std::unexpected(std::move(account.error()));
  if (auto hit = memory_hit(files, files.store->file_memory, *account, attachment_id))
    co_return WholeItem{std::move(hit->content_type), std::move(hit->content)};
  auto item = co_await read_bounded(files.chat, "v1/files/" + attachment_id.to_string(), kLargestInline,
                                    [](const std::string& t) { return inline_size_limit(t); });
  if (item) memory_put(files, files.store->file_memory, *account, attachment_id, *item);
  co_return item;
}

Task<Result<WholeItem>> fetch_media_image(FileParts files, char kind, Uuid id) {
  // A thumbnail whose id is in attachment_index is refused before memory or the network is tried.
  if (kind == 't' && files.chat.out.attachment_index.find(id)) {
    co_return std::unexpected(bad_request(codes::file_not_inline));
  }
  auto account = co_await serving_account(files.chat);
  if (!account) co_return std::unexpected(std::move(account.error()));
  if (auto hit = memory_hit(files, files.store->media_memory, *account, id))
    co_return WholeItem{std::move(hit->content_type), std::move(hit->content)};
  const std::string sid = id.to_string();
  auto is_image = [](const std::string& t) { return content_type_essence(t).starts_with("image/"); };
  Result<WholeItem> item = std::unexpected(bad_request(codes::file_not_inline));
  if (kind == 'g') {
    item = co_await read_bounded(files.chat, "v1/photos/" + sid + "?size=256", kPhotoCeiling,
                                 [&](const std::string& t) -> std::optional<std::uint64_t> {
                                   if (!is_image(t)) return std::nullopt;
                                   return kPhotoCeiling;
                                 });
  } else {
    // Every kind other than 'g' and 't' ends up at the link-preview path.
    const std::string path = kind == 't' ? "v1/files/" + sid + "/thumbnail" : "v1/link-previews/" + sid + "/image";
    item = co_await read_bounded(files.chat, path, kLargestInline,
                                 [&](const std::string& t) -> std::optional<std::uint64_t> {
                                   // No ceiling means refusal in read_bounded, so a type that is
                                   // not an image is turned away before its inline limit is
                                   // considered.
                                   if (!is_image(t)) return std::nullopt;
                                   return inline_size_limit(t);
                                 });
  }
  if (item) memory_put(files, files.store->media_memory, *account, id, *item);
  co_return item;
}

Task<Result<VideoStream>> video_stream_source(FileParts files, Uuid attachment_id) {
  auto e2e = co_await e2e_attachment_path(files, attachment_id);
  if (!e2e) co_return std::unexpected(std::move(e2e.error()));
  if (*e2e) {
    const KeptCopy& copy = **e2e;
    auto type = video_type(guess_content_type(copy.path.filename().string()));
    if (!type) co_return std::unexpected(bad_request(codes::file_not_inline));
    co_return VideoStream{std::string(*type), copy.path, copy.size, copy.key};
  }
  if (!files.store->cache) co_return std::unexpected(bad_request(codes::file_no_cache));
  const FileCache cache = *files.store->cache;
  auto account = co_await current_account_id(files.chat);
  if (!account) co_return std::unexpected(ClientError::wrong_state());
  // The lock covers just the lookup and is released before the request below is awaited. Two calls
  // for the same id may therefore both fetch the record, and the later one overwrites the entry.
  std::optional<FileStore::VideoDetails> details;
  {
    std::lock_guard lock(files.store->video_mutex);
    if (auto it = files.store->video_details.find(attachment_id); it != files.store->video_details.end()) {
      details = it->second;
    }
  }
  if (!details) {
    const ChatParts& chat = files.chat;
    auto record = co_await with_session_token(chat.session, [&](std::string_view token) {
      return fetch_attachment(chat.session.api, token, attachment_id);
    });
    if (!record) co_return std::unexpected(std::move(record.error()));
    // Returns before anything is remembered, so an attachment that is not ready yet is asked about
    // again next time.
    if (record->status != AttachmentStatus::ready) co_return std::unexpected(bad_request(codes::file_not_ready));
    std::optional<std::string> declared;
    if (record->content_type) declared = std::string(record->content_type->as_received());
    auto type = declared ? video_type(*declared) : std::nullopt;
    // The file name is tried when the declared type is absent or is not a video type.
    if (!type) type = video_type_from_name(declared, record->filename.as_received());
    if (!type) co_return std::unexpected(bad_request(codes::file_not_inline));
    // A negative size becomes 0; a bare cast would turn -5 into a huge unsigned number.
    details = FileStore::VideoDetails{std::string(*type),
                                      record->size_bytes > 0 ? static_cast<std::uint64_t>(record->size_bytes) : 0};
    std::lock_guard lock(files.store->video_mutex);
    files.store->video_details[attachment_id] = *details;
  }
  const Uuid account_id = *account;
  // The size must match exactly: a file holding 900 of 1000 bytes is not a hit. A hit also
  // refreshes the file's recency, which delays its pruning.
  auto path = co_await blocking(files.chat,
                                [&] { return find_cached_file_now(cache, account_id, attachment_id, details->size); });
  if (!path) co_return std::unexpected(bad_request(codes::file_not_cached));
  co_return VideoStream{details->content_type, *path, details->size, std::nullopt};
}

// Each copy of a stream holds its own key, so each wipes its own.
VideoStream::~VideoStream() {
  if (key) file_crypto::wipe(*key);
}

Result<std::vector<std::uint8_t>> read_stream_window(const VideoStream& video, std::uint64_t start,
                                                     std::uint64_t length) {
  // Passing the key on as it is, set or empty, lets one reader serve both sealed and plain files.
  KeptCopy copy;
  copy.path = video.path;
  copy.size = video.total;
  copy.key = video.key;
  return read_kept_range(copy, start, length);
}

}  // namespace murmelo::core
