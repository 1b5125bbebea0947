// The generated command table against the catalogue's own counts and exceptions.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "bridge/catalogue.h"

namespace vy::desktop {
namespace {

// Holds the command table to totals, to a list of unusual commands and to exact name lookup. The
// totals catch a command added, dropped or moved between owners, while the list pins which
// commands depart from the common form. The tests share no state and each reads the table afresh,
// so they can run in any order. Adding a command means raising the totals here, and also adding a
// row to the list if it is not a task that takes the core state alone.
TEST(Catalogue, Counts) {
  auto table = command_catalogue();
  std::set<std::string_view> names;
  std::map<Runs, int> runs;
  std::map<StateArg, int> states;
  int none = 0;
  std::map<int, int> owners;
  for (const auto& c : table) {
    names.insert(c.name);
    ++runs[c.runs];
    // A command taking two states counts under both, so the state totals overlap: they sum to 209,
    // though only 219 - 18 = 201 commands take a state, because eight take two.
    for (auto s : {kState_core, kState_staging, kState_shell, kState_sink, kState_pending, kState_link})
      if (c.takes(s)) ++states[s];
    if (c.states == 0) ++none;
    ++owners[c.owner];
  }
  EXPECT_EQ(table.size(), 219u);
  // The set drops repeats, so a size equal to the table's proves that no name occurs twice.
  EXPECT_EQ(names.size(), 219u);
  EXPECT_EQ(runs[Runs::task], 204);
  // With the 204 tasks this makes 219, so each command has one of these three ways to run.
  EXPECT_EQ(runs[Runs::at_once] + runs[Runs::dispatcher], 15);
  EXPECT_EQ(runs[Runs::dispatcher], 5);
  EXPECT_EQ(states[kState_core], 187);
  EXPECT_EQ(states[kState_staging], 13);
  EXPECT_EQ(states[kState_shell], 4);
  EXPECT_EQ(states[kState_sink], 2);
  EXPECT_EQ(states[kState_pending], 2);
  EXPECT_EQ(states[kState_link], 1);
  EXPECT_EQ(none, 18);
  std::map<int, int> expected_owners = {{2, 7},   {3, 28},  {9, 15},  {10, 8},  {11, 25}, {12, 20},
                                        {14, 7},  {16, 6},  {18, 1},  {19, 8},  {20, 13},  {21, 4},
                                        {22, 16}, {23, 14}, {24, 17}, {25, 13}, {26, 8},  {27, 9}};
  // Whole maps are compared, so an owner not listed here fails as surely as a wrong count; the
  // counts sum to 219.
  EXPECT_EQ(owners, expected_owners);
}

// Every command that differs from "task, core alone".
TEST(Catalogue, Exceptions) {
  // These are constexpr because C | S has type int, and the braces below accept it for a
  // std::uint8_t only as a constant that fits.
  constexpr std::uint8_t C = kState_core, S = kState_staging, H = kState_shell, K = kState_sink,
                         P = kState_pending, L = kState_link;
  struct Row {
    std::string_view name;
    int owner;
    std::uint8_t states;
    Runs runs;
  };
  const Row rows[] = {
      {"app_info", 2, 0, Runs::dispatcher},
      {"chat_nudge", 2, C, Runs::at_once},
      {"general_prefs", 2, H, Runs::dispatcher},
      {"links_take", 2, L, Runs::dispatcher},
      {"notify_prefs", 2, K, Runs::dispatcher},
      {"set_tray_unread", 2, H, Runs::dispatcher},
      {"update_restart", 2, 0, Runs::at_once},
      {"signup_complete", 3, C | P, Runs::task},
      {"signup_verify", 3, C | P, Runs::task},
      {"chat_send_album", 20, C | S, Runs::task},
      {"chat_send_file", 20, C | S, Runs::task},
      {"chat_send_voice", 20, C | S, Runs::task},
      {"file_cancel_download", 20, C, Runs::at_once},
      {"file_reveal", 20, S, Runs::task},
      {"files_limits", 20, 0, Runs::at_once},
      {"files_pick", 20, S, Runs::task},
      {"files_stage_bytes", 20, S, Runs::at_once},
      {"files_unstage", 20, S, Runs::at_once},
      {"voice_capture_start", 20, 0, Runs::task},
      {"voice_capture_levels", 20, 0, Runs::at_once},
      {"voice_capture_stop", 20, S, Runs::task},
      {"voice_capture_cancel", 20, 0, Runs::at_once},
      {"file_save", 21, C | S, Runs::task},
      {"sticker_add", 22, C | S, Runs::task},
      {"sticker_pick", 22, S, Runs::task},
      {"call_window_close", 24, 0, Runs::task},
      {"call_window_join", 24, 0, Runs::task},
      {"call_window_mode", 24, 0, Runs::task},
      {"call_window_show", 24, 0, Runs::task},
      {"call_window_start", 24, 0, Runs::task},
      {"call_window_take", 24, 0, Runs::task},
      {"photo_pick", 26, S, Runs::task},
      {"photo_set", 26, C | S, Runs::task},
      {"clipboard_text", 27, 0, Runs::task},
      {"open_contact", 27, 0, Runs::task},
      {"open_legal", 27, 0, Runs::task},
      {"open_link", 27, 0, Runs::task},
      {"preview_sound", 27, 0, Runs::at_once},
      {"set_general_prefs", 27, H, Runs::task},
      {"set_notify_prefs", 27, K, Runs::task},
      {"update_check", 27, 0, Runs::task},
      {"window_ready", 27, H, Runs::at_once},
  };
  std::set<std::string_view> listed;
  for (const auto& row : rows) {
    const CommandEntry* c = find_command(row.name);
    // Stops the test on an unknown name, since the next lines read through the pointer.
    ASSERT_NE(c, nullptr) << row.name;
    EXPECT_EQ(c->owner, row.owner) << row.name;
    EXPECT_EQ(c->states, row.states) << row.name;
    EXPECT_EQ(c->runs, row.runs) << row.name;
    listed.insert(row.name);
  }
  for (const auto& c : command_catalogue()) {
    // Listed rows were checked above; the rest must have the common form, so an unusual command
    // left out of the rows fails here by name.
    if (listed.count(c.name)) continue;
    EXPECT_EQ(c.states, C) << c.name;
    EXPECT_EQ(c.runs, Runs::task) << c.name;
  }
}

TEST(Catalogue, MatchesNamesExactly) {
  using namespace std::string_literals;
  // The names are std::string so that the "s" literal keeps its trailing NUL: nine characters, not
  // the eight of app_info.
  const std::pair<std::string, bool> cases[] = {
      {"app_info", true},
      {"chat_pin", true},
      {"chat_pins", true},
      {"chat_send_scheduled_now", true},
      {"sticker_import_telegram", true},
      {"", false},
      {"app_inf", false},
      {"APP_INFO", false},
      {"app_info ", false},
      {"app_info\0"s, false},
      {"app_infoo", false},
      {"chat_send_scheduled_nowx", false},
      {"plugin:app|version", false},
  };
  for (const auto& [name, known] : cases) EXPECT_EQ(find_command(name) != nullptr, known) << name;
  ASSERT_NE(find_command("chat_pin"), find_command("chat_pins"));
  EXPECT_EQ(find_command("chat_pins")->name, "chat_pins");
  // Compares addresses, so a lookup must return the table's own entry, not an equal copy.
  for (const auto& c : command_catalogue()) EXPECT_EQ(find_command(c.name), &c);
}

}  // namespace
}  // namespace vy::desktop
