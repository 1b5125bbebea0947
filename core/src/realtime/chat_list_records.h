#pragma once
// Data of the realtime events that change the chat list, a chat's history or the own
// account, and the two encryption notices whose data never fails a frame. Declared in
// contract/contract.json's answers (model/chat_list_records.gen.h).

#include "model/chat_list_records.gen.h"
