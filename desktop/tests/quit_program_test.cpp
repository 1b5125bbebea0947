// The program asked to end by a signal, as a logout (SIGTERM) or Ctrl+C in a terminal
// (SIGINT) asks it: it quits as its own Quit does, the draft typed just before saved on
// the service and its runtime folder gone with it. However it is closed (the window's own
// close button, the window manager's, a signal), it ends only once the service has
// answered the draft its closing saves. And the program ended (SIGTERM or
// kill -9) in the middle of two file uploads: at its next start both stand as not sent
// with their captions; Retry sends one, Delete gives the other up. Files the service
// stored before a kill, whose answers never came, show as sent at the next start.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "fake_service/fake_service.h"
#include "program_driver.h"
#include "signed_in_program.h"
#include "support/wait.h"
#include "tls/tls_server.h"
#include "window_manager.h"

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

enum class Close { own_button, window_manager, signal };
struct CloseWay {
  std::string name;
  Close how;
};
void PrintTo(const CloseWay& c, std::ostream* os) { *os << c.name; }

class CloseProgram : public ::testing::TestWithParam<CloseWay> {};

// The service holds its answer to the draft: on a loaded machine a save takes as long,
// and a program that ended meanwhile would not have sent it at all.
TEST_P(CloseProgram, TheProgramEndsOnlyOnceTheDraftItsClosingSavedIsAnswered) {
  if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
  fake::FakeService service;
  const auto demo = seed_plain_demo(service);
  ASSERT_FALSE(demo.empty());
  const std::string me = service->with_world([&](fake::World& w) { return w.account_by_login(demo[0].email)->id; });
  const std::string text = "typed just before closing (" + GetParam().name + ")";
  auto gate = std::make_shared<vy::testing::ReplyGate>();

  OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no X server";
  SignedIn run;
  run.env = {"DISPLAY=" + display.name()};
  const fs::path log = run.home / "program.log";
  run.log = log.string();
  ASSERT_EQ(run.start(service, demo[0]), "");
  DrivenProgram& program = *run.program;
  const pid_t pid = tray_pid(run.home / kId);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(program.wait_for("const row = [...document.querySelectorAll('ul.rows button.row')]"
                               ".find((r) => r.textContent.includes('Demo group')); if (row) row.click(); return !!row;"));
  const std::string box = "section.chat:not([data-ghost]) textarea.cin";
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('" + box + "');"));
  ASSERT_TRUE(type_into(program, box, text));
  fake::HttpFault hold;
  hold.method = "PUT";
  hold.path = "v1/conversations/*/draft";
  hold.gate = gate;
  hold.times = 100;
  service->faults().add(hold);

  switch (GetParam().how) {
    case Close::own_button:
      ASSERT_FALSE(program.element(".caption-close").empty()) << "no close button of the window's own";
      // Clicked from the page: the driver's own click waits for the hidden window to draw
      // (and a window closed at once may take the script's answer with it).
      program.run("document.querySelector('.caption-close').click(); return true;");
      break;
    case Close::window_manager:
      ASSERT_EQ(close_as_window_manager(display.name()), 1) << "not one window took the close";
      break;
    case Close::signal:
      ASSERT_EQ(::kill(pid, SIGTERM), 0);
      break;
  }
  const auto said = [&](const std::string& what) { return slurp(log).find(what) != std::string::npos; };
  ASSERT_TRUE(vy::testing::wait_until([&] { return gate->held() > 0 || ended(pid); }));
  ASSERT_GT(gate->held(), 0u) << "the program ended before its draft reached the service";
  ASSERT_TRUE(vy::testing::wait_until([&] { return said("the exit waits for the closing's commands") || ended(pid); }));
  EXPECT_FALSE(ended(pid)) << "the program ended while the service held the draft's answer";
  gate->open();
  EXPECT_TRUE(vy::testing::wait_until([&] { return ended(pid); })) << "the program did not end";
  EXPECT_FALSE(said("quitting before the closing ended")) << slurp(log);
  EXPECT_TRUE(service->with_world([&](fake::World& w) {
    for (const auto& [id, c] : w.conversations) {
      if (c.title != "Demo group") continue;
      const auto* m = c.member(me);
      if (!m) return false;
      const auto d = m->drafts.find("");
      return d != m->drafts.end() && d->second.text == text;
    }
    return false;
  })) << "the draft is not on the service";
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseProgram,
                         ::testing::Values(CloseWay{"OwnButton", Close::own_button},
                                           CloseWay{"WindowManager", Close::window_manager},
                                           CloseWay{"Signal", Close::signal}),
                         [](const auto& run) { return run.param.name; });

