// The own profile in the real program against the fake service: name, phone, username
// (taken, invalid, changed), a status with its end, a photo uploaded, processed and
// refused, through the real bridge; then every settings page in the real window, in
// English and in Arabic (screenshots under build/artifacts/).

#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_service/fake_service.h"
#include "json/base64.h"
#include "program_driver.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;

// Turns one entry of invoke_all's answer into a short string to compare: "ok", the error's code,
// or the whole value as JSON when the failure carries no code. The last case keeps an unexpected
// answer readable in the failure message.
std::string code_of(const json::value& answer) {
  const auto& o = answer.as_object();
  if (o.at("ok").as_bool()) return "ok";
  const auto& v = o.at("value");
  return v.is_object() && v.as_object().contains("code") ? std::string(v.at("code").as_string()) : json::serialize(v);
}

// Stages `bytes` under `name` as the page would (a picked or pasted file); the token.
std::string stage(DrivenProgram& program, const std::string& name, const std::string& bytes) {
  // The bytes cross as a JSON list of numbers, which the page packs into a Uint8Array: the \x89
  // that starts a PNG goes as 137. Bytes that are not valid text reach the bridge unchanged this
  // way.
  json::array list;
  for (unsigned char c : bytes) list.push_back(c);
  // The script returns a promise and the driver answers once it settles, so a synchronous run is
  // enough. `name` is pasted unescaped into a quoted string and must hold no quote or backslash.
  auto v = program.run("return window.__VY__.invoke('files_stage_bytes', new Uint8Array(" + json::serialize(list) +
                       "), {headers: {'x-vy-name': '" + name + "'}}).then(s => s.token, e => 'failed: ' + JSON.stringify(e));");
  // A rejected call comes back as text starting with "failed: " in place of a token; stage does
  // not report it itself.
  return v.is_string() ? std::string(v.as_string()) : json::serialize(v);
}

