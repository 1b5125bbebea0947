// The real program signs in to the fake service under the test display: the sign-in
// screen typed into through WebKitWebDriver, the main shell reached (a screenshot
// kept under build/artifacts/), the next start restored from the credential record in
// a private keyring, the account commands' argument errors through the real bridge,
// signing out, a computer signed out from another saying why, and the chat view's
// commands with a restart that shows the last chat list while the service is stopped;
// and, under a permissive umask, the modes of everything it writes and the umask of a
// program it opens.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "fake_service/fake_service.h"
#include "json/base64.h"
#include "program_driver.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMainShell = "return !!document.querySelector('main.chat');";
std::string program_binary() { return vy::desktop::testing::program_binary(VY_DESKTOP_PROGRAM); }

constexpr const char* kSignInScreen = "return !!document.querySelector('input[name=login]');";

// Types the account's e-mail and password into the sign-in screen and sends it.
void sign_in(DrivenProgram& program, const vy::testing::fake::DemoAccount& account) {
  program.type(program.element("input[name=login]"), account.email);
  program.type(program.element("input[name=password]"), account.password);
  program.click(program.element("form.auth-form button[type=submit]"));
}

// The fake service with its demo accounts, and the program's folders pointing at it on a
// private bus with a keyring.
class ProgramWithService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
    if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
    ASSERT_TRUE(start_keyring(bus, home));
    fs::create_directories(home / "config" / "dod.oz.aridura");
    std::ofstream(home / "config" / "dod.oz.aridura" / "server.json")
        << json::serialize(json::object{{"server_url", fake.api_url()}});
    env = program_env(bus, home);
    // The driver's screenshots need the web view's usual rendering path.
    std::erase_if(env, [](const std::string& e) { return e.starts_with("WEBKIT_") || e.starts_with("LIBGL"); });
    env.push_back("SSL_CERT_FILE=" + fake.ca_bundle().string());
  }

  vy::testing::fake::FakeService fake;
  std::vector<vy::testing::fake::DemoAccount> demo = vy::testing::fake::seed_demo(fake.service());
  vy::testing::TempDir home;
  SessionBus bus;
  std::vector<std::string> env;
};

// A computer signed out from another one of the same account says why on its sign-in
// screen.
TEST_F(ProgramWithService, AComputerSignedOutFromAnotherSaysWhy) {
  fake->with_world([](vy::testing::fake::World& w) { w.e2e.mode = "none"; });
  vy::testing::TempDir other_home;
  SessionBus other_bus;
  ASSERT_TRUE(start_keyring(other_bus, other_home));
  DrivenProgram first(program_binary(), env);
  ASSERT_FALSE(first.session().empty()) << first.failure();
  ASSERT_TRUE(sign_in_on_screen(first, demo[0].email, demo[0].password));
  DrivenProgram second(program_binary(), service_program_env(other_bus, other_home, fake.api_url(), fake.ca_bundle().string()));
  ASSERT_FALSE(second.session().empty()) << second.failure();
  ASSERT_TRUE(sign_in_on_screen(second, demo[0].email, demo[0].password));

  auto sessions = first.invoke("security_sessions", {});
  ASSERT_TRUE(sessions.at("ok").as_bool()) << sessions;
  std::string other;
  for (const auto& s : sessions.at("value").as_array())
    if (!s.at("current").as_bool()) other = std::string(s.at("id").as_string());
  ASSERT_FALSE(other.empty()) << sessions;
  auto revoked = first.invoke("security_revoke", {{"sessionId", other}});
  ASSERT_TRUE(revoked.at("ok").as_bool()) << revoked;
  EXPECT_TRUE(second.wait_for(kSignInScreen) && second.wait_for("return document.body.textContent.includes('Another of your computers signed this one out.');"))
      << "the signed-out computer says nothing of why";
  save_screenshot(second, "signed-out-from-another-computer.png");
}

