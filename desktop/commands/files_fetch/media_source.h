#pragma once
// What the loopback media address serves: the media of the signed-in account the vy-file
// protocol would serve, by the same rules (kind, account, size). Kind 'v' is a cached
// video, read and decrypted piece by piece as the answer is written; 'a' an
// attachment's sound (voice notes) and 'k' a sticker's file, both whole items the file
// memory already bounds. Only sound and video types are answered, with no CORS headers.
//
// Threading: the answers' reads run on the given blocking pool.

#include <memory>
#include <optional>
#include <string>

#include "bridge/managed_state.h"
#include "chat/files/inline_file.h"
#include "platform/media_server.h"

namespace vy::desktop {

// True for the types a media element may play from the address.
bool media_type(std::string_view content_type);

// The answer for a cached video's bytes (206 for a range, 200 for the whole).
platform::MediaAnswer stream_answer(murmelo::core::VideoStream video, const std::optional<std::string>& range,
                                    boost::asio::thread_pool* pool);
// The answer for a whole item held in memory.
platform::MediaAnswer item_answer(murmelo::core::WholeItem item, const std::optional<std::string>& range);

// The resolver of the account `account`: a request made while another account (or
// none) is signed in is answered 404.
platform::MediaResolver media_resolver(std::shared_ptr<Core> core, murmelo::json::Uuid account,
                                       boost::asio::thread_pool* pool);

}  // namespace vy::desktop
