// The encryption screens in the real window against the fake service: set-up through
// its dialog on one profile, then recovery with the words it showed on a second, fresh
// profile of the same account (screenshots under build/artifacts/).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_service/fake_service.h"
#include "json/base64.h"
#include "program_driver.h"
#include "support/temp_dir.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;

// The seeded account and both sign-ins use these same values, which is what makes the second
// profile another computer of one account.
constexpr const char* kLogin = "ann";
constexpr const char* kPassword = "secret-password-1";


// Clicks the button of the open dialog whose text holds `label`.
constexpr const char* kSettled =
    "return document.getAnimations().every((a) => a.playState !== 'running') && "
    "!!document.querySelector('[role=dialog]');";

// Everything a running program keeps on its computer: files under home and a private session bus
// for its keyring. Declared before the DrivenProgram in each block, so the program is destroyed
// first, while its bus and directory still exist.
struct Profile {
  vy::testing::TempDir home;
  SessionBus bus;
};

// Must run before the program starts, because it also writes the server.json that points the
// program at the fake service. The returned list holds whole NAME=value strings.
std::vector<std::string> env_for(Profile& p, vy::testing::fake::FakeService& fake) {
  fs::create_directories(p.home / "config" / "dod.oz.aridura");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the program can read it.
  std::ofstream(p.home / "config" / "dod.oz.aridura" / "server.json")
      << json::serialize(json::object{{"server_url", fake.api_url()}});
  auto env = program_env(p.bus, p.home);
  std::erase_if(env, [](const std::string& e) { return e.starts_with("WEBKIT_") || e.starts_with("LIBGL"); });
  // The fake service's certificates come from its own authority, so TLS connections to it succeed
  // only if the program is told of that bundle.
  env.push_back("SSL_CERT_FILE=" + fake.ca_bundle().string());
  return env;
}

// A failed ASSERT returns from this function only; the calling test goes on to its own next wait.
void sign_in(DrivenProgram& program) {
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('input[name=login]');")) << "no sign-in screen";
  // The command is invoked directly instead of typing into the form. The wait above makes sure the
  // page is up to take it.
  auto in = program.invoke("auth_sign_in", {{"login", kLogin}, {"password", kPassword}});
  ASSERT_TRUE(in.at("ok").as_bool()) << in;
}

