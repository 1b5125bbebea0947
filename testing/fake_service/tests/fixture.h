/*
 * Gives each test its own running service, an HTTP client pointed at it, and helpers that build on
 * one another. person() adds an account directly in the service and then signs in over HTTP; the
 * token it gets is what ticket(), connect() and send() work with. The helpers check statuses with
 * EXPECT, so a failure is reported but the test carries on.
 */
#pragma once
// A started fake service with a client, and short ways to make signed-in accounts.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "client.h"
#include "fake_service/fake_service.h"
#include "fake_service/totp.h"

namespace vy::testing::fake {

namespace json = boost::json;

struct Person {
  std::string id;
  std::string username;
  std::string password;
  std::string token;
};

class FakeServiceTest : public ::testing::Test {
 protected:
  FakeServiceTest() : http(fake.api_url(), fake.ca_bundle()) {}

  // Static because it is called while the fake member is being initialized, before the fixture is
  // fully built.
  static FakeServiceOptions options() {
    FakeServiceOptions o;
    o.threads = 2;
    return o;
  }

  // An account with a password, signed in through the login route.
  Person person(const std::string& username) {
    Person p;
    p.username = username;
    p.password = username + "-password";
    NewAccount n;
    n.username = username;
    n.display_name = "User " + username;
    n.email = username + "@example.com";
    n.password = p.password;
    // The account must exist before sign_in() can log into it.
    p.id = fake->add_account(n);
    p.token = sign_in(username, p.password);
    return p;
  }

  std::string sign_in(const std::string& login, const std::string& password) {
    json::object body;
    body["username"] = login;
    body["password"] = password;
    body["device"] = json::object{{"name", "Test"}, {"platform", "linux"}, {"app_version", "0.5.0"}};
    auto r = http.post("v1/auth/login", body);
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = r.json();
    // On a non-const object, [] adds a null for a missing key, so an answer without a token yields
    // an empty string here, and later calls with it go out without Authorization.
    if (!v.is_object() || !v.as_object()["token"].is_string()) return {};
    return std::string(v.as_object()["token"].as_string());
  }

  std::string ticket(const std::string& token) {
    auto r = http.call("POST", "v1/realtime/ticket", {}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return std::string(r.json().at("ticket").as_string());
  }

  // A WebSocket of the account's session, read up to and including hello.
  std::unique_ptr<WsClient> connect(const std::string& token) {
    auto ws = std::make_unique<WsClient>(fake.port(), fake.ca_bundle());
    EXPECT_EQ(ws->connect(ticket(token)), 0u);
    EXPECT_TRUE(ws->next("hello").has_value());
    return ws;
  }

  // Callers leave the owner out of members: after group(alice, {bob.id}) alice can write to the
  // chat too.
  std::string group(const Person& owner, std::vector<std::string> members, std::string title = "Group") {
    NewConversation c;
    c.kind = "group";
    c.title = std::move(title);
    c.created_by = owner.id;
    c.member_ids = std::move(members);
    return fake->add_conversation(c);
  }

  json::value send(const Person& p, const std::string& conversation, const std::string& text) {
    json::object body;
    body["client_msg_id"] = new_uuid();
    body["kind"] = "text";
    body["body"] = text;
    auto r = http.post("v1/conversations/" + conversation + "/messages", body, p.token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }

  // Empty when the body is not an object or has no code, so a comparison with an expected code
  // fails instead of throwing.
  static std::string code_of(const HttpReply& r) {
    auto v = r.json();
    if (!v.is_object() || !v.as_object().contains("code")) return {};
    return std::string(v.as_object()["code"].as_string());
  }

  // Must stay declared before http: members are built in this order, and http takes its URL and CA
  // bundle from the service.
  FakeService fake{options()};
  HttpClient http;
};

}  // namespace vy::testing::fake
