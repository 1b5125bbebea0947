/*
 * Sends a sticker along one of two roads, chosen by whether the conversation is encrypted. In a
 * plain chat it adds a pending entry and hands that to send_message; in an encrypted chat it
 * obtains the file's bytes, pads them and queues them as an attachment. The sticker library is
 * read and the pending list changed under the chat-state lock, in short scopes that end before the
 * next request.
 */
#include "chat/stickers/send.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>

#include "chat/pending/pending.h"
#include "chat/state/encrypted_check.h"
#include "chat/sending/encrypted_road.h"
#include "chat/sending/send.h"
#include "chat/stickers/checks.h"
#include "chat/stickers/fetch.h"
#include "result/try.h"

namespace murmelo::core {
namespace {

// With the sticker itself, a fetch list holds at most 12 ids.
constexpr std::size_t kMaxOthers = 11;

struct Found {
  Sticker sticker;
  std::vector<Sticker> pack;
};

// Must run under the state lock. The result carries its own sticker and pack, so the caller can
// release the lock before it downloads anything.
std::optional<Found> find_own(const ChatState& state, const Uuid& sticker_id) {
  auto mine = held_stickers(state);
  if (!mine) return std::nullopt;
  // Braced initialisation runs left to right, so s is copied before the vector it lives in is
  // moved away.
  for (auto& pack : mine->packs)
    for (const auto& s : pack.stickers)
      if (s.id == sticker_id) return Found{s, std::move(pack.stickers)};
  return std::nullopt;
}

// Orders the list by a fresh random key per entry; equal keys keep their order.
void shuffle(std::vector<Uuid>& ids) {
  // The keys are gathered beside the ids, so a failure of the random source part way leaves the
  // list untouched.
  std::vector<std::pair<std::array<std::uint8_t, 16>, Uuid>> keyed;
  keyed.reserve(ids.size());
  for (const auto& id : ids) {
    std::array<std::uint8_t, 16> key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return;  // keep the order without randomness
    // The two masks give the key the layout of a random version 4 UUID, which leaves 122 of its
    // 128 bits random.
    key[6] = static_cast<std::uint8_t>((key[6] & 0x0F) | 0x40);
    key[8] = static_cast<std::uint8_t>((key[8] & 0x3F) | 0x80);
    keyed.emplace_back(key, id);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = keyed[k].second;
}

Task<Result<void>> send_encrypted(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                  const Found& found, SendOptions options) {
  const Sticker& sticker = found.sticker;
  std::shared_ptr<const std::string> data;
  // A copy in memory needs no request at all, so no decoys are fetched either.
  if (auto hit = media_memory_get(chat, sticker.id)) {
    data = hit->bytes;
  } else {
    // The loop goes on after the sticker has arrived, so that the remaining decoys are requested
    // as well. A decoy that fails is ignored, while a failure of the sticker itself ends the send.
    // The list contains the sticker's id, so data is set once the loop completes.
    for (const auto& id : sticker_fetch_list(sticker.id, found.pack)) {
      auto fetched = co_await fetch_sticker_data(chat, id);
      if (id != sticker.id) continue;  // a decoy: whatever came back is dropped
      if (!fetched) co_return std::unexpected(std::move(fetched.error()));
      data = fetched->bytes;
    }
  }
  auto padded = std::make_shared<const std::string>(pad_sticker_data(*data, sticker.content_type));
  // The size given is that of the padded bytes, not of the sticker's real file.
  QueuedStickerFile file{sticker_file_name(sticker.id, sticker.content_type), sticker.content_type, padded,
                    padded->size(), std::nullopt};
  std::vector<QueuedStickerFile> files;
  files.push_back(std::move(file));
  std::string no_text;
  co_return co_await queue_encrypted_send(chat, conversation_id, client_msg_id, std::move(no_text), std::move(files),
                                          std::move(options));
}

PendingMessage sticker_entry(const Uuid& conversation_id, const Uuid& client_msg_id, Sticker sticker,
                             const SendOptions& options) {
  PendingMessage e;
  e.conversation_id = conversation_id;
  e.client_msg_id = client_msg_id;
  e.sticker = std::move(sticker);
  e.reply_to_id = options.reply_to_id;
  e.thread_root_id = options.thread_root_id;
  e.silent = options.silent;
  e.also_in_chat = options.also_in_chat;
  e.no_preview = true;  // never a link preview for a sticker
  e.state.kind = PendingState::Kind::sending;
  return e;
}

}  // namespace

// For a pack of 20, the 19 others are shuffled and cut to 11, the sticker is added, and the 12 are
// shuffled again. The first shuffle decides which others are kept, the second where the sticker
// stands.
std::vector<Uuid> sticker_fetch_list(const Uuid& sticker_id, const std::vector<Sticker>& pack) {
  std::vector<Uuid> others;
  for (const auto& s : pack)
    if (s.id != sticker_id) others.push_back(s.id);
  // Taken before the sticker joins the list: a pack without others gives a list of one, which
  // needs no shuffle.
  const bool decoys = !others.empty();
  if (others.size() >= 2) shuffle(others);
  if (others.size() > kMaxOthers) others.resize(kMaxOthers);
  others.push_back(sticker_id);
  if (decoys) shuffle(others);
  return others;
}

Task<Result<void>> send_sticker(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                const Uuid& sticker_id, SendOptions options) {
  options = normalize_send_options(std::move(options));
  if (options.send_at) co_return std::unexpected(sticker_error(codes::sticker_not_schedulable));
  std::optional<Found> found;
  {
    auto state = co_await chat.state.lock();
    found = find_own(*state, sticker_id);
  }
  if (auto r = co_await ensure_chat_encrypted(chat, ChatId::of(conversation_id)); !r) co_return r;
  VY_CO_TRY(auto encrypted, co_await chat_encryption_for_send(chat, conversation_id));
  // The decoys come from the sticker's own pack, so an encrypted send needs that pack in the
  // library.
  if (encrypted) {
    if (!found) co_return std::unexpected(sticker_error(codes::sticker_add_pack_first));
    co_return co_await send_encrypted(chat, conversation_id, client_msg_id, *found, std::move(options));
  }
  Sticker sticker;
  if (found) {
    sticker = found->sticker;
  } else {
    VY_CO_TRY(auto info, co_await fetch_sticker_info(chat, sticker_id));
    sticker = std::move(info.sticker);
  }
  {
    auto state = co_await chat.state.lock();
    // The duplicate check and the insertion share one lock, so two calls with the same
    // client_msg_id cannot both add an entry.
    for (const auto& p : state->pending)
      if (p.client_msg_id == client_msg_id) co_return std::unexpected(ClientError::wrong_state());
    state->pending.push_back(sticker_entry(conversation_id, client_msg_id, std::move(sticker), options));
    emit_pending_messages(chat.out, state->pending, conversation_id);
  }
  (void)co_await send_message(chat, MessageId::of(client_msg_id));
  co_return Result<void>{};
}

}  // namespace murmelo::core
