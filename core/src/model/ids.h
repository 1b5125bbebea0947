#pragma once
// The ids of the client's records, one type a kind, so that a chat id cannot be handed
// where a message id is due. Records read from and written to JSON or SQL keep the
// untyped Uuid; the typed id is taken at the call that knows which kind it holds.

#include "ids/id.h"

namespace murmelo::core {

// A conversation: a direct chat, group or channel.
using ChatId = ids::Id<struct ChatIdKind>;
// A message, by the service's id or by the client's own (a client message id).
using MessageId = ids::Id<struct MessageIdKind>;
using UserId = ids::Id<struct UserIdKind>;
using DeviceId = ids::Id<struct DeviceIdKind>;
// An uploaded file.
using FileId = ids::Id<struct FileIdKind>;
using CallId = ids::Id<struct CallIdKind>;

}  // namespace murmelo::core
