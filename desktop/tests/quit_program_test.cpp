// The program asked to end by a signal, as a logout (SIGTERM) or Ctrl+C in a terminal
// (SIGINT) asks it: it quits as its own Quit does, the draft typed just before saved on
// the service and its runtime folder gone with it.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "fake_service/fake_service.h"
#include "program_driver.h"
#include "signed_in_program.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fake = vy::testing::fake;
namespace fs = std::filesystem;

constexpr const char* kId = "dod.oz.aridura";

bool ended(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  return stat.empty() || stat.find(") Z ") != std::string::npos;
}

class QuitProgram : public ::testing::TestWithParam<int> {};

TEST_P(QuitProgram, TheDraftIsSavedAndTheRuntimeFolderGoes) {
  if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
  fake::FakeService service;
  const auto demo = seed_plain_demo(service);
  ASSERT_FALSE(demo.empty());
  const std::string me = service->with_world([&](fake::World& w) { return w.account_by_login(demo[0].email)->id; });
  const std::string text = GetParam() == SIGTERM ? "typed just before logging out" : "typed just before Ctrl+C";

  SignedIn run;
  ASSERT_EQ(run.start(service, demo[0]), "");
  DrivenProgram& program = *run.program;
  const fs::path runtime = run.home / kId;
  const pid_t pid = tray_pid(runtime);
  ASSERT_GT(pid, 0) << "no tray picture in " << runtime;

  ASSERT_TRUE(program.wait_for("const row = [...document.querySelectorAll('ul.rows button.row')]"
                               ".find((r) => r.textContent.includes('Demo group')); if (row) row.click(); return !!row;"));
  const std::string box = "section.chat:not([data-ghost]) textarea.cin";
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('" + box + "');"));
  ASSERT_TRUE(type_into(program, box, text));
  ASSERT_EQ(::kill(pid, GetParam()), 0);

  EXPECT_TRUE(vy::testing::wait_until([&] { return ended(pid); })) << "the program did not end";
  EXPECT_TRUE(vy::testing::wait_until([&] {
    return service->with_world([&](fake::World& w) {
      for (const auto& [id, c] : w.conversations) {
        if (c.title != "Demo group") continue;
        const auto* m = c.member(me);
        if (!m) return false;
        const auto d = m->drafts.find("");
        return d != m->drafts.end() && d->second.text == text;
      }
      return false;
    });
  })) << "the draft did not reach the service";
  EXPECT_FALSE(fs::exists(runtime)) << "the runtime folder stayed: " << runtime;
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitProgram, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& run) { return run.param == SIGTERM ? "Term" : "Interrupt"; });

}  // namespace
}  // namespace vy::desktop::testing
