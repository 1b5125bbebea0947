// Device linking in the real window against the fake relay, one side at a time: the new
// computer's window links from a computer that is a core of the test, then the old
// computer's window approves a computer that is a core (screenshots under
// build/artifacts/).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "api/address.h"
#include "chat/core/core.h"
#include "e2e_engine/link/link_commands.h"
#include "e2e_engine/identity/setup.h"
#include "fake_service/fake_service.h"
#include "json/base64.h"
#include "program_driver.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace fake = vy::testing::fake;
namespace mc = murmelo::core;

// Runs each side of device linking against one fake service: a window driven through its page, and
// a core called directly in this process. The fixture owns the service, runtime, key ring bus and
// account, and both sides use that same account. Linking needs both computers to advance, so a
// test starts the exchange, passes the code across by hand, then alternates core steps with looks
// at the window until its closing text appears. Encryption must already be set up on the old side
// before the new one asks to link.
constexpr const char* kLogin = "ann";
constexpr const char* kPassword = "secret-password-1";


// The other computer of the account, as a core in this process.
struct CoreComputer {
  // Builds a signed-in computer without a sign-in request: the service opens a session directly,
  // and its token, user and device id are put into the client's session. The runtime is held by
  // reference through its executor and blocking pool, so it must outlive this object.
  CoreComputer(mc::Runtime& runtime, fake::FakeService& service, const fs::path& dir, const std::string& user_id)
      : client(std::make_shared<mc::CoreClient>()) {
    mc::SessionCore& s = client->session;
    s.api = mc::make_api_context(runtime.executor(), *mc::parse_server_address(service.api_url()),
                                 mc::ApiClientSettings{"Vy-Desktop/0.5.0"});
    s.credentials = std::make_shared<mc::MemoryCredentialStore>();
    s.credential_entry = {"test.vy", "session"};
    s.local_store = mc::LocalFiles{dir / "files", std::make_shared<mc::LocalStore>()};
    s.device = mc::DeviceInfo{dir / "device.json", "Test", "0.5.0"};
    s.blocking = &runtime.blocking_pool();
    const std::string token = service->open_session(user_id, "Desk at home");
    const auto user = *murmelo::json::Uuid::parse(user_id);
    // The service chose the device id when it opened the session; it is looked up by token so that
    // the device file names the same device as the session.
    const auto device = *murmelo::json::Uuid::parse(
        service->with_world([&](fake::World& w) { return w.sessions.at(w.session_by_token.at(token)).device.id; }));
    mc::remember_user_device(s.device.path, user, device);
    std::array<std::uint8_t, 32> k{};
    k.fill(5);
    s.session.token = mc::SecretText(token);
    s.session.account = mc::SessionAccount{user, mc::KeyBytes(k)};
    mc::Me me;
    me.id = user;
    s.session.state = mc::AuthState::signed_in(me);
    chat = mc::ChatCore::create(client, nullptr, mc::CoreConfig{});
  }
  std::shared_ptr<mc::CoreClient> client;
  std::shared_ptr<mc::ChatCore> chat;
};

// Member order matters: the certificate file is built from the service's bundle, so the service
// comes first. Locals of a test body, including a CoreComputer, are gone before the fixture is
// destroyed, so they can lean on its runtime.
class DeviceLinkProgram : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the tests can rely on
  // the account and the keyring being there.
  void SetUp() override {
    if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
    if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
    user = service->add_account({.username = kLogin,
                                 .display_name = "Ann",
                                 .email = "ann@example.com",
                                 .password = kPassword,
                                 .must_change_password = false,
                                 .totp_secret = std::nullopt,
                                 .role = "member"});
    ASSERT_TRUE(start_keyring(bus, home));
  }
  // The destructor body runs before any member is destroyed, so the runtime is shut down while the
  // directories and the service still exist.
  ~DeviceLinkProgram() override { runtime.shutdown(); }
  template <class T>
  T run(mc::Task<T> task) {
    return runtime.block_on(std::move(task));
  }
  std::unique_ptr<DrivenProgram> window() {
    auto p = std::make_unique<DrivenProgram>(VY_DESKTOP_PROGRAM, service_program_env(bus, home, service.api_url(),
                                                                                     service.ca_bundle().string()));
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_FALSE(p->session().empty()) << p->failure();
    return p;
  }
  // Stops at the submit click and does not wait for what follows; the caller waits for the screen
  // it expects, here the recovery dialog instead of the main shell.
  void sign_in(DrivenProgram& p) {
    ASSERT_TRUE(p.wait_for("return !!document.querySelector('input[name=login]');")) << "no sign-in screen";
    p.type(p.element("input[name=login]"), kLogin);
    p.type(p.element("input[name=password]"), kPassword);
    p.click(p.element("form.auth-form button[type=submit]"));
  }
  // Steps the core's side about twice a second until the window shows `text`.
  bool step_until(DrivenProgram& p, const std::function<void()>& step, const std::string& text) {
    // Each round steps first and looks second, so the text can be seen in the same round that
    // produced it. The text is serialized as JSON to become a quoted script string, and comparing
    // with true lets any other script result count as not yet.
    return vy::testing::wait_until(
        [&] {
          step();
          return p.run("return document.body.innerText.includes(" + json::serialize(json::value(text)) + ");") ==
                 json::value(true);
        },
        vy::testing::kPatience, std::chrono::milliseconds(500));
  }

  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  mc::Runtime runtime{mc::RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  vy::testing::TempDir home, core_dir;
  SessionBus bus;
  std::string user;
};

