#pragma once
// The sticker records the service answers: a pack with its stickers, one sticker
// with its pack (when shared with the user), and the user's own sticker list, declared
// in contract/contract.json (model/stickers.gen.h).

#include "model/message.h"
#include "model/stickers.gen.h"
