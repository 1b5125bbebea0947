// People and safety in the real program against the fake service: the commands through
// the real bridge (argument errors, the checks made before sending, blocking and
// contacts, the lookup and the own link), and the people picker with the own link in
// the real window, in English and in Arabic (screenshots under build/artifacts/).

#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_service/fake_service.h"
#include "fake_service/records.h"
#include "json/base64.h"
#include "program_driver.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;

// Every animation (the dialog's entry among them) has finished.
constexpr const char* kSettled =
    "return document.getAnimations().every((a) => a.playState !== 'running') && "
    "!!document.querySelector('[role=dialog]');";

constexpr const char* kSettledAlert =
    "return document.getAnimations().every((a) => a.playState !== 'running') && "
    "!!document.querySelector('[role=alertdialog]');";

// The chat list as the realtime connection will deliver it (not built yet): the
// service's own entries for the account, handed to the page's event listeners.
void deliver_chat_list(DrivenProgram& program, vy::testing::fake::FakeService& fake, const std::string& user) {
  const auto items = fake->with_world([&](vy::testing::fake::World& w) {
    json::array out;
    for (const auto& [id, c] : w.conversations)
      if (c.member(user)) out.push_back(vy::testing::fake::summary_json(w, c, user));
    return out;
  });
  const json::object event{{"kind", "conversations"}, {"items", items}};
  program.run("window.__VY__._e('vy://chat', " + json::serialize(event) + "); return true;");
}

// Opens the direct chat's info panel and from it the block confirmation and the
// report dialog, blocking for real and reporting for real.
void block_and_report(DrivenProgram& program, const std::string& lang, const std::string& other_name) {
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('ul.rows button.row');")) << "no chat list";
  program.run("[...document.querySelectorAll('ul.rows button.row')].find((b) => b.textContent.includes('" +
              other_name + "')).click(); return true;");
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('section.chat .ib[aria-pressed]');")) << "no chat";
  program.run("document.querySelector('section.chat .ib[aria-pressed]').click(); return true;");
  ASSERT_TRUE(program.wait_for("return document.querySelectorAll('.panel-actions button').length === 3;"));
  // The first entry adds the person to the contacts; the second blocks.
  program.run("document.querySelector('.panel-actions button:nth-child(2)').click(); return true;");
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('[role=alertdialog]');")) << "no block confirmation";
  ASSERT_TRUE(program.wait_for(kSettledAlert));
  save_screenshot(program, "window-people-block-" + lang + ".png");
  program.run("document.querySelector('[role=alertdialog] .dlg-foot button:last-child').click(); return true;");
  ASSERT_TRUE(program.wait_for("return !document.querySelector('[role=alertdialog]') && "
                               "document.querySelectorAll('.panel-actions button').length === 3 && "
                               "document.querySelector('.panel-actions button:nth-child(2)').textContent.includes('" +
                               other_name + "') && !!document.querySelector('.toast, [role=status]');"))
      << "the block did not go through";
  // Unblock again straight from the panel, then report the person.
  program.run("document.querySelector('.panel-actions button:nth-child(2)').click(); return true;");
  program.run("document.querySelector('.panel-actions button:last-child').click(); return true;");
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('[role=dialog] .report-consent');")) << "no report";
  ASSERT_TRUE(program.wait_for(kSettled));
  save_screenshot(program, "window-people-report-" + lang + ".png");
  program.run("document.querySelector('[role=dialog] input[value=spam]').click(); return true;");
  ASSERT_TRUE(program.wait_for("return !document.querySelector('[role=dialog] .dlg-foot button:last-child').disabled;"));
  program.run("document.querySelector('[role=dialog] .dlg-foot button:last-child').click(); return true;");
  ASSERT_TRUE(program.wait_for("return !document.querySelector('[role=dialog]');")) << "the report did not go";
}

json::value ok(json::value v) { return json::object{{"ok", true}, {"value", std::move(v)}}; }
std::string code_of(const json::value& answer) {
  const auto& v = answer.as_object().at("value");
  return v.is_object() && v.as_object().contains("code") ? std::string(v.at("code").as_string()) : "";
}
// A shell argument error: a plain text naming the argument.
bool argument_error(const json::value& answer, std::string_view key) {
  const auto& o = answer.as_object();
  return !o.at("ok").as_bool() && o.at("value").is_string() &&
         std::string(o.at("value").as_string()).find(key) != std::string::npos;
}