TEST_F(DeviceLinkProgram, TheNewComputerLinksFromTheOldOne) {
  CoreComputer old_pc(runtime, service, core_dir.path(), user);
  auto words = run(mc::e2e_begin_setup(*old_pc.client));
  ASSERT_TRUE(words);
  std::vector<std::string> list;
  std::stringstream in{std::string(words->view())};
  for (std::string w; in >> w;) list.push_back(w);
  std::vector<mc::TypedWord> typed;
  // Confirms the set-up with the words at zero-based positions 0, 1 and 2, so the first three
  // words of the list are paired with their own index.
  for (std::uint64_t p : {0, 1, 2}) typed.push_back({p, mc::SecretText(list[p])});
  ASSERT_TRUE(run(mc::e2e_finish_setup(*old_pc.client, old_pc.chat->chat_parts(), std::move(typed))));

  auto new_pc = window();
  sign_in(*new_pc);
  ASSERT_TRUE(new_pc->wait_for(click_in_dialog("Use another computer"))) << "no recovery dialog";
  // The fallback to an empty string makes a missing element fail the pattern, so the wait goes on
  // until three digits, a space and three digits are shown.
  ASSERT_TRUE(new_pc->wait_for("return /^\\d{3} \\d{3}$/.test(document.querySelector('[data-testid=link-code]')?.textContent ?? '');"))
      << "no code shown";
  std::string code(new_pc->run("return document.querySelector('[data-testid=link-code]').textContent;").as_string());
  // The window groups the digits for reading; "123 456" becomes "123456" before it is handed to
  // the core.
  std::erase(code, ' ');
  save_screenshot(*new_pc, "window-link-code.png");

  auto links = run(mc::e2e_links(*old_pc.client));
  // Exactly one pending link is required, so that front() below can only be the one this window
  // started.
  ASSERT_TRUE(links && links->size() == 1);
  ASSERT_TRUE(run(mc::e2e_link_approve(*old_pc.client, links->front().id, mc::SecretText(code), std::nullopt)));
  // Approving only begins the core's part; each further step runs when the loop calls it, and its
  // result is dropped because the window's text decides the outcome.
  auto step = [&] { (void)run(mc::e2e_link_approve_step(*old_pc.client, old_pc.chat->chat_parts())); };
  ASSERT_TRUE(step_until(*new_pc, step, "This computer is linked")) << "the window did not finish";
  save_screenshot(*new_pc, "window-link-done.png");
  EXPECT_EQ(new_pc->invoke("e2e_status", {}), json::value(json::object{{"ok", true}, {"value", "ready"}}));
}

// The reverse direction: the window holds the encryption and approves, while the core begins the
// link and supplies the code.
TEST_F(DeviceLinkProgram, TheOldComputerApprovesANewOne) {
  auto old_pc = window();
  ASSERT_TRUE(sign_in_on_screen(*old_pc, kLogin, kPassword)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(*old_pc)) << "encryption was not set up";

  CoreComputer new_pc(runtime, service, core_dir.path(), user);
  ASSERT_TRUE(run(mc::compute_e2e_status(*new_pc.client)));
  auto begun = run(mc::e2e_link_begin(*new_pc.client));
  ASSERT_TRUE(begun);

  old_pc->run("window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', code: 'Comma', ctrlKey: true, bubbles: true, cancelable: true })); return true;");
  // Finding and clicking happen in one script that returns false until the button exists, so
  // polling is harmless before that and the click ends the wait.
  ASSERT_TRUE(old_pc->wait_for("const b = [...document.querySelectorAll('.st-nav button')].find((x) => x.textContent.includes('Security')); if (!b) return false; b.click(); return true;"))
      << "no settings";
  ASSERT_TRUE(old_pc->wait_for("const b = document.querySelector('[data-testid=link-computer]'); if (!b) return false; b.click(); return true;"));
  ASSERT_TRUE(old_pc->wait_for("return document.querySelectorAll('input[name=e2e-computer]').length === 1;"))
      << "the new computer is not listed";
  old_pc->type(old_pc->element("[data-testid=approve-code]"), std::string(begun->code.view()));
  // Seven characters are three digits, a space and three digits. Waiting for them makes sure the
  // whole code is in the field before Link is clicked.
  ASSERT_TRUE(old_pc->wait_for("return document.querySelector('[data-testid=approve-code]').value.length === 7;"));
  save_screenshot(*old_pc, "window-approve-code.png");
  ASSERT_TRUE(old_pc->wait_for(click_in_dialog("Link")));
  // The core is now the joining side, so it advances with e2e_link_step and not with the approving
  // step of the other test.
  auto step = [&] { (void)run(mc::e2e_link_step(*new_pc.client, new_pc.chat->chat_parts())); };
  ASSERT_TRUE(step_until(*old_pc, step, "Your new device is linked")) << "the window did not finish";
  save_screenshot(*old_pc, "window-approve-done.png");
  // The window only reports its own view, so the core's status is checked too; a failed result
  // turns into an empty string and fails the comparison.
  EXPECT_EQ(run(mc::compute_e2e_status(*new_pc.client)).value_or(""), "ready");
}

}  // namespace
}  // namespace vy::desktop::testing
