// Device linking in two real windows of one account against the fake relay: the new
// computer shows its code from the recovery dialog, the old one approves it from the
// security settings, and both follow the history move (screenshots under
// build/artifacts/).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fake_service/fake_service.h"
#include "json/base64.h"
#include "program_driver.h"
#include "support/temp_dir.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace fake = vy::testing::fake;

constexpr const char* kLogin = "ann";
constexpr const char* kPassword = "secret-password-1";

void save_screenshot(DrivenProgram& program, const std::string& name) {
  program.run("window.__vyPainted = false; requestAnimationFrame(() => requestAnimationFrame(() => { window.__vyPainted = true; })); return true;");
  ASSERT_TRUE(program.wait_for("return window.__vyPainted === true;", std::chrono::seconds(5))) << "no frame painted";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto png = murmelo::json::base64_decode(program.screenshot());
  ASSERT_TRUE(png && png->size() > 1000) << "no screenshot";
  fs::create_directories(VY_ARTIFACTS_DIR);
  std::ofstream(fs::path(VY_ARTIFACTS_DIR) / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

struct Profile {
  vy::testing::TempDir home;
  SessionBus bus;
};

TEST(DeviceLinkProgram, LinkANewComputerFromTheOldOne) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
  fake::FakeService service;
  service->add_account({.username = kLogin,
                        .display_name = "Ann",
                        .email = "ann@example.com",
                        .password = kPassword,
                        .must_change_password = false,
                        .totp_secret = std::nullopt,
                        .role = "member"});

  Profile old_profile, new_profile;
  ASSERT_TRUE(start_keyring(old_profile.bus, old_profile.home));
  ASSERT_TRUE(start_keyring(new_profile.bus, new_profile.home));
  DrivenProgram old_pc(VY_DESKTOP_PROGRAM, service_program_env(old_profile.bus, old_profile.home, service.api_url(),
                                                               service.ca_bundle().string()));
  ASSERT_FALSE(old_pc.session().empty()) << old_pc.failure();
  ASSERT_TRUE(sign_in_on_screen(old_pc, kLogin, kPassword)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(old_pc)) << "encryption was not set up";

  DrivenProgram new_pc(VY_DESKTOP_PROGRAM, service_program_env(new_profile.bus, new_profile.home, service.api_url(),
                                                               service.ca_bundle().string()));
  ASSERT_FALSE(new_pc.session().empty()) << new_pc.failure();
  ASSERT_TRUE(sign_in_on_screen(new_pc, kLogin, kPassword)) << "the main shell did not show";
  // The recovery dialog offers linking from the other computer.
  ASSERT_TRUE(new_pc.wait_for(click_in_dialog("Use another computer"))) << "no recovery dialog";
  ASSERT_TRUE(new_pc.wait_for("return /^\\d{3} \\d{3}$/.test(document.querySelector('[data-testid=link-code]')?.textContent ?? '');"))
      << "no code shown";
  const std::string code = [&] {
    std::string shown(new_pc.run("return document.querySelector('[data-testid=link-code]').textContent;").as_string());
    std::erase(shown, ' ');
    return shown;
  }();
  save_screenshot(new_pc, "program-link-code.png");

  // The old computer: Settings > Security > Link a device.
  old_pc.run("window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', code: 'Comma', ctrlKey: true, bubbles: true, cancelable: true })); return true;");
  ASSERT_TRUE(old_pc.wait_for("const b = [...document.querySelectorAll('.st-nav button')].find((x) => x.textContent.includes('Security')); if (!b) return false; b.click(); return true;"))
      << "no settings";
  ASSERT_TRUE(old_pc.wait_for("const b = document.querySelector('[data-testid=link-computer]'); if (!b) return false; b.click(); return true;"));
  ASSERT_TRUE(old_pc.wait_for("return document.querySelectorAll('input[name=e2e-computer]').length === 1;")) << "the new computer is not listed";
  old_pc.type(old_pc.element("[data-testid=approve-code]"), code);
  ASSERT_TRUE(old_pc.wait_for("return document.querySelector('[data-testid=approve-code]').value.replace(' ', '') === '" + code + "';"));
  save_screenshot(old_pc, "program-approve-code.png");
  ASSERT_TRUE(old_pc.wait_for(click_in_dialog("Link")));

  // Both finish: toasts on both sides, the new computer ready.
  ASSERT_TRUE(new_pc.wait_for("return document.body.innerText.includes('This computer is linked');", std::chrono::seconds(60)))
      << "the new computer did not finish";
  save_screenshot(new_pc, "program-link-done.png");
  ASSERT_TRUE(old_pc.wait_for("return document.body.innerText.includes('Your new device is linked');", std::chrono::seconds(60)))
      << "the old computer did not finish";
  save_screenshot(old_pc, "program-approve-done.png");
  EXPECT_EQ(new_pc.invoke("e2e_status", {}), (json::value{json::object{{"ok", true}, {"value", "ready"}}}));
  EXPECT_TRUE(service->with_world([](fake::World& w) { return w.links.links.empty(); }));
}

}  // namespace
}  // namespace vy::desktop::testing
