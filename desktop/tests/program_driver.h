#pragma once
// A program under the test display, started and driven by WebKitWebDriver: scripts run
// in its page, the page's elements typed into and clicked, commands invoked through its
// bridge, and screenshots.

#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "processes.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vy::desktop::testing {

namespace json = boost::json;

// One HTTP request (to the driver); the answer's body.
std::string http(const std::string& method, const std::string& url, const std::string& body = "");

// A loopback port that nothing listens on right now.
int free_port();

// The program a test runs: the installed copy the package test names in
// VY_INSTALLED_PROGRAM, else `built` (the build's).
std::string program_binary(const std::string& built);

// Whether there is an X display and WebKitWebDriver to drive a program on it.
bool can_run_program();

class DrivenProgram;
// Types the text into the field the selector names until the field holds exactly it:
// under load a re-render can replace the field while keys are on their way, so the
// field is found again, emptied and typed into once more (three tries).
bool type_into(DrivenProgram& program, const std::string& css, const std::string& text);
// A script that clicks the open dialog's first enabled button whose text holds `label`.
std::string click_in_dialog(const std::string& label);
// Signed in to a service that offers encryption, the window asks to set it up before
// anything else (direct chats are always encrypted): through that dialog, as a user
// would. False when a step did not come. `words`, when given, receives the recovery words.
bool set_up_encryption(DrivenProgram& program, std::vector<std::string>* words = nullptr);
// Types the account into the sign-in screen and sends it; true once the main shell shows.
bool sign_in_on_screen(DrivenProgram& program, const std::string& login, const std::string& password);

// The environment the program runs in: its home folders, the flags for a display
// without a GPU, and automation on; in the caller's D-Bus session.
std::vector<std::string> program_env(const vy::testing::TempDir& home);
// The same on a private bus, with `home` as its home and runtime folder.
std::vector<std::string> program_env(const SessionBus& bus, const vy::testing::TempDir& home);
// That environment for a program of a fake service: its address in the profile's server
// file, its CA trusted, and the web view's usual rendering path (the driver's screenshots
// need it).
std::vector<std::string> service_program_env(const SessionBus& bus, const vy::testing::TempDir& home,
                                             const std::string& api_url, const std::string& ca_bundle);

// Waits until the driver at `base` is ready, then asks it for a session on `binary`;
// the driver's answer, or {"error": what came back} when that is not JSON.
json::value open_session(const std::string& base, const std::string& binary);

// A WebKitWebDriver started with `env` on a free port, and its answer to a session on
// `binary`.
struct DriverStart {
  pid_t driver = -1;
  std::string port, base;
  json::value session;
};
// WebKitWebDriver gives the program it starts a remote inspector port that it picks as
// free_port does: bound, read and let go. Two drivers starting at once can pick the same
// one; the later program's inspector then fails to listen and its driver talks to the
// other test's program. So one start at a time on the machine, across test processes,
// held until the program listens on its own inspector port (or the driver answered).
// With `log`, the driver's output and the program's go to that file.
DriverStart start_driver(const std::string& binary, const std::vector<std::string>& env, const std::string& log = "");

class DrivenProgram {
 public:
  // Starts a driver with `env` on a free port and `binary` under it, on an X display of
  // its own; with `log`, what the program writes goes to that file.
  DrivenProgram(const std::string& binary, std::vector<std::string> env, const std::string& log = "");
  ~DrivenProgram();
  DrivenProgram(const DrivenProgram&) = delete;
  DrivenProgram& operator=(const DrivenProgram&) = delete;

  // The session id, or empty with the driver's answer in failure().
  const std::string& session() const { return sid_; }
  const std::string& failure() const { return failure_; }

  // One session command; the answer's "value", or null when it is not JSON.
  json::value command(const std::string& method, const std::string& path, const json::value& body = nullptr);

  // The page's address.
  json::value url() { return command("GET", "/url"); }

  // The value of a synchronous script run in the page.
  json::value run(const std::string& script);

  // Waits until the script answers true.
  bool wait_for(const std::string& script, std::chrono::milliseconds limit = vy::testing::kPatience);

  // The element matching the selector, or empty.
  std::string element(const std::string& css);
  void type(const std::string& element_id, const std::string& text);
  void click(const std::string& element_id);

  // Invokes each [name, args] in turn (each after the previous answered) through the
  // page's bridge; each answer as
  // {"ok": bool, "value": the resolution or the rejection}. Without an answer for
  // every call, a failure is recorded and each answer is {"ok": false, "value": "no answer"}.
  json::array invoke_all(const json::array& calls);
  // Invokes one command; its answer as above.
  json::value invoke(const std::string& name, json::object args);

  // The page as a PNG, base64 as the driver sends it.
  std::string screenshot();

 private:
  // The program's own X display, unless `env` names one: a window mapped by another
  // test (or the other program of a two-program test) would take the focus, and the
  // page's window blur closes its open menus.
  std::unique_ptr<OwnDisplay> display_;
  pid_t wd_ = -1;
  std::string port_, base_, sid_, failure_;
};

// A PNG of w x h pixels from `raw`: each row a filter byte (0) and its pixels, RGB or,
// with `alpha`, RGBA.
std::string png_of_rows(int w, int h, bool alpha, const std::string& raw);

// Why a program test with a keyring cannot run here (no display, driver or keyring), or
// empty when it can.
std::string keyring_program_unavailable();

// One account's program against a fake service: its home, a bus and keyring of its own,
// and the program under the driver.
struct ServiceProgram {
  vy::testing::TempDir home;
  SessionBus bus;
  std::unique_ptr<DrivenProgram> program;

  // False when the keyring or the program did not start.
  bool start(const std::string& binary, const std::string& api_url, const std::string& ca_bundle,
             const std::vector<std::string>& extra_env = {});
  DrivenProgram& p() { return *program; }
};

// Writes a PNG into the build's artifacts folder under `name`.
void save_artifact(const std::string& name, const std::vector<std::uint8_t>& png);
// The page once it has painted its last change, saved as an artifact; fails the test
// when there is no picture.
void save_screenshot(DrivenProgram& program, const std::string& name);

}  // namespace vy::desktop::testing