TEST(ProfileProgram, ProfileCommandsAndEverySettingsPage) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
  // Declared before the program and so destroyed after it: the service, the home folder and the
  // bus are still there while the program saves and quits.
  vy::testing::fake::FakeService fake;
  const auto demo = vy::testing::fake::seed_demo(fake.service());
  ASSERT_GE(demo.size(), 2u);
  vy::testing::TempDir home;
  SessionBus bus;
  ASSERT_TRUE(start_keyring(bus, home));
  auto env = service_program_env(bus, home, fake.api_url(), fake.ca_bundle().string());

  DrivenProgram program(VY_DESKTOP_PROGRAM, env);
  ASSERT_FALSE(program.session().empty()) << program.failure();
  ASSERT_TRUE(sign_in_on_screen(program, demo[0].email, demo[0].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(program)) << "encryption was not set up";

  // This second account has to exist before the calls below, because the fifth one asks for its
  // username and must be refused.
  const std::string taken = "taken.name";
  fake->add_account({.username = taken, .display_name = "Taken", .email = "taken@example.com",
                     .password = "secret-password-1", .must_change_password = false, .totp_secret = std::nullopt,
                     .role = "member"});
  // The calls run in this order and the answers keep it, so out[i] belongs to the i-th call,
  // counted from 0. Later steps build on what they leave behind: the display name, the username
  // renamed.one and the status without an end.
  auto out = program.invoke_all(json::parse(R"([
      ["set_display_name", {"name": "  Renamed Person "}],
      ["set_phone", {"phone": "+964 750 123 4567"}],
      ["check_username", {"username": "no"}],
      ["change_username", {"username": "bad name!"}],
      ["change_username", {"username": ")" + taken + R"("}],
      ["change_username", {"username": "renamed.one"}],
      ["set_status", {"status": {"emoji": "🌴", "text": "On leave", "expires_at": "2000-01-01T00:00:00.000Z"}}],
      ["set_status", {"status": {"emoji": "🌴", "text": "On leave", "expires_at": null}}],
      ["set_status", {"status": {"text": 5}}],
      ["photo_set", {"kind": "Me", "id": "00000000-0000-4000-8000-000000000001", "token": "00000000-0000-4000-8000-000000000002"}],
      ["photo_set", {"kind": "me", "id": "00000000-0000-4000-8000-000000000001", "token": "00000000-0000-4000-8000-000000000002"}]
    ])").as_array());
  ASSERT_EQ(out.size(), 11u);
  EXPECT_EQ(code_of(out[0]), "ok");
  // The name was sent with two spaces before it and one after; it must come back trimmed.
  EXPECT_EQ(out[0].at("value").at("me").at("display_name"), json::value("Renamed Person"));
  EXPECT_EQ(out[1].at("value").at("me").at("phone"), json::value("+964 750 123 4567"));
  // Checking a bad username is a successful call whose value holds the verdict, while changing to
  // one (out[3] and out[4]) fails with a code.
  EXPECT_EQ(out[2].at("value").at("status"), json::value("invalid"));
  EXPECT_EQ(out[2].at("value").at("reason"), json::value("short"));
  EXPECT_EQ(code_of(out[3]), "user.username_invalid");
  EXPECT_EQ(code_of(out[4]), "user.username_taken");
  EXPECT_EQ(out[5].at("value").at("me").at("username"), json::value("renamed.one"));
  // The same status is sent twice: with an end in the year 2000 it is refused, with a null end it
  // is stored.
  EXPECT_EQ(code_of(out[6]), "status.expires_in_past");
  // The stored status has no expires_at member at all, rather than a null one.
  EXPECT_EQ(out[7].at("value").at("me").at("custom_status"), json::parse(R"({"emoji":"🌴","text":"On leave"})"));
  EXPECT_FALSE(out[8].at("ok").as_bool());  // an argument the dispatcher refuses
  // The two photo calls differ in one letter. "Me" is refused as a malformed request; "me" gets as
  // far as the token, which was never staged.
  EXPECT_EQ(code_of(out[9]), "request.invalid");
  EXPECT_EQ(code_of(out[10]), "file.not_staged");
  // Looks at the service's own data, so the rename is proven there and not just in the answer the
  // program gave.
  const bool renamed = fake->with_world([](auto& w) { return w.account_by_login("renamed.one") != nullptr; });
  EXPECT_TRUE(renamed);

  // A picture: uploaded, scanned, then named; a file that is no picture is refused.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x');
  // Only the signature of this 108-byte file is that of a PNG, and it is expected to pass. The
  // second file has a .png name over GIF text, so a check that went by the name would let it
  // through.
  const std::string good = stage(program, "face.png", png);
  const std::string bad = stage(program, "fake.png", "GIF89a, not a png");
  const std::string me_id = std::string(out[0].at("value").at("me").at("id").as_string());
  // The refused photo comes after the accepted one, and auth_state last, so the final answer shows
  // that the refusal left the first photo in place.
  auto photos = program.invoke_all(json::array{
      json::array{"photo_set", json::object{{"kind", "me"}, {"id", me_id}, {"token", good}}},
      json::array{"photo_set", json::object{{"kind", "me"}, {"id", me_id}, {"token", bad}}},
      json::array{"auth_state", json::object{}}});
  ASSERT_EQ(photos.size(), 3u);
  EXPECT_EQ(code_of(photos[0]), "ok");
  EXPECT_EQ(code_of(photos[1]), "photo.type_invalid");
  EXPECT_TRUE(photos[2].at("value").at("me").at("photo").is_object());

  // The account menu shows the status set above and clears it through the service.
  program.click(program.element("[data-testid=account-menu]"));
  // The menu entry is found by its English label, so this part has to run before the window is
  // switched to Arabic below.
  ASSERT_TRUE(program.wait_for("return [...document.querySelectorAll('.acct-menu [role=menuitem]')]"
                               ".some(e => e.textContent.includes('Clear status')) && "
                               "!!document.querySelector('.acct-menu .status-line');"))
      << "the account menu did not show the status";
  save_screenshot(program, "window-account-menu-en.png");
  program.run("[...document.querySelectorAll('.acct-menu [role=menuitem]')]"
              ".find(e => e.textContent.includes('Clear status')).click(); return true;");
  ASSERT_TRUE(program.wait_for("return !document.querySelector('.acct-menu');"));
  // The menu closing does not prove that the service has the change yet, so its data is polled
  // until the status is gone.
  EXPECT_TRUE(vy::testing::wait_until([&] {
    return fake->with_world([&](auto& w) {
      const auto* a = w.account_by_login("renamed.one");
      return a != nullptr && !a->custom_status.has_value();
    });
  })) << "the status was not cleared at the service";

  // Every settings page, in both languages.
  program.click(program.element("aside.side .side-head button:last-of-type"));
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('.st-screen');")) << "no settings screen";
  // The names are matched to the page buttons by position: button 0 is "profile", button 11
  // "shortcuts". A page added or moved in the window needs the count and this list changed
  // together, or screenshots get the wrong names.
  const std::vector<std::string> pages = [&] {
    auto ids = program.run("return [...document.querySelectorAll('.st-pages .st-page')].length;");
    EXPECT_EQ(ids, json::value(12));
    return std::vector<std::string>{"profile", "appearance", "general", "folders", "stickers", "devices", "security",
                                    "privacy", "account", "blocked", "notifications", "shortcuts"};
  }();
  // Pages are opened by index rather than by label, which lets the same steps run in both
  // languages. A failed ASSERT in here leaves the lambda, not the test, so the steps after the
  // call still run.
  auto show_all = [&](const std::string& lang) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      program.run("document.querySelectorAll('.st-pages .st-page')[" + std::to_string(i) + "].click(); return true;");
      ASSERT_TRUE(program.wait_for("return document.querySelectorAll('.st-pages .st-page')[" + std::to_string(i) +
                                   "].getAttribute('aria-current') === 'page';"));
      if (pages[i] == "profile") {
        // The name and the photo come from the calls made earlier; waiting for them keeps the
        // screenshot from showing a half-loaded profile.
        ASSERT_TRUE(program.wait_for("return document.querySelector('.st-profile-name')?.textContent === 'Renamed Person' && "
                                     "!!document.querySelector('.st-profile-av img') && !!document.querySelector('.my-link');"))
            << "no profile";
      }
      if (pages[i] == "blocked") {
        ASSERT_TRUE(program.wait_for("return !!document.querySelector('.st-body .st-card');")) << "no blocked list";
      }
      save_screenshot(program, "window-profile-settings-" + pages[i] + "-" + lang + ".png");
    }
  };
  show_all("en");
  // Arabic from the appearance page's language control.
  program.run("document.querySelectorAll('.st-pages .st-page')[1].click(); return true;");
  // Index 1 is the appearance page in the list above. Its controls may not be drawn yet right
  // after the click.
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('.st-seg-item');"));
  program.run("document.querySelectorAll('.st-seg-item')[1].click(); return true;");
  // The text direction is the sign that the switch took effect; without this wait the first "ar"
  // screenshots could still show English.
  ASSERT_TRUE(program.wait_for("return document.documentElement.dir === 'rtl';")) << "the window stayed left to right";
  show_all("ar");
}

}  // namespace
}  // namespace vy::desktop::testing