TEST(EncryptionScreensProgram, SetUpOnOneProfileAndRecoverOnAnother) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
  vy::testing::fake::FakeService fake;
  fake->add_account({.username = kLogin,
                     .display_name = "Ann",
                     .email = "ann@example.com",
                     .password = kPassword,
                     .must_change_password = false,
                     .totp_secret = std::nullopt,
                     .role = "member"});

  // Lives outside both blocks because it is the one thing carried by hand from the first profile
  // to the second; the rest passes through the fake service.
  std::string words;
  {
    // The block's end closes this program, its bus and its directory, so nothing stored locally
    // can help the second profile.
    Profile first;
    ASSERT_TRUE(start_keyring(first.bus, first.home));
    DrivenProgram program(VY_DESKTOP_PROGRAM, env_for(first, fake));
    ASSERT_FALSE(program.session().empty()) << program.failure();
    sign_in(program);

    // Once online, the prompt offers set-up by itself.
    ASSERT_TRUE(program.wait_for("return !!document.querySelector('[role=dialog] .e2e-lead');")) << "no set-up prompt";
    ASSERT_TRUE(program.wait_for(click_in_dialog("Continue")));
    ASSERT_TRUE(program.wait_for("return document.querySelectorAll('[data-testid=recovery-words] .e2e-w').length === 12;"))
        << "no words";
    // A screenshot taken during the dialog's opening animation would show it half drawn.
    ASSERT_TRUE(program.wait_for(kSettled));
    save_screenshot(program, "window-e2e-setup-words.png");
    // The words are joined by single spaces, and the typing on the second profile relies on a
    // space being the only separator.
    const auto shown = program.run(
        "return [...document.querySelectorAll('[data-testid=recovery-words] .e2e-w')].map((w) => w.textContent).join(' ');");
    ASSERT_TRUE(shown.is_string()) << shown;
    words = std::string(shown.as_string());
    std::vector<std::string> list;
    std::stringstream split(words);
    for (std::string w; split >> w;) list.push_back(w);
    // Splitting on white space again catches an empty word, which would leave fewer than twelve,
    // and a word with a space inside, which would give more.
    ASSERT_EQ(list.size(), 12u);

    ASSERT_TRUE(program.wait_for(click_in_dialog("written them down")));
    ASSERT_TRUE(program.wait_for("return document.querySelectorAll('#e2e-check input').length === 3;"));
    // The check asks for three of the words by number, so the numbers are read from the labels
    // instead of being assumed.
    const auto labels = program.run(
        "return [...document.querySelectorAll('#e2e-check .field-label')].map((l) => Number(l.textContent.match(/\\d+/)[0]));");
    ASSERT_TRUE(labels.is_array()) << labels;
    for (std::size_t i = 0; i < 3; ++i) {
      const auto position = labels.as_array().at(i).to_number<int>();
      // Both bounds are asserted because the number indexes the list below. Labels count from 1: a
      // label asking for word 5 takes list[4].
      ASSERT_GE(position, 1);
      ASSERT_LE(position, 12);
      // nth-of-type counts from 1 and counts sibling divs whatever their class, so another div
      // placed before the fields would shift the match.
      const std::string field =
          program.element("#e2e-check > div.field:nth-of-type(" + std::to_string(i + 1) + ") input");
      ASSERT_FALSE(field.empty());
      program.type(field, list[static_cast<std::size_t>(position - 1)]);
    }
    ASSERT_TRUE(program.wait_for(click_in_dialog("Finish")));
    ASSERT_TRUE(program.wait_for("return !!document.querySelector('[role=dialog]') && "
                                 "document.querySelector('[role=dialog]').textContent.includes('Encryption is on');"))
        << "set-up did not finish";
    ASSERT_TRUE(program.wait_for(kSettled));
    save_screenshot(program, "window-e2e-setup-done.png");
    EXPECT_EQ(program.invoke("e2e_status", {}), (json::object{{"ok", true}, {"value", "ready"}}));
    ASSERT_TRUE(program.wait_for(click_in_dialog("Done")));
    ASSERT_TRUE(program.wait_for("return !document.querySelector('[role=dialog]');"));
  }

  {
    // A second computer: a fresh profile of the same account needs the words.
    Profile second;
    ASSERT_TRUE(start_keyring(second.bus, second.home));
    DrivenProgram program(VY_DESKTOP_PROGRAM, env_for(second, fake));
    ASSERT_FALSE(program.session().empty()) << program.failure();
    sign_in(program);
    ASSERT_TRUE(program.wait_for("return !!document.querySelector('textarea#e2e-words');")) << "no recovery prompt";
    // The account already has encryption but this profile has no keys, so the program must ask for
    // the words and not offer set-up again.
    EXPECT_EQ(program.invoke("e2e_status", {}), (json::object{{"ok", true}, {"value", "needs_recovery"}}));
    // Typed as people paste them: upper case, commas and line breaks.
    std::string typed;
    // For example "ab cd" becomes "AB,", a line break, then "CD".
    for (char c : words) typed += c == ' ' ? std::string(",\n") : std::string(1, static_cast<char>(std::toupper(c)));
    program.type(program.element("textarea#e2e-words"), typed);
    // The counter shows that the field found twelve words in the altered text, before the button
    // is tried.
    ASSERT_TRUE(program.wait_for("return document.querySelector('#e2e-words-count').textContent === '12 / 12';"));
    ASSERT_TRUE(program.wait_for(kSettled));
    save_screenshot(program, "window-e2e-recover.png");
    ASSERT_TRUE(program.wait_for(click_in_dialog("Use recovery key")));
    // The toast's presence is tested before its text is read, since reading textContent of a
    // missing element would throw.
    ASSERT_TRUE(program.wait_for("return !document.querySelector('[role=dialog]') && "
                                 "!!document.querySelector('.toast') && "
                                 "document.querySelector('.toast').textContent.includes('Encryption is on');"))
        << "recovery did not finish";
    save_screenshot(program, "window-e2e-recovered.png");
    EXPECT_EQ(program.invoke("e2e_status", {}), (json::object{{"ok", true}, {"value", "ready"}}));
  }
}

}  // namespace
}  // namespace vy::desktop::testing
