#pragma once
// Data of the realtime events about one chat, one thread or one user: the greeting of
// a connection, typing, presence, chat changes, read marks, settings, drafts and
// threads. Read from a frame's parsed `data` by the stored/realtime rules (object or
// array form, enumerations as a text or a one-key object). Declared in
// contract/contract.json's answers (model/conversation_records.gen.h); a typing action
// outside the four reads as `other` and never fails.

#include "model/chat_settings.h"
#include "model/conversation_records.gen.h"
#include "model/message.h"
#include "model/users.h"
