/*
 * Builds the data objects of events as plain JSON text by splicing fixed ids into raw string
 * pieces, so a test can start from a complete object. Nothing is escaped or parsed here, so
 * arguments must already fit inside the JSON as they stand.
 */
#pragma once
// Data of realtime events as the service writes them, for the decoder tests.

#include <string>

#include "frames_fixture.h"

namespace murmelo::core::testing {

// A different id changes only the message's own id; client_msg_id stays kA.
inline std::string message_data(std::string_view id = kA) {
  return R"({"id":")" + std::string(id) + R"(","conversation_id":")" + std::string(kB) +
         R"(","seq":5,"sender_id":")" + std::string(kC) + R"(","client_msg_id":")" + std::string(kA) +
         R"(","kind":"text","body":"hi","created_at":"2024-05-01T10:00:00Z"})";
}

// extra lands between the last field and the closing brace, so it must be empty or begin with a
// comma, as in ,"group":true.
inline std::string call_data(std::string_view extra = "") {
  return R"({"id":")" + std::string(kA) + R"(","conversation_id":")" + std::string(kB) +
         R"(","video":false,"started_by":")" + std::string(kC) +
         R"(","status":"active","created_at":"2024-05-01T10:00:00Z","participants":[])" + std::string(extra) + "}";
}

inline std::string attachment_data() {
  return R"({"id":")" + std::string(kA) +
         R"(","kind":"voice","filename":"v.ogg","size_bytes":10,"status":"ready","created_at":"t"})";
}

inline std::string scheduled_data(std::string_view extra = "") {
  return R"({"id":")" + std::string(kA) + R"(","conversation_id":")" + std::string(kB) + R"(","client_msg_id":")" +
         std::string(kC) +
         R"(","kind":"text","send_at":"2030-01-01T00:00:00Z","status":"pending","created_at":"c","updated_at":"u")" +
         std::string(extra) + "}";
}

}  // namespace murmelo::core::testing
