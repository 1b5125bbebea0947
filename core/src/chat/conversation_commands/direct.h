#pragma once
// Forwards to the rooms the chat commands moved to, for the engine files that still
// include this path.

#include "chat/conversation/details.h"
#include "chat/deletion/deletion.h"
#include "chat/direct/direct.h"
#include "chat/read_marks/read_marks.h"
#include "chat/typing/typing.h"
