#pragma once
// Reporting a message or a person: the context (up to five messages of the chat as
// this computer holds them, nothing fetched), the report request and the block it may
// ask for, and the preview that shows the same messages without sending anything.

#include <vector>

#include <boost/json/object.hpp>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "model/message.h"
#include "chat/people/person_records.h"

namespace murmelo::core {

inline constexpr std::size_t kReportContextMessages = 5;
inline constexpr std::size_t kReportCommentChars = 1000;
inline constexpr std::size_t kReportBodyChars = 8000;
inline constexpr std::size_t kReportFiles = 20;
inline constexpr std::size_t kReportFileNameChars = 255;

// The draft's context, oldest first, each copy completed by remember_message. Waits
// for the chat-state lock; never fails.
Task<std::vector<Message>> collect_report_messages(ChatParts chat, const ReportDraft& draft);

// The body of POST v1/reports for a draft and its context.
boost::json::object report_body(const ReportDraft& draft, const std::vector<Message>& context);

// The checks, the report, then for a block: the person's requests forgotten and the
// blocked list reloaded (a failed reload is logged, not returned).
Task<Result<void>> send_report(ChatParts chat, const ReportDraft& draft);

}  // namespace murmelo::core