TEST_F(ProgramWithService, SignsInRestoresAndSignsOut) {

  {
    DrivenProgram program(program_binary(), env);
    ASSERT_FALSE(program.session().empty()) << program.failure();
    ASSERT_TRUE(program.wait_for(kSignInScreen)) << "the sign-in screen did not show";
    const auto login = program.element("input[name=login]");
    const auto password = program.element("input[name=password]");
    ASSERT_FALSE(login.empty() || password.empty());
    program.type(login, demo[0].email);
    program.type(password, demo[0].password);
    program.click(program.element("form.auth-form button[type=submit]"));
    ASSERT_TRUE(program.wait_for(kMainShell)) << "the main shell did not show";
    save_screenshot(program, "sign-in-main-shell.png");

    auto answers = program.invoke_all(json::parse(R"([["auth_state", {}]])").as_array());
    ASSERT_EQ(answers.size(), 1u);
    const auto& state = answers[0].as_object().at("value").as_object();
    EXPECT_EQ(state.at("kind"), json::value("signed_in"));
    EXPECT_EQ(state.at("me").as_object().at("username"), json::value(demo[0].username));
  }

  // The next start finds the session in the keyring and goes straight to the shell.
  DrivenProgram again(program_binary(), env);
  ASSERT_FALSE(again.session().empty()) << again.failure();
  ASSERT_TRUE(again.wait_for(kMainShell)) << "the kept session was not restored";
  std::size_t me_checks = 0;
  for (const auto& r : fake->requests()) me_checks += r.method == "GET" && r.path == "v1/me";
  EXPECT_EQ(me_checks, 1u);

  auto answers = again.invoke_all(json::parse(R"([
      ["set_locale", {"locale": "EN"}],
      ["set_last_seen_visible", {"on": "false"}],
      ["set_privacy", {"change": ["everyone", null, null, null, null, null]}],
      ["auth_sign_out", {"erase": "true"}],
      ["set_privacy", {"change": {"find": "nobody"}}],
      ["set_locale", {"locale": {"en": null}}]
    ])").as_array());
  ASSERT_EQ(answers.size(), 6u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(answers[i].as_object().at("ok"), json::value(false)) << i;
    EXPECT_TRUE(answers[i].as_object().at("value").is_string()) << i << json::serialize(answers[i]);
  }
  for (std::size_t i = 4; i < 6; ++i) {
    EXPECT_EQ(answers[i].as_object().at("ok"), json::value(true)) << json::serialize(answers[i]);
    EXPECT_EQ(answers[i].as_object().at("value").as_object().at("kind"), json::value("signed_in"));
  }

  auto out = again.invoke_all(json::parse(R"([["auth_sign_out", {}], ["auth_state", {}]])").as_array());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], json::parse(R"({"ok":true,"value":{"kind":"signed_out","reason":null}})"));
  EXPECT_EQ(out[1], out[0]);
  EXPECT_TRUE(again.wait_for(kSignInScreen)) << "the sign-in screen did not come back";
}

// The settings pages in the real window, in English and then in Arabic (switched on
// the appearance page, which saves the account's locale), and signing out from them.
TEST_F(ProgramWithService, SettingsPagesInBothLanguagesAndSignOut) {

  DrivenProgram program(program_binary(), env);
  ASSERT_FALSE(program.session().empty()) << program.failure();
  ASSERT_TRUE(program.wait_for(kSignInScreen));
  sign_in(program, demo[0]);
  ASSERT_TRUE(program.wait_for(kMainShell));
  ASSERT_TRUE(set_up_encryption(program)) << "encryption was not set up";

  program.click(program.element("aside.side .side-head button:last-of-type"));
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('.st-screen');")) << "no settings screen";
  const char* pages[] = {"profile", "appearance", "general", "folders", "stickers", "devices", "security",
                         "privacy", "account", "blocked", "notifications", "shortcuts"};
  auto show_all = [&](const std::string& lang) {
    for (std::size_t i = 0; i < std::size(pages); ++i) {
      program.run("document.querySelectorAll('.st-page')[" + std::to_string(i) + "].click(); return true;");
      ASSERT_TRUE(program.wait_for("return document.querySelectorAll('.st-page')[" + std::to_string(i) +
                                   "].getAttribute('aria-current') === 'page';"));
      if (std::string(pages[i]) == "general") {
        ASSERT_TRUE(program.wait_for("return !!document.querySelector('[role=switch]');")) << "no general prefs";
      }
      if (std::string(pages[i]) == "security") {
        ASSERT_TRUE(program.wait_for("return document.querySelectorAll('.st-list li').length > 0;")) << "no sessions";
      }
      save_screenshot(program, "window-settings-" + std::string(pages[i]) + "-" + lang + ".png");
    }
  };
  show_all("en");

  // Arabic from the appearance page: the window turns right to left, the account's
  // locale follows on the service.
  program.run("document.querySelectorAll('.st-page')[1].click(); return true;");
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('.st-seg-item');"));
  program.run("document.querySelectorAll('.st-seg-item')[1].click(); return true;");
  ASSERT_TRUE(program.wait_for("return document.documentElement.dir === 'rtl';"));
  EXPECT_TRUE(vy::testing::wait_until([&] {
    return fake->with_world([&](auto& w) {
      const auto* a = w.account_by_login(demo[0].username);
      return a && a->locale == "ar";
    });
  }));
  show_all("ar");

  // Sign-out from the settings, after the confirmation.
  program.run("document.querySelector('.st-signout').click(); return true;");
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('[role=alertdialog]');"));
  save_screenshot(program, "window-settings-sign-out-ar.png");
  program.run("const b = document.querySelectorAll('[role=alertdialog] .btn'); b[b.length - 1].click(); return true;");
  ASSERT_TRUE(program.wait_for(kSignInScreen)) << "the sign-in screen did not come back";
  auto state = program.invoke_all(json::parse(R"([["auth_state", {}]])").as_array());
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(state[0].as_object().at("value").as_object().at("kind"), json::value("signed_out"));
}

// A chat of this kind among the demo chats, and a demo user's id.
std::string demo_chat(vy::testing::fake::FakeService& fake, const std::string& kind) {
  return fake->with_world([&](auto& w) {
    for (const auto& [id, c] : w.conversations)
      if (c.kind == kind) return id;
    return std::string();
  });
}
std::string demo_user(vy::testing::fake::FakeService& fake, const std::string& username) {
  return fake->with_world([&](auto& w) {
    const auto* a = w.account_by_login(username);
    return a ? a->id : std::string();
  });
}
constexpr const char* kThreeRows = "return document.querySelectorAll('.rows-scroll button.row:not(.row-special)').length >= 3;";