TEST(PeopleProgram, CommandsAndThePickerInTheRealWindow) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
  vy::testing::fake::FakeService fake;
  const auto demo = vy::testing::fake::seed_demo(fake.service());
  ASSERT_GE(demo.size(), 3u);
  const auto id_of = [&](const std::string& login) {
    return fake->with_world([&](vy::testing::fake::World& w) { return w.account_by_login(login)->id; });
  };
  const std::string me_id = id_of(demo[0].email), other = id_of(demo[1].email), third = id_of(demo[2].email);
  vy::testing::TempDir home;
  SessionBus bus;
  ASSERT_TRUE(start_keyring(bus, home));
  auto env = service_program_env(bus, home, fake.api_url(), fake.ca_bundle().string());

  DrivenProgram program(VY_DESKTOP_PROGRAM, env);
  ASSERT_FALSE(program.session().empty()) << program.failure();
  ASSERT_TRUE(sign_in_on_screen(program, demo[0].email, demo[0].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(program)) << "encryption was not set up";

  // The realtime connection loads the blocked list and the contacts once it connects.
  ASSERT_TRUE(vy::testing::wait_until(
      [&] {
        auto lists = program.invoke_all(json::array{json::array{"people_blocks", json::object{}},
                                                    json::array{"people_contacts", json::object{}}});
        return lists.size() == 2 && !lists[0].at("value").is_null() && !lists[1].at("value").is_null();
      },
      vy::testing::kPatience, std::chrono::milliseconds(100)));

  const json::object draft_base{{"conversation_id", "00000000-0000-4000-8000-000000000001"}, {"reason", "spam"}};
  json::object no_reason = draft_base;
  no_reason.erase("reason");
  json::object bad_reason = draft_base;
  bad_reason["reason"] = "rude";
  json::object null_block = draft_base;
  null_block["user_id"] = other;
  null_block["block"] = nullptr;
  json::object no_target = draft_base;
  no_target["comment"] = std::string(1001, 'a');
  auto a = program.invoke_all(json::array{
      json::array{"people_blocks", json::object{}},
      json::array{"people_contacts", json::object{}},
      json::array{"people_block", json::object{{"userId", "not-a-uuid"}}},
      json::array{"report_send", json::object{{"draft", no_reason}}},
      json::array{"report_send", json::object{{"draft", bad_reason}}},
      json::array{"report_send", json::object{{"draft", null_block}}},
      json::array{"report_send", json::object{{"draft", no_target}}},
      json::array{"report_preview", json::object{{"draft", no_target}}},
      json::array{"people_find", json::object{{"query", "  "}}},
      json::array{"people_find", json::object{{"query", " @" + demo[1].username + " "}}},
      json::array{"people_my_link", json::object{}},
      json::array{"people_my_link_qr", json::object{}},
      json::array{"chat_accept_request", json::object{{"conversationId", "00000000-0000-4000-8000-000000000002"}}},
  });
  ASSERT_EQ(a.size(), 13u);
  EXPECT_EQ(a[0], ok(json::array{}));
  EXPECT_TRUE(a[1].at("value").is_array()) << a[1];
  EXPECT_TRUE(argument_error(a[2], "userId")) << a[2];
  EXPECT_TRUE(argument_error(a[3], "draft")) << a[3];
  EXPECT_TRUE(argument_error(a[4], "draft")) << a[4];
  EXPECT_TRUE(argument_error(a[5], "draft")) << a[5];
  EXPECT_EQ(a[6], json::parse(R"({"ok":false,"value":{"code":"report.target","request_id":null}})"));
  EXPECT_EQ(a[7], ok(json::array{}));
  EXPECT_EQ(a[8], json::parse(R"({"ok":false,"value":{"code":"user.not_found","request_id":null}})"));
  ASSERT_TRUE(a[9].at("ok").as_bool()) << a[9];
  EXPECT_EQ(a[9].at("value").at("id"), json::value(other));
  const std::string link(a[10].at("value").as_string());
  EXPECT_EQ(link, fake.api_url().substr(0, fake.api_url().find_last_not_of('/') + 1) + "/u/" + demo[0].username);
  EXPECT_TRUE(std::string(a[11].at("value").as_string()).starts_with("data:image/svg+xml;base64,"));
  EXPECT_EQ(code_of(a[12]), "request.not_found");
  std::size_t reports = 0;
  for (const auto& r : fake->requests()) reports += r.path == "v1/reports";
  EXPECT_EQ(reports, 0u);

  // Blocking and contacts change the service, then the lists are loaded again.
  auto b = program.invoke_all(json::array{
      json::array{"people_block", json::object{{"userId", other}}},
      json::array{"people_blocks", json::object{}},
      json::array{"people_add_contact", json::object{{"userId", third}}},
      json::array{"people_contacts", json::object{}},
      json::array{"people_unblock", json::object{{"userId", other}}},
      json::array{"people_blocks", json::object{}},
  });
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(b[0], ok(nullptr));
  ASSERT_EQ(b[1].at("value").as_array().size(), 1u) << b[1];
  EXPECT_EQ(b[1].at("value").at(0).at("user").at("id"), json::value(other));
  EXPECT_EQ(b[2], ok(nullptr));
  bool added = false;
  for (const auto& c : b[3].at("value").as_array())
    added |= c.at("user").at("id") == json::value(third) && c.at("source") == json::value("added");
  EXPECT_TRUE(added) << b[3];
  EXPECT_EQ(b[5], ok(json::array{}));

  // The picker in the new-chat dialog (a lookup that finds the other demo account, then
  // one that finds nobody), then the dialogs from the direct chat's info panel.
  const auto picker_then_dialogs = [&](const std::string& lang, const std::string& query, const std::string& shown) {
    program.run("document.querySelector('.welcome-acts .welcome-act').click(); return true;");
    ASSERT_TRUE(program.wait_for("return !!document.querySelector('#people-picker-q');")) << "no people picker";
    program.run("document.querySelector('[role=dialog] .new-chat-link').click(); return true;");
    ASSERT_TRUE(program.wait_for("return !!document.querySelector('.my-link-qr');")) << "no own link";
    program.type(program.element("#people-picker-q"), query);
    ASSERT_TRUE(program.wait_for("return [...document.querySelectorAll('" + shown + "')].some((r) => "
                                 "r.textContent.includes('" + query.substr(1) + "'));"))
        << "the lookup's answer is not shown";
    ASSERT_TRUE(program.wait_for(kSettled));
    save_screenshot(program, "window-people-picker-" + lang + ".png");
    program.run("document.querySelector('[role=dialog] .dlg-head .ib').click(); return true;");
    ASSERT_TRUE(program.wait_for("return !document.querySelector('[role=dialog]');"));
    deliver_chat_list(program, fake, me_id);
    ASSERT_NO_FATAL_FAILURE(block_and_report(program, lang, demo[1].display_name));
  };
  ASSERT_NO_FATAL_FAILURE(picker_then_dialogs("en", "@" + demo[1].username, ".picker-list .picker-row"));

  // In Arabic: the account's language, taken up when the page restores the session.
  ASSERT_TRUE(program.invoke("set_locale", json::object{{"locale", "ar"}}).at("ok").as_bool());
  program.run("location.reload(); return true;");
  ASSERT_TRUE(program.wait_for("return document.documentElement.dir === 'rtl' && "
                               "!!document.querySelector('.welcome-acts .welcome-act');"))
      << "no Arabic main shell";
  ASSERT_NO_FATAL_FAILURE(picker_then_dialogs("ar", "@nobody.here", ".picker-empty"));

  // Two reports reached the service, each of the person; nobody is blocked at the end.
  std::size_t sent = 0;
  for (const auto& r : fake->requests()) sent += r.method == "POST" && r.path == "v1/reports";
  EXPECT_EQ(sent, 2u);
  EXPECT_FALSE(fake->with_world([&](vy::testing::fake::World& w) { return vy::testing::fake::blocked_between(w, me_id, other); }));
}

}  // namespace
}  // namespace vy::desktop::testing
