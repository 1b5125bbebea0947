/*
 * Sets faults on a running fake service and checks what a client then sees, over HTTP and over the
 * WebSocket. An HTTP fault is added to fake->faults(), applies to requests that match its path
 * (and its method, where one is set) and is gone once used up, so several tests go on to check
 * that normal answers return. Realtime faults act on the connections an account has open. The last
 * test reads back the requests the service recorded.
 */
#include <curl/curl.h>

#include "fixture.h"

namespace vy::testing::fake {
namespace {

using FaultTest = FakeServiceTest;

TEST_F(FaultTest, PathMatching) {
  struct Case {
    std::string pattern, path;
    bool match;
  };
  const std::vector<Case> cases = {
      {"v1/me", "v1/me", true},
      {"v1/me", "v1/me/invites", false},
      {"v1/conversations/*/messages", "v1/conversations/abc/messages", true},
      {"v1/conversations/*/messages", "v1/conversations/abc/members", false},
      {"v1/conversations/*", "v1/conversations", false},
      {"v1/**", "v1/conversations/abc/messages", true},
      {"**", "anything/at/all", true},
  };
  for (const auto& c : cases) EXPECT_EQ(path_matches(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
}

TEST_F(FaultTest, TheNextRequestsToAPathGetTheProblem) {
  Person alice = person("alice");
  HttpFault f;
  f.method = "GET";
  f.path = "v1/me";
  // Only matching requests count: the policy GET and the PATCH below leave both uses, the loop
  // spends them, and the third GET answers 200 with no fault left.
  f.times = 2;
  f.status = 503;
  f.code = "server.unavailable";
  fake->faults().add(f);

  EXPECT_EQ(http.get("v1/client/policy", alice.token).status, 200);  // other paths untouched
  EXPECT_EQ(http.call("PATCH", "v1/me", "{}", alice.token).status, 200);  // other methods untouched
  for (int i = 0; i < 2; ++i) {
    auto r = http.get("v1/me", alice.token);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(code_of(r), "server.unavailable");
    EXPECT_EQ(r.json().at("request_id"), json::string(r.request_id));
  }
  EXPECT_EQ(http.get("v1/me", alice.token).status, 200);
  EXPECT_EQ(fake->faults().size(), 0u);
}

TEST_F(FaultTest, MalformedBodiesDelaysAndDrops) {
  Person alice = person("alice");
  HttpFault malformed;
  malformed.path = "v1/me";
  // No status is set here, so the broken JSON arrives under a 200 and only parsing it would show
  // the problem.
  malformed.raw_body = R"({"id": "not even closed)";
  fake->faults().add(malformed);
  auto r = http.get("v1/me", alice.token);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"id": "not even closed)");

  HttpFault slow;
  slow.path = "v1/me";
  slow.delay = std::chrono::milliseconds(300);
  fake->faults().add(slow);
  const auto start = std::chrono::steady_clock::now();
  auto delayed = http.get("v1/me", alice.token);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(delayed.status, 200);  // a delay alone still answers normally
  EXPECT_EQ(delayed.json().at("id"), json::string(alice.id));

  HttpFault drop;
  drop.path = "v1/me";
  drop.drop = true;
  fake->faults().add(drop);
  // The drop is spent on one request. On a reused connection curl's own retry would then get the
  // normal 200, and status 0 would never be seen.
  http.fresh_connections(true);
  auto dropped = http.get("v1/me", alice.token);
  EXPECT_EQ(dropped.status, 0);
  EXPECT_NE(dropped.curl_code, CURLE_OK);
  EXPECT_EQ(http.get("v1/me", alice.token).status, 200);
}

TEST_F(FaultTest, RealtimeClosesDropsAndBadFrames) {
  Person alice = person("alice");
  Person bob = person("bob");
  auto a = connect(alice.token);
  auto b = connect(bob.token);

  fake->send_raw_frame(alice.id, "this is not json");
  // connect() has already read past hello, so the raw frame has to be the next one.
  WsRead raw = a->read();
  ASSERT_EQ(raw.kind, WsRead::frame);
  EXPECT_EQ(raw.text, "this is not json");

  fake->close_realtime(alice.id, 4001, "going away for a test");
  // Frames queued before the close may still arrive first; the loop skips them and ends at the
  // first read that is not a frame.
  WsRead closed = a->read();
  while (closed.kind == WsRead::frame) closed = a->read();
  EXPECT_EQ(closed.kind, WsRead::closed);
  EXPECT_EQ(closed.close_code, 4001u);
  EXPECT_EQ(closed.close_reason, "going away for a test");

  fake->drop_realtime(bob.id);
  WsRead dropped = b->read();
  while (dropped.kind == WsRead::frame) dropped = b->read();
  EXPECT_EQ(dropped.kind, WsRead::failed);  // no close handshake
}

TEST_F(FaultTest, UpgradesCanBeRefused) {
  Person alice = person("alice");
  HttpFault f;
  // Without a wildcard this leaves v1/realtime/ticket alone, so fetching the ticket below does not
  // use up the fault and the upgrade meets it.
  f.path = "v1/realtime";
  f.status = 503;
  f.code = "server.unavailable";
  fake->faults().add(f);
  WsClient refused(fake.port(), fake.ca_bundle());
  EXPECT_EQ(refused.connect(ticket(alice.token)), 503u);
  WsClient next(fake.port(), fake.ca_bundle());
  EXPECT_EQ(next.connect(ticket(alice.token)), 0u);
}

TEST_F(FaultTest, ClosingEveryConnectionLeavesTheServiceListening) {
  Person alice = person("alice");
  auto ws = connect(alice.token);
  fake.close_connections();
  WsRead r = ws->read();
  while (r.kind == WsRead::frame) r = ws->read();
  // Either a close handshake or a plain break will do; a timeout would mean the connection was
  // still open.
  EXPECT_NE(r.kind, WsRead::timeout);
  EXPECT_EQ(fake->realtime_connections(alice.id), 0u);
  EXPECT_EQ(http.get("v1/me", alice.token).status, 200);
  auto again = connect(alice.token);
  EXPECT_EQ(fake->realtime_connections(alice.id), 1u);
}

TEST_F(FaultTest, RequestsAreRecordedForInspection) {
  Person alice = person("alice");
  // person() signs in over HTTP, so that login has to be cleared for the two GETs to be the only
  // entries.
  fake->clear_requests();
  http.get("v1/me", alice.token);
  http.get("v1/signup/config");
  auto seen = fake->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "v1/me");
  EXPECT_TRUE(seen[0].authorized);
  EXPECT_EQ(seen[0].status, 200u);
  EXPECT_FALSE(seen[1].authorized);
}

}  // namespace
}  // namespace vy::testing::fake