class UnsentFilesProgram : public ::testing::TestWithParam<int> {};

constexpr const char* kShellShown = "return !!document.querySelector('main.chat');";
constexpr const char* kOpenGroup =
    "const row = [...document.querySelectorAll('ul.rows button.row')]"
    ".find((r) => r.textContent.includes('Demo group')); if (row) row.click(); return !!row;";
constexpr const char* kBox = "section.chat:not([data-ghost]) textarea.cin";

// The not-sent bubble whose caption is `caption`, as a script's `b`.
std::string failed_bubble(const std::string& caption) {
  return "const b = [...document.querySelectorAll('section.chat:not([data-ghost]) .msg-row.pending[data-state=failed]')]"
         ".find((r) => r.querySelector('.msg-plain')?.textContent === '" + caption + "');";
}

TEST_P(UnsentFilesProgram, FilesCutMidUploadStandAsNotSentAfterTheNextStart) {
  if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
  fake::FakeService service;
  const auto demo = seed_plain_demo(service);
  ASSERT_FALSE(demo.empty());
  const std::string group = service->with_world([&](fake::World& w) {
    for (const auto& [id, c] : w.conversations)
      if (c.title == "Demo group") return id;
    return std::string();
  });
  ASSERT_FALSE(group.empty());
  // The service takes the files' bytes and holds its answers: the uploads never end.
  fake::HttpFault hold;
  hold.method = "PATCH";
  hold.path = "v1/uploads/*";
  hold.delay = std::chrono::minutes(2);
  hold.times = 2;
  service->faults().add(hold);
  const auto patches = [&] {
    std::size_t n = 0;
    for (const auto& r : service->requests())
      if (r.method == "PATCH" && r.path.starts_with("v1/uploads/")) ++n;
    return n;
  };
  const auto file_messages = [&] {
    return service->with_world([&](fake::World& w) {
      std::vector<std::string> bodies;
      for (const auto& m : w.conversations.at(group).messages)
        if (m.kind == "file") bodies.push_back(m.body.value_or(""));
      return bodies;
    });
  };

  SignedIn run;
  ASSERT_EQ(run.start(service, demo[0]), "");
  DrivenProgram& program = *run.program;
  const pid_t pid = tray_pid(run.home / kId);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(program.wait_for(kOpenGroup));
  ASSERT_TRUE(program.wait_for(std::string("return !!document.querySelector('") + kBox + "');"));
  for (const std::string name : {"one", "two"}) {
    program.run("const bytes = new Uint8Array(300000).map((_, i) => i * 7);"
                "const dt = new DataTransfer(); dt.items.add(new File([bytes], 'plan-" + name +
                ".pdf', {type: 'application/pdf'}));"
                "document.body.dispatchEvent(new ClipboardEvent('paste', {clipboardData: dt, bubbles: true, cancelable: true}));"
                "return true;");
    ASSERT_TRUE(program.wait_for("return document.querySelector('.tray .chip-name')?.textContent === 'plan-" + name + ".pdf';"))
        << "the file was not staged";
    ASSERT_TRUE(type_into(program, kBox, "caption " + name));
    program.click(program.element("section.chat:not([data-ghost]) .cmp-send"));
    ASSERT_TRUE(program.wait_for("return !document.querySelector('.tray');"));
  }
  ASSERT_TRUE(vy::testing::wait_until([&] { return patches() >= 2; })) << "the uploads did not start";
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  EXPECT_TRUE(vy::testing::wait_until([&] { return ended(pid); })) << "the program did not end";
  run.program.reset();
  ASSERT_TRUE(file_messages().empty());

  // The next start, on the same home and keyring.
  run.program = std::make_unique<DrivenProgram>(
      VY_DESKTOP_PROGRAM, service_program_env(run.bus, run.home, service.api_url(), service.ca_bundle().string()));
  DrivenProgram& again = *run.program;
  ASSERT_FALSE(again.session().empty()) << again.failure();
  ASSERT_TRUE(again.wait_for("return !!document.querySelector('main.chat, input[name=login]');"));
  if (again.run(kShellShown) != json::value(true)) {
    ASSERT_TRUE(sign_in_on_screen(again, demo[0].email, demo[0].password));
  }
  ASSERT_TRUE(again.wait_for(kOpenGroup));
  for (const std::string name : {"one", "two"})
    EXPECT_TRUE(again.wait_for(failed_bubble("caption " + name) +
                               "return !!b && b.querySelector('.msg-failed')?.textContent === 'Not sent'"
                               " && b.textContent.includes('plan-" + name + ".pdf')"
                               " && b.textContent.includes(\"The upload didn't finish. Try again.\")"
                               " && [...b.querySelectorAll('.pending-fail button')].map((x) => x.textContent).join() === 'Retry,Delete';"))
        << "caption " << name << " does not stand as not sent";
  save_screenshot(again, GetParam() == SIGKILL ? "unsent-files-after-kill.png" : "unsent-files-after-term.png");

  service->faults().clear();
  ASSERT_TRUE(again.wait_for(failed_bubble("caption two") +
                             "const r = b && [...b.querySelectorAll('.pending-fail button')].find((x) => x.textContent === 'Retry');"
                             "if (r) r.click(); return !!r;"));
  EXPECT_TRUE(vy::testing::wait_until([&] { return file_messages() == std::vector<std::string>{"caption two"}; }))
      << "Retry did not send the file";
  EXPECT_TRUE(again.wait_for("return [...document.querySelectorAll('section.chat:not([data-ghost]) .msg-row:not(.pending)')]"
                             ".some((r) => r.textContent.includes('caption two') && r.textContent.includes('plan-two.pdf'));"))
      << "the sent file does not show";
  ASSERT_TRUE(again.wait_for(failed_bubble("caption one") +
                             "const d = b && [...b.querySelectorAll('.pending-fail button')].find((x) => x.textContent === 'Delete');"
                             "if (d) d.click(); return !!d;"));
  EXPECT_TRUE(again.wait_for("return !document.querySelector('section.chat:not([data-ghost]) .msg-row.pending');"))
      << "a not-sent bubble stayed";
  save_screenshot(again, GetParam() == SIGKILL ? "unsent-files-retried-after-kill.png" : "unsent-files-retried-after-term.png");
  EXPECT_EQ(file_messages(), std::vector<std::string>{"caption two"});
}