// When an account's local database (state.db and its journal) under `data` was last written.
fs::file_time_type last_database_write(const fs::path& data) {
  fs::file_time_type newest{};
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(data, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->path().filename().string().starts_with("state.db")) continue;
    std::error_code gone;
    const auto at = fs::last_write_time(it->path(), gone);
    if (!gone && at > newest) newest = at;
  }
  return newest;
}

// The saver writes the local copy on its next tick (every 3 s) after a change, and the
// exit's save may be cut short. A write already under way may hold the state from
// before the last change, so one write is not enough: the copy is settled once more
// than two ticks pass with no write.
void wait_for_a_settled_local_copy(const fs::path& data) {
  auto last = last_database_write(data);
  auto quiet_since = std::chrono::steady_clock::now();
  vy::testing::wait_until([&] {
    const auto w = last_database_write(data);
    if (w != last) {
      last = w;
      quiet_since = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - quiet_since > std::chrono::seconds(7);
  });
}

// The answer's value: the command's result, its {code, request_id}, or the shell's text.
const json::value& value_of(const json::value& answer) { return answer.as_object().at("value"); }
bool answered(const json::value& answer) { return answer.as_object().at("ok").as_bool(); }

// The chat view's commands through the real bridge, then the next start with the
// service stopped: the chat list of the last run shows from the local copy.
TEST_F(ProgramWithService, ChatCommandsAnswerAndARestartOfflineShowsTheLastChatList) {
  const std::string group = demo_chat(fake, "group"), dm = demo_chat(fake, "dm");
  const std::string bob = demo_user(fake, demo[1].username);
  ASSERT_FALSE(group.empty() || dm.empty() || bob.empty());
  {
    DrivenProgram program(program_binary(), env);
    ASSERT_FALSE(program.session().empty()) << program.failure();
    ASSERT_TRUE(program.wait_for(kSignInScreen));
    sign_in(program, demo[0]);
    ASSERT_TRUE(program.wait_for(kMainShell));

    json::array calls{
        json::array{"chat_refresh", json::object{}},
        json::array{"chat_open", json::object{{"conversationId", group}}},
        json::array{"chat_load_latest", json::object{{"conversationId", group}}},
        json::array{"chat_load_newer", json::object{{"conversationId", group}}},
        json::array{"chat_jump_to", json::object{{"conversationId", group}, {"seq", 1}}},
        json::array{"chat_shared",
                    json::object{{"conversationId", group}, {"kind", "links"}, {"beforeSeq", nullptr}}},
        json::array{"chat_shared", json::object{{"conversationId", group}, {"kind", "photos"}}},
        json::array{"users_get", json::object{{"userId", bob}}},
        json::array{"chat_forward", json::object{{"to", group}, {"items", json::array{}}, {"silent", false}}},
        json::array{"chat_forward", json::object{{"to", group},
                                                 {"items", json::array{json::object{{"message_id", group}}}},
                                                 {"silent", false}}},
        json::array{"chat_saved", json::object{}},
        json::array{"chat_close", json::object{}},
        json::array{"chat_snapshot", json::object{}},
    };
    auto a = program.invoke_all(calls);
    // Every change the calls made is in place once they have answered.
    ASSERT_EQ(a.size(), calls.size());
    for (std::size_t i : {0u, 1u, 2u, 3u, 11u, 12u}) EXPECT_EQ(a[i], json::parse(R"({"ok":true,"value":null})")) << i;
    EXPECT_EQ(a[4], json::parse(R"({"ok":true,"value":true})"));
    ASSERT_TRUE(answered(a[5])) << json::serialize(a[5]);
    EXPECT_EQ(value_of(a[5]).as_object().at("has_more"), json::value(false));
    EXPECT_FALSE(answered(a[6]));
    EXPECT_NE(json::serialize(value_of(a[6])).find("kind"), std::string::npos) << "an argument error naming the key";
    ASSERT_TRUE(answered(a[7])) << json::serialize(a[7]);
    EXPECT_EQ(value_of(a[7]).as_object().at("id"), json::value(bob));
    EXPECT_EQ(value_of(a[8]), json::parse(R"({"code":"forward.invalid","request_id":null})"));
    EXPECT_FALSE(answered(a[9]));
    EXPECT_TRUE(value_of(a[9]).is_string()) << json::serialize(a[9]);
    ASSERT_TRUE(answered(a[10])) << json::serialize(a[10]);
    EXPECT_TRUE(value_of(a[10]).is_string());
    // The saved chat joined the list: three rows.
    ASSERT_TRUE(program.wait_for(kThreeRows)) << "the chat list did not show";
    // The local copy settled after the calls' changes (the restart below is the check).
    wait_for_a_settled_local_copy(home / "data");
  }

  fake.stop();
  DrivenProgram again(program_binary(), env);
  ASSERT_FALSE(again.session().empty()) << again.failure();
  ASSERT_TRUE(again.wait_for(kMainShell)) << "the kept session was not restored offline";
  ASSERT_TRUE(again.wait_for(kThreeRows)) << "the last run's chat list did not show";
  EXPECT_TRUE(again.run("return document.querySelector('.rows-scroll').textContent.includes('Demo group');").as_bool());
  EXPECT_TRUE(again.wait_for("return !!document.querySelector('.banner')?.textContent.includes('No connection.');"))
      << "no offline banner with the service stopped";
  save_screenshot(again, "chat-list-offline-restart.png");
}

// Behind an authority the system does not trust (a company's, an inspecting proxy) the
// kept session still opens, and the banner names the certificate, not the network.
TEST_F(ProgramWithService, AnUntrustedCertificateIsNamedAsSuch) {
  {
    DrivenProgram program(program_binary(), env);
    ASSERT_FALSE(program.session().empty()) << program.failure();
    ASSERT_TRUE(program.wait_for(kSignInScreen));
    sign_in(program, demo[0]);
    ASSERT_TRUE(program.wait_for(kMainShell));
    ASSERT_TRUE(program.wait_for("return document.querySelectorAll('.rows-scroll button.row').length >= 1;"))
        << "the chat list did not show";
    // The restart opens from the settled local copy.
    wait_for_a_settled_local_copy(home / "data");
  }
  // The service runs, but its certificate is no longer trusted.
  auto untrusting = env;
  std::erase_if(untrusting, [](const std::string& e) { return e.starts_with("SSL_CERT_FILE="); });
  untrusting.push_back("SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt");
  DrivenProgram again(program_binary(), untrusting);
  ASSERT_FALSE(again.session().empty()) << again.failure();
  ASSERT_TRUE(again.wait_for(kMainShell)) << again.run("return document.body.innerText;");
  EXPECT_TRUE(again.wait_for("return !!document.querySelector('.banner')?.textContent.includes("
                             "\"Can't open a secure connection to the server. Ask your administrator.\");"))
      << again.run("return document.querySelector('.banner')?.textContent ?? 'no banner';");
  save_screenshot(again, "untrusted-certificate-banner.png");
}

// Whether some file under `dir` holds `text`, as UTF-8 or as UTF-16 (the web view's
// storage keeps its values so).
bool some_file_holds(const fs::path& dir, const std::string& text) {
  std::string wide;
  for (char c : text) wide += std::string{c, '\0'};
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string bytes = slurp(it->path());
    if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos) return true;
  }
  return false;
}

