/*
 * Drives commands through the router with hand-made invocations and compares the replies they
 * collect. Each invocation carries a responder that appends to a shared Captured, so a test can
 * look at replies after the invocation is gone. The fixture installs a dispatcher for plain names
 * and a "window" module for "plugin:window|..." names, and both record what reached them. The
 * caller's origin, or a check set by the test, decides whether a call gets that far.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "shell/invoke.h"
#include "shell/router.h"

namespace vy::shell {
namespace {

struct Captured {
  std::vector<Reply> replies;
};

Invocation make(std::string command, bool app_origin, std::shared_ptr<Captured> out,
                std::string window = "main") {
  Invocation inv;
  inv.command = std::move(command);
  inv.caller.window_label = window;
  inv.caller.webview_label = window;
  inv.caller.page_url = app_origin ? "vy-app://localhost/index.html" : "https://elsewhere.example/";
  inv.caller.app_origin = app_origin;
  // The lambda holds its own reference to out, so a reply sent after this Invocation is destroyed
  // still has somewhere to go.
  inv.responder = Responder([out](Reply r) { out->replies.push_back(std::move(r)); });
  return inv;
}

// Parses the reply instead of comparing raw text, so escapes are undone; as_string() throws if the
// reply is not a JSON string.
std::string text_of(const Reply& r) {
  auto v = boost::json::parse(r.json);
  return std::string(v.as_string());
}

// The first answer wins: later ones return false and send nothing, whichever method is used.
TEST(Responder, AnswersExactlyOnce) {
  auto out = std::make_shared<Captured>();
  Responder r([out](Reply reply) { out->replies.push_back(std::move(reply)); });
  EXPECT_TRUE(r.resolve("1"));
  EXPECT_FALSE(r.reject("2"));
  EXPECT_FALSE(r.reject_text("three"));
  ASSERT_EQ(out->replies.size(), 1u);
  EXPECT_TRUE(out->replies[0].ok);
  EXPECT_EQ(out->replies[0].json, "1");
}

TEST(Responder, ReleasedUnansweredSendsNothingAndTextIsJson) {
  auto out = std::make_shared<Captured>();
  { Responder r([out](Reply reply) { out->replies.push_back(std::move(reply)); }); }
  EXPECT_TRUE(out->replies.empty());
  Responder r([out](Reply reply) { out->replies.push_back(std::move(reply)); });
  r.reject_text("say \"no\"\n");
  ASSERT_EQ(out->replies.size(), 1u);
  EXPECT_FALSE(out->replies[0].ok);
  EXPECT_EQ(text_of(out->replies[0]), "say \"no\"\n");
}

// The prefix is matched with its case. "plugin:" alone still counts as a module command, with both
// parts empty, and whatever follows a second '|' is dropped.
TEST(SplitModuleCommand, Table) {
  struct Case {
    std::string_view name;
    bool module;
    std::string_view mod, cmd;
  } cases[] = {
      {"plugin:window|close", true, "window", "close"},
      {"plugin:window-state|filename", true, "window-state", "filename"},
      {"plugin:window", true, "window", ""},
      {"plugin:window|close|extra", true, "window", "close"},
      {"plugin:", true, "", ""},
      {"chat_send", false, "", ""},
      {"Plugin:window|close", false, "", ""},
  };
  for (const auto& c : cases) {
    auto s = split_module_command(c.name);
    // ASSERT stops the test before s is dereferenced for a case that should have had a value.
    ASSERT_EQ(s.has_value(), c.module) << c.name;
    if (s) {
      EXPECT_EQ(s->module, c.mod) << c.name;
      EXPECT_EQ(s->command, c.cmd) << c.name;
    }
  }
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Returning true means the invocation was taken, even if no answer has been sent yet; false
    // makes the router reply that the command was not found.
    router.set_dispatcher([this](Invocation& inv) {
      dispatched.push_back(inv.command);
      if (inv.command == "app_info") {
        inv.responder.resolve(R"({"version":"0.5.0"})");
        return true;
      }
      if (inv.command == "later") {
        // Moving the responder out keeps the call open after handle() returns; a test answers it
        // through held.
        held = std::move(inv.responder);
        return true;
      }
      return false;
    });
    router.add_module("window", [this](Invocation& inv) {
      modules.push_back(inv.command);
      // The module is given the bare command: "plugin:window|close" arrives here as "close".
      if (inv.command != "close") return false;
      inv.responder.resolve("null");
      return true;
    });
  }
  Router router;
  std::vector<std::string> dispatched, modules;
  Responder held;
};

TEST_F(RouterTest, OwnPagesReachTheDispatcherAndModules) {
  auto out = std::make_shared<Captured>();
  router.handle(make("app_info", true, out));
  router.handle(make("plugin:window|close", true, out));
  ASSERT_EQ(out->replies.size(), 2u);
  EXPECT_EQ(out->replies[0].json, R"({"version":"0.5.0"})");
  EXPECT_TRUE(out->replies[1].ok);
  EXPECT_EQ(modules, std::vector<std::string>{"close"});
}

TEST_F(RouterTest, RefusalsAndNotFoundTexts) {
  struct Case {
    std::string command;
    bool app_origin;
    std::string text;
  } cases[] = {
      {"app_info", false, "Command app_info not allowed by ACL"},
      {"plugin:window|close", false, "Command plugin:window|close not allowed by ACL"},
      {"chat_unknown", true, "Command chat_unknown not found"},
      {"plugin:nothing|x", true, "plugin nothing not found"},
      {"plugin:window|explode", true, "Command explode not found"},
  };
  for (const auto& c : cases) {
    auto out = std::make_shared<Captured>();
    router.handle(make(c.command, c.app_origin, out));
    ASSERT_EQ(out->replies.size(), 1u) << c.command;
    EXPECT_FALSE(out->replies[0].ok) << c.command;
    EXPECT_EQ(text_of(out->replies[0]), c.text) << c.command;
  }
  // Refused calls never reach the dispatcher.
  EXPECT_EQ(dispatched, std::vector<std::string>{"chat_unknown"});
}

TEST_F(RouterTest, TheConfiguredCheckDecides) {
  std::vector<std::string> seen;
  router.set_check([&](const InvocationRequest& r) {
    // The check sees the full name with its "plugin:" prefix, before it is split, together with
    // the calling window.
    seen.push_back(std::string(r.command) + "@" + r.caller.window_label);
    if (r.caller.window_label == "call" && r.command == "plugin:window|close")
      return CheckResult::deny("Command plugin:window|close not allowed by ACL");
    return CheckResult::allow();
  });
  auto out = std::make_shared<Captured>();
  // The same command from two windows: "call" is refused and "main" is answered by the module, so
  // the verdict can depend on the caller.
  router.handle(make("plugin:window|close", true, out, "call"));
  router.handle(make("plugin:window|close", true, out, "main"));
  ASSERT_EQ(out->replies.size(), 2u);
  EXPECT_FALSE(out->replies[0].ok);
  EXPECT_TRUE(out->replies[1].ok);
  EXPECT_EQ(seen, (std::vector<std::string>{"plugin:window|close@call", "plugin:window|close@main"}));
}

TEST_F(RouterTest, ATakenInvocationIsAnsweredLaterOnce) {
  auto out = std::make_shared<Captured>();
  router.handle(make("later", true, out));
  EXPECT_TRUE(out->replies.empty());
  held.reject(R"({"code":"x.y","request_id":null})");
  ASSERT_EQ(out->replies.size(), 1u);
  EXPECT_FALSE(out->replies[0].ok);
}

}  // namespace
}  // namespace vy::shell
