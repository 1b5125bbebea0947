#pragma once
// The one answer of a failing command: {"code": dotted code, "request_id": text or null}.

#include <optional>
#include <string>

#include "api/client_error.h"

namespace vy::desktop {

struct CommandError {
  std::string code;
  std::optional<std::string> request_id;
  // Set for the few rejections that are a plain JSON string instead of the object (an
  // argument a body reads itself, the updater's own failure text).
  std::optional<std::string> text;

  CommandError() = default;
  CommandError(std::string c, std::optional<std::string> id) : code(std::move(c)), request_id(std::move(id)) {}
  static CommandError plain(std::string t) {
    CommandError e;
    e.text = std::move(t);
    return e;
  }
};

// The error's dotted code; the request id only for a server error that carries one.
CommandError command_error_from_ref(const murmelo::core::ClientError& error);
CommandError command_error_from(murmelo::core::ClientError error);

// Exactly two members, "code" first, then "request_id" (null when absent); a plain
// rejection is its text as a JSON string.
std::string command_error_to_json(const CommandError& error);

// The code of a command whose body is not built yet.
inline constexpr const char* kUnsupported = murmelo::core::codes::client_unsupported;

// The program's own codes, as char arrays like the core's (murmelo::core::codes).
namespace codes {
inline constexpr char album_size[] = "album.size";
inline constexpr char client_files_not_moved[] = "client.files_not_moved";
inline constexpr char client_save_failed[] = "client.save_failed";
inline constexpr char file_not_saved[] = "file.not_saved";
inline constexpr char file_not_staged[] = "file.not_staged";
inline constexpr char file_too_many_staged[] = "file.too_many_staged";
inline constexpr char request_invalid[] = "request.invalid";
inline constexpr char update_failed[] = "update.failed";
// A build without a real update feed (its feed is on a reserved test domain) checks nothing.
inline constexpr char update_no_feed[] = "update.no_feed";
inline constexpr char update_signature_invalid[] = "update.signature_invalid";
inline constexpr char voice_microphone_lost[] = "voice.microphone_lost";
}  // namespace codes

}  // namespace vy::desktop
