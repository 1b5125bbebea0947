/*
 * Fetches a sticker's file and answers with the form the kind letter asks for. The fetch comes
 * first, so its error wins over that of an unknown letter; the j and w converters receive the
 * content type to judge.
 */
#include "chat/stickers/serve.h"

#include "chat/stickers/checks.h"
#include "chat/stickers/fetch.h"
#include "chat/stickers/webm.h"
#include "result/try.h"

namespace murmelo::core {

Task<Result<InlineData>> sticker_file_content(ChatParts chat, char kind, const Uuid& sticker_id) {
  VY_CO_TRY(auto data, co_await fetch_sticker_data(chat, sticker_id));
  switch (kind) {
    case 'k':
      co_return InlineData{data.content_type, *data.bytes};
    case 'j':
      co_return tgs_inline_json(data.content_type, *data.bytes);
    case 'w':
      co_return webm_sticker_frames(data.content_type, *data.bytes);
    default:
      co_return std::unexpected(sticker_error(codes::file_not_inline));
  }
}

}  // namespace murmelo::core
