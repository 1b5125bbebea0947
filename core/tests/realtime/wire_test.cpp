// Frames as they arrive from the fake service over TLS, decoded by the client's
// decoder: what the model raises by itself and what a test sends through it.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "fake_service/realtime_frames.h"
#include "fixture.h"  // the fake service's test fixture
#include "realtime/frame.h"

namespace vy::testing::fake {
namespace {

using namespace murmelo::core;

using WireTest = FakeServiceTest;

// The next frame of this type on the socket, decoded.
RealtimeEvent next_event(WsClient& ws, const std::string& type) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    WsRead r = ws.read();
    if (r.kind != WsRead::frame) break;
    if (json::parse(r.text).at("type") != json::string(type)) continue;
    auto event = decode_realtime_frame(r.text);
    EXPECT_TRUE(event) << r.text << ": " << (event ? "" : event.error().message());
    if (event) return std::move(*event);
    break;
  }
  ADD_FAILURE() << "no " << type << " frame";
  return UnknownEvent{};
}

murmelo::json::Uuid id(const std::string& text) { return murmelo::json::Uuid::parse(text).value(); }

TEST_F(WireTest, TheServicesFramesDecode) {
  Person alice = person("alice");
  Person bob = person("bob");
  const std::string chat = group(alice, {bob.id});

  WsClient a(fake.port(), fake.ca_bundle());
  ASSERT_EQ(a.connect(ticket(alice.token)), 0u);
  const auto hello = std::get<SessionHello>(next_event(a, "hello")).data;
  EXPECT_EQ(hello.user_id, id(alice.id));
  EXPECT_EQ(hello.edit_window_seconds, 900);
  EXPECT_TRUE(hello.online_user_ids.empty());

  auto b = connect(bob.token);
  EXPECT_EQ(std::get<Presence>(next_event(a, "presence")).data.user_id, id(bob.id));

  auto sent = send(bob, chat, "hello \"alice\"\n\u00e9");
  const auto created = std::get<MessageCreated>(next_event(a, "message.created")).data;
  EXPECT_EQ(created.id, id(std::string(sent.at("id").as_string())));
  EXPECT_EQ(created.body, "hello \"alice\"\n\u00e9");
  EXPECT_EQ(created.sender_id, id(bob.id));

  b->send_text(R"({"type":"typing","data":{"conversation_id":")" + chat + R"(","action":"recording_voice"}})");
  EXPECT_EQ(std::get<Typing>(next_event(a, "typing")).data.action, TypingAction::recording_voice);

  Policy policy;
  policy.screenshots = "blocked";
  fake->set_policy(policy);
  EXPECT_TRUE(std::get<PolicyUpdated>(next_event(a, "policy.updated")).data.screenshots);
  auto served = read_client_policy_json(http.get("v1/client/policy", alice.token).body);
  ASSERT_TRUE(served);
  EXPECT_TRUE(served->screenshots);

  UploadLimits limits;
  limits.max_file_bytes = 1024;
  fake->set_limits(limits);
  const auto update = std::get<LimitsUpdated>(next_event(a, "limits.updated")).data;
  EXPECT_EQ(update.upload.max_file_bytes, 1024u);
  EXPECT_EQ(update.edit_window_seconds, 900);

  // Events the model does not raise go out as a test writes them.
  fake->send_raw_frame(alice.id, folders_updated_frame(4));
  EXPECT_EQ(std::get<FoldersUpdated>(next_event(a, "folders.updated")).data.version, 4);
  fake->send_raw_frame(alice.id, e2e_keypackages_low_frame());
  next_event(a, "e2e.keypackages.low");
}

}  // namespace
}  // namespace vy::testing::fake