// The service stored each of nine pasted files' messages but held its answers when the
// program was killed. The next start shows its chats from its kept copy before the
// service's list comes, and brings the copies up to date before the user opens the chat,
// as for anyone who opens it a moment later (the direct chat's page, read after the
// group's, waits at the service until then): none stands as not sent, in the chat or
// in the chat list, each shows as sent, none is sent twice, and the other side has each
// once.
TEST(SentFilesProgram, FilesTheServiceTookBeforeAKillDoNotStandAsNotSent) {
  if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
  fake::FakeService service;
  const auto demo = seed_plain_demo(service);
  ASSERT_GE(demo.size(), 2u);
  const auto chat_of = [&](const std::string& kind) {
    return service->with_world([&](fake::World& w) {
      for (const auto& [id, c] : w.conversations)
        if (c.kind == kind) return id;
      return std::string();
    });
  };
  const std::string group = chat_of("group");
  const std::string direct = chat_of("dm");
  ASSERT_FALSE(group.empty());
  ASSERT_FALSE(direct.empty());
  const auto file_messages = [&] {
    return service->with_world([&](fake::World& w) {
      std::vector<std::string> bodies;
      for (const auto& m : w.conversations.at(group).messages)
        if (m.kind == "file") bodies.push_back(m.body.value_or(""));
      std::sort(bodies.begin(), bodies.end());
      return bodies;
    });
  };
  std::vector<std::string> names;
  std::vector<std::string> captions;
  for (int i = 1; i <= 9; ++i) {
    names.push_back("taken-" + std::to_string(i) + ".pdf");
    captions.push_back("taken " + std::to_string(i));
  }
  std::string names_list;  // as a script's array
  for (const auto& n : names) names_list += (names_list.empty() ? "['" : ", '") + n + "'";
  names_list += "]";
  const std::string open_direct =
      "const row = [...document.querySelectorAll('ul.rows button.row')]"
      ".find((r) => r.textContent.includes('Bob Example') && !r.textContent.includes('Demo group'));"
      "if (row) row.click(); return !!row;";
  const std::string box_shown = std::string("return !!document.querySelector('") + kBox + "');";
  const std::string group_shown =
      "return !!document.querySelector('section.chat:not([data-ghost]) .chat-title')?.textContent.includes('Demo group')"
      " && !!document.querySelector('" + std::string(kBox) + "');";

  SignedIn run;
  ASSERT_EQ(run.start(service, demo[0]), "");
  // The next start, its chats shown from the kept copy first: the service's chat list
  // waits until they show, as it does for a start whose service answers late.
  const auto start_again = [&]() -> DrivenProgram& {
    auto list = std::make_shared<vy::testing::ReplyGate>();
    fake::HttpFault late;
    late.method = "GET";
    late.path = "v1/conversations";
    late.gate = list;
    service->faults().add(late);
    run.program = std::make_unique<DrivenProgram>(
        VY_DESKTOP_PROGRAM, service_program_env(run.bus, run.home, service.api_url(), service.ca_bundle().string()));
    DrivenProgram& again = *run.program;
    EXPECT_FALSE(again.session().empty()) << again.failure();
    EXPECT_TRUE(again.wait_for(kShellShown));
    EXPECT_TRUE(again.wait_for("const rows = [...document.querySelectorAll('ul.rows button.row')].map((r) => r.textContent);"
                               "return rows.some((r) => r.includes('Demo group')) && rows.some((r) => r.includes('Bob Example'));"))
        << "the kept copy's chats do not show";
    list->open();
    return again;
  };
  const auto end = [&](int signal) {
    const pid_t pid = tray_pid(run.home / kId);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, signal), 0);
    EXPECT_TRUE(vy::testing::wait_until([&] { return ended(pid); })) << "the program did not end";
    run.program.reset();
  };
  // A first run keeps its copy of both chats at its end.
  ASSERT_TRUE(run.program->wait_for(open_direct));
  ASSERT_TRUE(run.program->wait_for(box_shown));
  ASSERT_TRUE(run.program->wait_for(kOpenGroup));
  ASSERT_TRUE(run.program->wait_for(group_shown));
  end(SIGTERM);

  DrivenProgram& program = start_again();
  ASSERT_TRUE(program.wait_for(open_direct));
  ASSERT_TRUE(program.wait_for(box_shown));
  ASSERT_TRUE(program.wait_for(kOpenGroup));
  ASSERT_TRUE(program.wait_for(group_shown));
  auto answers = std::make_shared<vy::testing::ReplyGate>();
  fake::HttpFault hold;
  hold.method = "POST";
  hold.path = "v1/conversations/*/messages";
  hold.gate = answers;
  hold.times = static_cast<int>(names.size());
  service->faults().add(hold);
  for (std::size_t i = 0; i < names.size(); ++i) {
    program.run("const bytes = new Uint8Array(20000).map((_, i) => i * " + std::to_string(i + 3) + ");"
                "const dt = new DataTransfer(); dt.items.add(new File([bytes], '" + names[i] +
                "', {type: 'application/pdf'}));"
                "document.body.dispatchEvent(new ClipboardEvent('paste', {clipboardData: dt, bubbles: true, cancelable: true}));"
                "return true;");
    ASSERT_TRUE(program.wait_for("return document.querySelector('.tray .chip-name')?.textContent === '" + names[i] + "';"))
        << "the file was not staged";
    ASSERT_TRUE(type_into(program, kBox, captions[i]));
    program.click(program.element("section.chat:not([data-ghost]) .cmp-send"));
    ASSERT_TRUE(program.wait_for("return !document.querySelector('.tray');"));
  }
  ASSERT_TRUE(vy::testing::wait_until([&] { return file_messages() == captions; })) << "the service did not take the files";
  // A message is stored before its answer reaches the gate: wait for every answer there.
  ASSERT_TRUE(vy::testing::wait_until([&] { return answers->held() == names.size(); }))
      << "the service answered a file before the kill";
  end(SIGKILL);
  answers->open();

  auto direct_page = std::make_shared<vy::testing::ReplyGate>();
  fake::HttpFault wait;
  wait.method = "GET";
  wait.path = "v1/conversations/" + direct + "/messages";
  wait.gate = direct_page;
  service->faults().add(wait);
  DrivenProgram& again = start_again();
  ASSERT_TRUE(vy::testing::wait_until([&] { return direct_page->held() == 1; }))
      << "the kept copies were not brought up to date";
  ASSERT_TRUE(again.wait_for(kOpenGroup));
  // Once the sent files show, a kept send that stands as not sent shows too: the chat's
  // pending sends go out before its page.
  EXPECT_TRUE(again.wait_for(
      "const rows = [...document.querySelectorAll('section.chat:not([data-ghost]) .msg-row:not(.pending)')];"
      "return " + names_list + ".every((n) => rows.some((r) => r.textContent.includes(n)));"))
      << "the files the service took do not show as sent";
  EXPECT_EQ(again.run("return document.querySelectorAll('section.chat:not([data-ghost]) .msg-row.pending').length;"),
            json::value(0))
      << "a file the service took stands as not sent";
  EXPECT_EQ(again.run("return [...document.querySelectorAll('ul.rows button.row')]"
                      ".some((r) => r.textContent.includes('Not sent'));"),
            json::value(false))
      << "the chat list says a file was not sent";
  direct_page->open();
  EXPECT_EQ(file_messages(), captions);

  // The other side has each once.
  SignedIn other;
  ASSERT_EQ(other.start(service, demo[1]), "");
  ASSERT_TRUE(other.program->wait_for(kOpenGroup));
  EXPECT_TRUE(other.program->wait_for(
      "const rows = [...document.querySelectorAll('section.chat:not([data-ghost]) .msg-row')];"
      "return " + names_list + ".every((n) => rows.filter((r) => r.textContent.includes(n)).length === 1);"))
      << "the other side does not have each file once";
}

INSTANTIATE_TEST_SUITE_P(Ends, UnsentFilesProgram, ::testing::Values(SIGKILL, SIGTERM),
                         [](const auto& run) { return run.param == SIGKILL ? "Kill" : "Term"; });

INSTANTIATE_TEST_SUITE_P(Signals, QuitProgram, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& run) { return run.param == SIGTERM ? "Term" : "Interrupt"; });

}  // namespace
}  // namespace vy::desktop::testing
