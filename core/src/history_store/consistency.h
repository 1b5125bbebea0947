#pragma once
// Fills a message the service lists as encrypted from this computer's decrypted copy,
// after checking the copy belongs to it (same sender, same chat), and reconciles
// deletions both ways; also fills the quoted preview of a reply to an encrypted
// message. Never fails: a copy that cannot be used leaves the service's form.
//
// Threading: runs on the caller's thread, under the chat-state lock or without it;
// each read and the wipe take the store's lock for one statement.

#include "history_store/rows.h"

namespace murmelo::core {

void check_local_consistency(const HistoryAccount& account, Message& message);
// The same with the message's own row, already read by the caller.
void check_local_consistency(const HistoryAccount& account, Message& message, const LocalMessageRow& row);
void check_local_consistency(SessionCore& session, Message& message);

}  // namespace murmelo::core