// Under a permissive umask, everything the program writes is the user's alone: the
// settings, the account's databases and the web view's own storage (which holds the
// e-mail address) and cache. A program it opens for the user still gets the user's
// umask.
TEST_F(ProgramWithService, WhatItWritesIsTheUsersAloneAndWhatItOpensGetsTheUsersUmask) {
  constexpr const char* kId = "dod.oz.aridura";
  // The recording handler of web addresses, in place of the user's browser.
  const fs::path record = home / "opened.txt";
  fs::create_directories(home / "data" / "applications");
  const fs::path script = home / "opener.sh";
  std::ofstream(script) << "#!/bin/sh\necho \"$(umask) $1\" >> '" << record.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(home / "data" / "applications" / "vy-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Opener\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/https;\n";
  std::ofstream(home / "config" / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=vy-test-opener.desktop\n";
  const fs::path folders[] = {home / "data" / kId, home / "cache" / kId, home / "config" / kId};
  // The test's own file (the service's address), made before the program starts.
  const fs::path server_file = home / "config" / kId / "server.json";

  const mode_t umask_before = ::umask(0002);
  DrivenProgram program(program_binary(), env);
  ::umask(umask_before);
  ASSERT_FALSE(program.session().empty()) << program.failure();
  ASSERT_TRUE(program.wait_for(kSignInScreen));
  sign_in(program, demo[0]);
  ASSERT_TRUE(program.wait_for(kMainShell));
  ASSERT_TRUE(set_up_encryption(program)) << "encryption was not set up";

  auto opened = program.invoke("open_link", json::object{{"url", "https://example.com/"}});
  EXPECT_EQ(opened, json::parse(R"({"ok":true,"value":null})"));
  ASSERT_TRUE(vy::testing::wait_until([&] { return !slurp(record).empty(); })) << "the handler did not run";
  EXPECT_EQ(slurp(record), "0002 https://example.com/\n");

  // The page keeps the address it signed in with in the web view's storage.
  ASSERT_TRUE(vy::testing::wait_until([&] { return some_file_holds(home / "data" / kId / "webview", demo[0].email); }))
      << "the web view kept no storage";
  std::size_t seen = 0;
  for (const auto& folder : folders) {
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(static_cast<unsigned>(fs::status(folder).permissions()), 0700u) << folder;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (e.is_symlink() || e.path() == server_file) continue;
      ++seen;
      EXPECT_EQ(static_cast<unsigned>(fs::status(e.path()).permissions()), e.is_directory() ? 0700u : 0600u)
          << e.path();
    }
  }
  EXPECT_GT(seen, 10u);
}

// The window's words of where the sign-in is kept, as the dictionary has them.
constexpr const char* kNoKeyringAtSignIn = "No password keyring is running on this computer";
constexpr const char* kNoKeyringInShell = "No password keyring is running: when the app closes";
constexpr const char* kForgot = "This computer forgot its encrypted chats when the app closed";
constexpr const char* kKeyringNeeded = "locked with a key kept in a password keyring that isn't running now";

std::string js_text(const std::string& s) { return json::serialize(json::value(s)); }
std::string page_shows(const std::string& text) {
  return "return document.body.textContent.includes(" + js_text(text) + ");";
}
std::string page_text(DrivenProgram& p) { return json::serialize(p.run("return document.body.innerText;")); }

void open_chat_named(DrivenProgram& p, const std::string& name) {
  const std::string row = "[...document.querySelectorAll('button.row')].find((r) => r.textContent.includes(" + js_text(name) + "))";
  ASSERT_TRUE(p.wait_for("return !!" + row + ";")) << "no chat with " << name << ": " << page_text(p);
  p.run(row + ".click(); return true;");
  ASSERT_TRUE(p.wait_for("const s = document.querySelector('section.chat:not([data-ghost])');"
                         "return !!s && !!s.querySelector('[data-testid=chat-title]')?.textContent.includes(" + js_text(name) +
                         ") && !!s.querySelector('textarea.cin');"))
      << "the chat did not open";
}

std::string chat_shows(const std::string& text) {
  return "const s = document.querySelector('section.chat:not([data-ghost])'); return !!s && [...s.querySelectorAll("
         "'[data-row-message]')].some((r) => r.textContent.replace(/[\\u2066-\\u2069]/g, '').includes(" + js_text(text) + "));";
}

void write_in_chat(DrivenProgram& p, const std::string& text) {
  ASSERT_TRUE(type_into(p, "section.chat:not([data-ghost]) textarea.cin", text)) << "the text did not reach the box";
  p.run("const el = document.querySelector('section.chat:not([data-ghost]) textarea.cin');"
        "el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })); return true;");
  ASSERT_TRUE(p.wait_for(chat_shows(text))) << "the text did not show: " << page_text(p);
}

// Nothing in the window says this computer was removed or replaced.
void tells_no_removal(DrivenProgram& p) {
  const std::string text = p.run("return document.body.innerText;").as_string().c_str();
  for (const char* wrong : {"removed from your encrypted chats", "Encryption stopped on this computer",
                            "Encryption on this computer was replaced"})
    EXPECT_EQ(text.find(wrong), std::string::npos) << "the window says \"" << wrong << "\": " << text;
}

// The account sets encryption up in a program of its own (with a keyring), so that a
// direct chat with it can be written to encrypted; the program is closed again.
void sets_up_elsewhere(vy::testing::fake::FakeService& fake, const vy::testing::fake::DemoAccount& account) {
  vy::testing::TempDir home;
  SessionBus bus;
  ASSERT_TRUE(start_keyring(bus, home));
  DrivenProgram program(program_binary(), service_program_env(bus, home, fake.api_url(), fake.ca_bundle().string()));
  ASSERT_FALSE(program.session().empty()) << program.failure();
  ASSERT_TRUE(sign_in_on_screen(program, account.email, account.password)) << page_text(program);
  ASSERT_TRUE(set_up_encryption(program)) << account.display_name << "'s encryption was not set up";
}

fs::path account_folder(const vy::testing::TempDir& home, const std::string& user) {
  return home / "data" / "dod.oz.aridura" / "files" / user;
}

// A desktop whose session bus has no Secret Service and can start none (the keyring is
// only a recommended package), with every chat encrypted. The sign-in screen says that
// this computer forgets the sign-in and the encrypted chats at exit; the person signs
// in, sets encryption up and writes. At the next start the window says what happened
// (forgotten at exit, not removed), and the recovery key brings encryption back.
TEST(SignInWithoutKeyring, EncryptedChatsLastTheRunAndTheNextStartSaysWhy) {
  // The other person's program keeps its sign-in in a keyring of its own.
  const std::string unavailable = keyring_program_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  vy::testing::fake::FakeService fake;
  const auto demo = vy::testing::fake::seed_demo(fake.service());
  ASSERT_GE(demo.size(), 2u);
  fake->with_world([](vy::testing::fake::World& w) { w.e2e.mode = "all"; });
  const std::string alice = fake->with_world([&](vy::testing::fake::World& w) { return w.account_by_login(demo[0].email)->id; });
  ASSERT_NO_FATAL_FAILURE(sets_up_elsewhere(fake, demo[1]));
  vy::testing::TempDir home;
  SessionBus bus(false);
  ASSERT_FALSE(bus.address().empty()) << "no session bus";
  const auto env = service_program_env(bus, home, fake.api_url(), fake.ca_bundle().string());
  std::vector<std::string> words;
  {
    DrivenProgram program(program_binary(), env);
    ASSERT_FALSE(program.session().empty()) << program.failure();
    ASSERT_TRUE(program.wait_for(kSignInScreen)) << "no sign-in form: " << page_text(program);
    ASSERT_TRUE(program.wait_for(page_shows(kNoKeyringAtSignIn))) << "the sign-in screen does not say: " << page_text(program);
    save_screenshot(program, "sign-in-without-keyring.png");
    ASSERT_TRUE(sign_in_on_screen(program, demo[0].email, demo[0].password)) << page_text(program);
    ASSERT_TRUE(set_up_encryption(program, &words)) << "encryption was not set up";
    ASSERT_NO_FATAL_FAILURE(open_chat_named(program, demo[1].display_name));
    ASSERT_NO_FATAL_FAILURE(write_in_chat(program, "Written in a run without a keyring"));
    EXPECT_TRUE(program.wait_for(page_shows(kNoKeyringInShell))) << "the shell does not say: " << page_text(program);
    save_screenshot(program, "shell-without-keyring.png");
  }
  DrivenProgram again(program_binary(), env);
  ASSERT_FALSE(again.session().empty()) << again.failure();
  ASSERT_TRUE(again.wait_for(kSignInScreen)) << "the next start did not ask to sign in";
  ASSERT_TRUE(sign_in_on_screen(again, demo[0].email, demo[0].password)) << page_text(again);
  ASSERT_TRUE(again.wait_for(page_shows(kForgot))) << "the next start does not say what happened: " << page_text(again);
  EXPECT_EQ(again.invoke("e2e_status", {}), json::parse(R"({"ok":true,"value":"needs_recovery"})"));
  tells_no_removal(again);
  save_screenshot(again, "next-start-without-keyring.png");
  // The recovery key, typed in the window, makes this computer a device of the account
  // again, and the shell's line no longer asks for it.
  std::string typed;
  for (const auto& w : words) typed += (typed.empty() ? "" : " ") + w;
  ASSERT_TRUE(again.wait_for("return !!document.querySelector('#e2e-words');", std::chrono::seconds(150)))
      << "the window does not ask for the recovery key: " << page_text(again);
  ASSERT_TRUE(type_into(again, "#e2e-words", typed));
  ASSERT_TRUE(again.wait_for(click_in_dialog("Use recovery key")));
  ASSERT_TRUE(again.wait_for("return !document.querySelector('[role=dialog]');", std::chrono::seconds(150)))
      << "the recovery did not finish: " << page_text(again);
  EXPECT_EQ(again.invoke("e2e_status", {}), json::parse(R"({"ok":true,"value":"ready"})"));
  EXPECT_TRUE(again.wait_for("return !document.body.textContent.includes(" + js_text(kForgot) + ");"))
      << "the shell still asks for the recovery key: " << page_text(again);
  EXPECT_TRUE(again.run(page_shows(kNoKeyringInShell)).as_bool()) << "the shell no longer says this run forgets: "
                                                                  << page_text(again);
  tells_no_removal(again);
  EXPECT_TRUE(fs::exists(account_folder(home, alice) / "state.db.key-this-run-only"));
}

// Files made while a keyring ran are kept whole at a start without it: the sign-in says
// the keyring is needed and deletes nothing, and with the keyring back the history is
// all there.
TEST(SignInWithoutKeyring, FilesMadeUnderAKeyringThatDoesNotRunNowStayWhole) {
  const std::string unavailable = keyring_program_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  vy::testing::fake::FakeService fake;
  const auto demo = vy::testing::fake::seed_demo(fake.service());
  ASSERT_GE(demo.size(), 2u);
  fake->with_world([](vy::testing::fake::World& w) { w.e2e.mode = "all"; });
  const std::string alice = fake->with_world([&](vy::testing::fake::World& w) { return w.account_by_login(demo[0].email)->id; });
  ASSERT_NO_FATAL_FAILURE(sets_up_elsewhere(fake, demo[1]));
  vy::testing::TempDir home;
  const std::string said = "Written while the keyring ran";
  {
    SessionBus bus;
    ASSERT_TRUE(start_keyring(bus, home));
    DrivenProgram program(program_binary(), service_program_env(bus, home, fake.api_url(), fake.ca_bundle().string()));
    ASSERT_FALSE(program.session().empty()) << program.failure();
    ASSERT_TRUE(sign_in_on_screen(program, demo[0].email, demo[0].password)) << page_text(program);
    ASSERT_TRUE(set_up_encryption(program)) << "encryption was not set up";
    ASSERT_NO_FATAL_FAILURE(open_chat_named(program, demo[1].display_name));
    ASSERT_NO_FATAL_FAILURE(write_in_chat(program, said));
  }
  const fs::path folder = account_folder(home, alice);
  ASSERT_TRUE(fs::exists(folder / "state.db") && fs::exists(folder / "e2e.db"));
  const auto e2e_size = fs::file_size(folder / "e2e.db");
  {
    SessionBus bare(false);
    DrivenProgram program(program_binary(), service_program_env(bare, home, fake.api_url(), fake.ca_bundle().string()));
    ASSERT_FALSE(program.session().empty()) << program.failure();
    ASSERT_TRUE(program.wait_for(kSignInScreen)) << page_text(program);
    ASSERT_TRUE(type_into(program, "input[name=login]", demo[0].email));
    ASSERT_TRUE(type_into(program, "input[name=password]", demo[0].password));
    program.click(program.element("form.auth-form button[type=submit]"));
    ASSERT_TRUE(program.wait_for(page_shows(kKeyringNeeded))) << "the sign-in does not say why: " << page_text(program);
    EXPECT_FALSE(program.run("return !!document.querySelector('main.chat');").as_bool()) << "signed in without the key";
    save_screenshot(program, "sign-in-keyring-needed.png");
  }
  for (const char* name : {"state.db", "e2e.db"}) EXPECT_TRUE(fs::exists(folder / name)) << name << " was deleted";
  EXPECT_EQ(fs::file_size(folder / "e2e.db"), e2e_size);
  EXPECT_FALSE(fs::exists(folder / "state.db.key-this-run-only"));

  SessionBus bus;
  ASSERT_TRUE(start_keyring(bus, home));
  DrivenProgram back(program_binary(), service_program_env(bus, home, fake.api_url(), fake.ca_bundle().string()));
  ASSERT_FALSE(back.session().empty()) << back.failure();
  ASSERT_TRUE(back.wait_for(kMainShell)) << "the keyring's sign-in did not come back: " << page_text(back);
  ASSERT_NO_FATAL_FAILURE(open_chat_named(back, demo[1].display_name));
  EXPECT_TRUE(back.wait_for(chat_shows(said))) << "the history did not come back: " << page_text(back);
  EXPECT_EQ(back.invoke("e2e_status", {}), json::parse(R"({"ok":true,"value":"ready"})"));
}

// The keyring that kept this computer's files is gone for good: the sign-in that says so
// offers to set them aside, says where they went, and the next sign-in starts afresh.
// The files are moved whole, never deleted.
TEST(SignInWithoutKeyring, FilesOfAKeyringGoneForGoodAreSetAsideAndTheSignInGoesOn) {
  const std::string unavailable = keyring_program_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  vy::testing::fake::FakeService fake;
  const auto demo = vy::testing::fake::seed_demo(fake.service());
  ASSERT_GE(demo.size(), 1u);
  const std::string alice = fake->with_world([&](vy::testing::fake::World& w) { return w.account_by_login(demo[0].email)->id; });
  vy::testing::TempDir home;
  const fs::path folder = account_folder(home, alice);
  {
    SessionBus bus;
    ASSERT_TRUE(start_keyring(bus, home));
    DrivenProgram program(program_binary(), service_program_env(bus, home, fake.api_url(), fake.ca_bundle().string()));
    ASSERT_FALSE(program.session().empty()) << program.failure();
    ASSERT_TRUE(sign_in_on_screen(program, demo[0].email, demo[0].password)) << page_text(program);
    ASSERT_TRUE(vy::testing::wait_until([&] { return fs::exists(folder / "state.db"); })) << "no local database";
    wait_for_a_settled_local_copy(home / "data");
  }
  struct stat made {};
  ASSERT_EQ(::stat((folder / "state.db").c_str(), &made), 0);

  SessionBus bare(false);
  DrivenProgram program(program_binary(), service_program_env(bare, home, fake.api_url(), fake.ca_bundle().string()));
  ASSERT_FALSE(program.session().empty()) << program.failure();
  ASSERT_TRUE(program.wait_for(kSignInScreen)) << page_text(program);
  ASSERT_TRUE(type_into(program, "input[name=login]", demo[0].email));
  ASSERT_TRUE(type_into(program, "input[name=password]", demo[0].password));
  program.click(program.element("form.auth-form button[type=submit]"));
  ASSERT_TRUE(program.wait_for(page_shows(kKeyringNeeded))) << "the sign-in does not say why: " << page_text(program);
  const std::string offer = "[...document.querySelectorAll('form.auth-form button')].find((b) => "
                            "b.textContent.trim() === 'Sign in here without them')";
  ASSERT_TRUE(program.wait_for("return !!" + offer + ";")) << "no way forward is offered: " << page_text(program);
  program.run(offer + ".click(); return true;");
  ASSERT_TRUE(program.wait_for(page_shows("Nothing is deleted."))) << "the dialog does not say what it does";
  save_screenshot(program, "sign-in-set-aside-dialog.png");
  ASSERT_TRUE(program.wait_for("const b = [...document.querySelectorAll('[role=alertdialog] button')].find((x) => "
                               "x.textContent.trim() === 'Move them aside and sign in' && !x.disabled);"
                               "if (!b) return false; b.click(); return true;"));
  ASSERT_TRUE(program.wait_for(page_shows("The old files are in "))) << "the window does not say where: " << page_text(program);
  const std::string said = program.run("return document.body.innerText;").as_string().c_str();
  const fs::path aside_root = home / "data" / "dod.oz.aridura" / "set-aside";
  ASSERT_TRUE(fs::is_directory(aside_root));
  const fs::path aside = fs::directory_iterator(aside_root)->path();
  EXPECT_NE(said.find(aside.string()), std::string::npos) << "the window names another folder: " << said;
  struct stat moved {};
  ASSERT_EQ(::stat((aside / alice / "state.db").c_str(), &moved), 0) << "the files are not where it says";
  EXPECT_EQ(moved.st_ino, made.st_ino) << "the files were copied, not moved";
  EXPECT_FALSE(fs::exists(folder / "state.db"));
  save_screenshot(program, "sign-in-set-aside-done.png");

  // The password is still in its field: the sign-in goes on here afresh.
  program.click(program.element("form.auth-form button[type=submit]"));
  ASSERT_TRUE(program.wait_for(kMainShell)) << "the sign-in did not go on: " << page_text(program);
  EXPECT_TRUE(fs::exists(aside / alice / "state.db"));
}

// What tells a file apart: the same inode, size and modification time.
struct FileMark {
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileMark&) const = default;
};
std::optional<FileMark> mark_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return FileMark{st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// A start under another keyring that runs but holds no record of this program (another
// login keyring, the item deleted in a keyring manager) is no word that the history is
// gone: the account's files stay the same files, untouched, also through a sign-in tried
// there, which says why it cannot go on; with the first keyring back the session and
// its history are all there.
TEST(SignInUnderAnotherKeyring, TheFilesStayTheSameFilesAndTheFirstKeyringBringsThemBack) {
  const std::string unavailable = keyring_program_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  vy::testing::fake::FakeService fake;
  const auto demo = vy::testing::fake::seed_demo(fake.service());
  ASSERT_GE(demo.size(), 2u);
  fake->with_world([](vy::testing::fake::World& w) { w.e2e.mode = "all"; });
  const std::string alice = fake->with_world([&](vy::testing::fake::World& w) { return w.account_by_login(demo[0].email)->id; });
  ASSERT_NO_FATAL_FAILURE(sets_up_elsewhere(fake, demo[1]));
  vy::testing::TempDir home;  // the program's folders and keyring A's files
  const std::string said = "Written under the first keyring";
  {
    SessionBus bus;
    ASSERT_TRUE(start_keyring(bus, home));
    DrivenProgram program(program_binary(), service_program_env(bus, home, fake.api_url(), fake.ca_bundle().string()));
    ASSERT_FALSE(program.session().empty()) << program.failure();
    ASSERT_TRUE(sign_in_on_screen(program, demo[0].email, demo[0].password)) << page_text(program);
    ASSERT_TRUE(set_up_encryption(program)) << "encryption was not set up";
    ASSERT_NO_FATAL_FAILURE(open_chat_named(program, demo[1].display_name));
    ASSERT_NO_FATAL_FAILURE(write_in_chat(program, said));
    wait_for_a_settled_local_copy(home / "data");
  }
  const fs::path folder = account_folder(home, alice);
  std::map<std::string, FileMark> before;
  for (const char* name : {"state.db", "e2e.db"}) {
    const auto mark = mark_of(folder / name);
    ASSERT_TRUE(mark) << name << " was not made";
    before[name] = *mark;
  }
  {
    vy::testing::TempDir other;  // keyring B's files
    SessionBus bus;
    ASSERT_TRUE(start_keyring(bus, other));
    DrivenProgram program(program_binary(), service_program_env(bus, home, fake.api_url(), fake.ca_bundle().string()));
    ASSERT_FALSE(program.session().empty()) << program.failure();
    // The start's clean-up of account folders runs as the core starts signed out, long
    // before the web view shows the sign-in.
    ASSERT_TRUE(program.wait_for(kSignInScreen)) << "keyring B holds no sign-in: " << page_text(program);
    // A sign-in under keyring B would make a new key that cannot open the files: it
    // says why instead, and offers the way on.
    ASSERT_TRUE(type_into(program, "input[name=login]", demo[0].email));
    ASSERT_TRUE(type_into(program, "input[name=password]", demo[0].password));
    program.click(program.element("form.auth-form button[type=submit]"));
    ASSERT_TRUE(program.wait_for(page_shows("locked with a key that the password keyring running now doesn't hold")))
        << "the sign-in under keyring B does not say why: " << page_text(program);
    EXPECT_TRUE(program.wait_for("return [...document.querySelectorAll('form.auth-form button')].some((b) => "
                                 "b.textContent.trim() === 'Sign in here without them');"))
        << "no way forward is offered: " << page_text(program);
    EXPECT_FALSE(program.run("return !!document.querySelector('main.chat');").as_bool()) << "the sign-in went on";
    save_screenshot(program, "sign-in-under-another-keyring.png");
  }
  for (const auto& [name, mark] : before) EXPECT_EQ(mark_of(folder / name), std::optional<FileMark>(mark)) << name;

  SessionBus bus;
  ASSERT_TRUE(start_keyring(bus, home));
  DrivenProgram back(program_binary(), service_program_env(bus, home, fake.api_url(), fake.ca_bundle().string()));
  ASSERT_FALSE(back.session().empty()) << back.failure();
  ASSERT_TRUE(back.wait_for(kMainShell)) << "keyring A's sign-in did not come back: " << page_text(back);
  ASSERT_NO_FATAL_FAILURE(open_chat_named(back, demo[1].display_name));
  EXPECT_TRUE(back.wait_for(chat_shows(said))) << "the history did not come back: " << page_text(back);
  EXPECT_EQ(back.invoke("e2e_status", {}), json::parse(R"({"ok":true,"value":"ready"})"));
}

}  // namespace
}  // namespace vy::desktop::testing

