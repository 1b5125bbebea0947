// A program test's start: a program of its own against a fake service, signed in to the
// window, and the process id it names its tray picture by.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "fake_service/fake_service.h"
#include "program_driver.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vy::desktop::testing {

// The demo's accounts and chats on a service that encrypts nothing, so the window asks
// for no set-up first.
inline std::vector<vy::testing::fake::DemoAccount> seed_plain_demo(vy::testing::fake::FakeService& service) {
  service->with_world([](vy::testing::fake::World& w) { w.e2e.mode = "none"; });
  return vy::testing::fake::seed_demo(service.service());
}

// One account's program with a home, a bus and a keyring of its own, signed in.
struct SignedIn {
  vy::testing::TempDir home;
  SessionBus bus;
  std::unique_ptr<DrivenProgram> program;
  // Set before start: added to the program's environment ("DISPLAY=..."), and the file
  // that takes what the program writes.
  std::vector<std::string> env;
  std::string log;

  // Empty once the main shell shows, else the step that did not come.
  std::string start(vy::testing::fake::FakeService& service, const vy::testing::fake::DemoAccount& account) {
    if (!start_keyring(bus, home)) return "no keyring";
    auto all = service_program_env(bus, home, service.api_url(), service.ca_bundle().string());
    all.insert(all.end(), env.begin(), env.end());
    program = std::make_unique<DrivenProgram>(VY_DESKTOP_PROGRAM, std::move(all), log);
    if (program->session().empty()) return program->failure();
    if (!sign_in_on_screen(*program, account.email, account.password)) return "the main shell did not show";
    return "";
  }
};

// The program's process id from the tray picture it leaves in its runtime folder, once
// there is one; 0 when none came.
inline pid_t tray_pid(const std::filesystem::path& runtime) {
  pid_t pid = 0;
  vy::testing::wait_until([&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(runtime, ec)) {
      std::smatch m;
      const std::string name = e.path().filename().string();
      if (std::regex_match(name, m, std::regex("tray-([0-9]+)-.*\\.png"))) pid = std::stoi(m[1]);
    }
    return pid > 0;
  });
  return pid;
}

}  // namespace vy::desktop::testing
