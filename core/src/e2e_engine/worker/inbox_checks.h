#pragma once
// Two checks around an inbox pass: the pass waits while a newly linked computer still
// receives its history from the old one (until the history-move deadline passes), and
// the items it acknowledged become known, so their realtime events fetch nothing.

#include <vector>

#include "chat/state/chat_parts.h"
#include "e2e_engine/groups/inbox_records.h"

namespace murmelo::core {

// True while the history-move deadline lies ahead; a deadline that has passed is
// cleared (and logged) and the pass goes on.
bool inbox_waits_for_history(SessionCore& core);

// The newest acknowledged seq per chat rises to each item's seq; the own sent seqs at
// or below it are forgotten.
void note_acknowledged(SessionCore& core, const std::vector<const Item*>& items);

}  // namespace murmelo::core
