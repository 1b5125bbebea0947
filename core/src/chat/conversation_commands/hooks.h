#pragma once
// Forwards to the rooms the chat commands moved to, for the engine files that still
// include this path.

#include "chat/cleared/cleared.h"
#include "chat/conversation/refresh.h"
#include "chat/deletion/encrypted_delete.h"
#include "chat/drafts/encrypted_chat.h"
#include "chat/forget/forget.h"
#include "chat/members/apply.h"
#include "chat/sending/encrypted_road.h"
#include "chat/view/hooks.h"
