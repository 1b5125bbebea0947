/*
 * Turns a preview draft into a payload pointing at the sent message, and sends it through the same
 * encrypted path as other bodies. The spawned task opens the engine, takes a token, sends, settles
 * the session with the answer and then hands the result to the chat's outcomes. If the engine does
 * not open, it ends without reporting.
 */
#include "e2e_engine/road/link_preview_followup.h"

#include "chat/files/file_cache.h"
#include "e2e_engine/road/road.h"
#include "json/base64.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

namespace pl = e2e::payload;
constexpr std::size_t kMaxThumbnail = 26624;

pl::Body preview_body(const LinkPreviewDraft& preview, const Uuid& message_id) {
  pl::Body::LinkPreview p;
  p.target = pl::MessageId{message_id.bytes()};
  p.url = preview.url;
  p.title = preview.title;
  p.description = preview.description;
  p.site = preview.site_name;
  if (preview.image) {
    auto bytes = json::base64_decode(*preview.image);
    // An image without its size would have the whole preview refused: it stays behind.
    const bool sized = preview.image_width.value_or(0) > 0 && preview.image_height.value_or(0) > 0;
    // The length is checked before the first three bytes are read, which must be the JPEG marker
    // FF D8 FF. An image of 26,625 bytes fails, and the preview then goes out with its text fields
    // alone.
    if (sized && bytes && bytes->size() >= 3 && bytes->size() <= kMaxThumbnail && (*bytes)[0] == 0xFF &&
        (*bytes)[1] == 0xD8 && (*bytes)[2] == 0xFF) {
      p.image = std::move(*bytes);
      p.width = preview.image_width;
      p.height = preview.image_height;
    }
  }
  return pl::Body{std::move(p)};
}

}  // namespace

Task<void> send_link_preview_followup(ChatParts chat, LinkPreviewDraft preview, Uuid conversation_id, Uuid message_id) {
  auto slot = co_await open_engine(chat.session);
  if (!slot) co_return;
  const Uuid payload_id = random_file_uuid();
  EncryptedSent sent;
  // Without a token nothing is posted, yet the outcomes below still receive the untouched result.
  if (auto token = co_await current_token(chat.session)) {
    std::shared_ptr<EngineSlot> engine_slot = *slot;
    const std::string_view bearer = token->view();
    std::optional<pl::Body> body = preview_body(preview, message_id);
    auto posted = co_await encrypt_and_send_body(chat, engine_slot, bearer, conversation_id, payload_id, std::move(body),
                                                 sent.read);
    // Must run before the error is moved into the result below, as it is given a pointer to it.
    co_await after_session_answer(chat.session, token->view(), posted ? nullptr : &posted.error());
    if (posted) sent.sent = SentMessage{MessageId::of(payload_id), MessageId::of(posted->message_id), posted->unconfirmed};
    else sent.sent = std::unexpected(std::move(posted.error()));
  }
  if (chat.outcomes)
    co_await chat.outcomes->preview_sent(chat, ChatId::of(conversation_id), MessageId::of(message_id), std::move(sent));
}

void spawn_link_preview_followup(ChatParts chat, LinkPreviewDraft preview, const Uuid& conversation_id,
                                 const Uuid& message_id) {
  // The task takes its ids by value, so the caller's references need not outlive this call.
  spawn(chat.session.api.http->executor(),
        send_link_preview_followup(chat, std::move(preview), conversation_id, message_id), "link preview follow-up");
}

}  // namespace murmelo::core
