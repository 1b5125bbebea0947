// The real program in a window under the test display, driven by WebKitWebDriver: the
// page's command bridge answers built commands, unknown names, wrong argument types,
// commands not built yet and a core that failed to build.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/json.hpp>
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <curl/curl.h>

#include "processes.h"
#include "support/temp_dir.h"

// POSIX leaves it to the program to declare this variable; spawn reads the inherited environment
// through it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

// Starts argv[0], looked up on PATH, with env laid over the inherited environment, and returns the
// child's pid or -1. argv must hold at least the program name. The caller owns the child and has
// to reap it, which stop does.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> all_env = env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Names are compared up to the equals sign, so a given HOME=/tmp/x drops the inherited
    // HOME=/root, while an inherited PATH that env doesn't mention is kept.
    for (const auto& mine : env)
      if (mine.substr(0, mine.find('=')) == name) replaced = true;
    if (!replaced) all_env.push_back(entry);
  }
  // These vectors hold bare pointers into argv and all_env. They are filled only once all_env is
  // complete, because a later push_back could move its strings and leave the pointers dangling.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : all_env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns an error number directly, so any value but 0 means that no child was
  // started.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

// Asks the child to end, polls for about 5 seconds (100 rounds of 50 ms), then kills it. The pid
// must be a real child: kill with -1 would signal every process the user may signal, so callers
// check for a positive pid first.
void stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    // With WNOHANG, waitpid gives 0 while the child still runs; getting the pid back means it has
    // ended and is reaped.
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGKILL);
  // SIGKILL can't be ignored, so this blocking wait ends, and it leaves no zombie behind.
  waitpid(pid, nullptr, 0);
}

// A private D-Bus session bus that lives as long as the object. The daemon's standard output is a
// pipe, from which the constructor reads the address that clients need.
class SessionBus {
 public:
  SessionBus() {
    int fds[2];
    // On failure pid_ stays -1 and the address empty, so the destructor has nothing to stop.
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The daemon prints its address to descriptor 1, which must be the pipe before exec replaces
      // the process. Its --nofork option keeps it under the pid that fork returned, the one the
      // destructor stops.
      dup2(fds[1], 1);
      close(fds[0]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
      // Reached only if exec fails. _exit skips the exit handlers and buffered output that the
      // child copied from the test process.
      _exit(127);
    }
    // While the parent held its own write end, read could never report end of file, and a daemon
    // that died before printing would block the loop below for ever.
    close(fds[1]);
    char buffer[512];
    std::string line;
    ssize_t n;
    // The address may arrive in pieces, so reading goes on until a newline, end of file or an
    // error.
    while (line.find('\n') == std::string::npos && (n = read(fds[0], buffer, sizeof buffer)) > 0)
      line.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    address_ = line.substr(0, line.find('\n'));
  }
  ~SessionBus() {
    if (pid_ > 0) stop(pid_);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Sends one HTTP request and returns the body of the answer. A failed transfer gives whatever
// arrived, usually nothing; the start-up loop in Program counts on that while the port still
// refuses connections.
std::string driver(const std::string& method, const std::string& url, const std::string& body = "") {
  CURL* curl = curl_easy_init();
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // libcurl keeps only the pointer to these bytes. That is enough here, since body outlives the
  // transfer.
  if (!body.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  // The plus sign turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs. libcurl passes 1 as the element size, so n is the byte count, and
  // returning less than n would abort the transfer.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t, size_t n, void* s) {
    static_cast<std::string*>(s)->append(p, n);
    return n;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return answer;
}

// A loopback port that nothing listens on right now.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  // Binding to port 0 lets the kernel choose a free port, and getsockname tells which one. If
  // either call fails, the result stays 0.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  // The socket has to be closed before the port is handed on, or the driver could not bind to it.
  close(fd);
  return port;
}

// A file that doesn't exist reads as an empty string, so a log can be polled before the program
// has created it.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The program under WebKitWebDriver with a home of its own.
class Program {
 public:
  // Starts the driver, waits for it to answer, then asks for a session, which makes the driver
  // launch the program. The environment therefore goes to the driver and reaches the program
  // through it. Nothing is thrown when the session is refused: session() is then empty and
  // failure() holds the answer, so tests check that first.
  explicit Program(const vy::testing::TempDir& home, std::vector<std::string> extra_env = {}) {
    std::vector<std::string> env = {
        "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
        "HOME=" + home.path().string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "XDG_RUNTIME_DIR=" + home.path().string(),
        "VY_AUTOMATION=1",
        "WEBKIT_DISABLE_COMPOSITING_MODE=1",
        "WEBKIT_DISABLE_DMABUF_RENDERER=1",
        "LIBGL_ALWAYS_SOFTWARE=1",
    };
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    port_ = std::to_string(free_port());
    wd_ = spawn({"WebKitWebDriver", "--port=" + port_}, env);
    base_ = "http://127.0.0.1:" + port_;
    std::string status;
    // Gives the driver 100 tries, 50 ms apart before each request, to bring up its HTTP port.
    for (int i = 0; i < 100 && status.find("ready") == std::string::npos; ++i) {
      std::this_thread::sleep_for(50ms);
      status = driver("GET", base_ + "/status");
    }
    std::string caps = R"({"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":")" +
                       std::string(VY_DESKTOP_PROGRAM) + R"(","args":[]}}}})";
    auto session = json::parse(driver("POST", base_ + "/session", caps));
    // WebDriver wraps success and error alike in "value"; only a success carries a sessionId.
    if (auto* v = session.as_object()["value"].if_object(); v && v->contains("sessionId"))
      sid_ = std::string(v->at("sessionId").as_string());
    else
      failure_ = json::serialize(session);
  }
  // The session is ended while the driver can still take the request, and only then is the driver
  // stopped. The bus goes last, as a member destroyed after this body.
  ~Program() {
    if (!sid_.empty()) driver("DELETE", base_ + "/session/" + sid_);
    if (wd_ > 0) stop(wd_);
  }
  const std::string& session() const { return sid_; }
  const std::string& failure() const { return failure_; }

  json::value url() { return json::parse(driver("GET", base_ + "/session/" + sid_ + "/url")).as_object()["value"]; }

  // Invokes each [name, args] through the page's bridge; each answer as
  // {"ok": bool, "value": the resolution or the rejection}.
  json::array invoke_all(const json::array& calls) {
    // Runs in the page. It checks every 50 ms until the bridge exists, then starts all calls
    // without waiting for one another. Rejections are turned into ordinary values, so one failed
    // call doesn't end Promise.all early, and the answers keep the order of the calls. The last
    // script argument is the driver's callback, which delivers the result.
    std::string script =
        "const done = arguments[arguments.length - 1];"
        "const wait = () => window.__VY__ ? Promise.resolve() : new Promise(r => setTimeout(r, 50)).then(wait);"
        "wait().then(() => Promise.all(arguments[0].map(([n, a]) => window.__VY__.invoke(n, a)"
        "  .then(v => ({ok: true, value: v}), e => ({ok: false, value: e}))))).then(done);";
    json::object body;
    body["script"] = script;
    body["args"] = json::array{calls};
    auto r = json::parse(driver("POST", base_ + "/session/" + sid_ + "/execute/async", json::serialize(body)));
    auto& v = r.as_object()["value"];
    // A script error or timeout comes back as an object instead of a list. The failure is recorded
    // and an empty array returned, so callers must assert the size before they index into it.
    if (!v.is_array()) {
      ADD_FAILURE() << json::serialize(r);
      return {};
    }
    return v.as_array();
  }

 private:
  // Declared first because the constructor needs its address for the driver's environment, and
  // members are destroyed in reverse order, which keeps the bus up longest.
  SessionBus bus_;
  pid_t wd_ = -1;
  std::string port_, base_, sid_, failure_;
};

bool can_run() {
  return std::getenv("DISPLAY") && std::system("command -v WebKitWebDriver >/dev/null 2>&1") == 0;
}

TEST(Program, StartsAndAnswersThroughTheBridge) {
  if (!can_run()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  vy::testing::TempDir home;
  // Declared after home, so the program is gone before its folder is.
  Program program(home);
  ASSERT_FALSE(program.session().empty()) << program.failure();
  EXPECT_EQ(program.url(), json::value("vy-app://localhost/index.html"));

  auto answers = program.invoke_all(json::parse(R"([
      ["app_info", {}],
      ["auth_state", {}],
      ["no_such_command", {}],
      ["set_tray_unread", {"unread": "yes"}],
      ["set_tray_unread", {"unread": true}],
      ["notify_prefs", {}],
      ["general_prefs", {}],
      ["links_take", {}],
      ["chat_open", {"conversationId": "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f"}]
    ])").as_array());
  ASSERT_EQ(answers.size(), 9u);
  // Both helpers index by position in the batch above: 0 is app_info, 3 the wrongly typed
  // set_tray_unread, 8 chat_open.
  auto ok = [&](std::size_t i) { return answers[i].as_object()["ok"].as_bool(); };
  auto value = [&](std::size_t i) { return answers[i].as_object()["value"]; };

  EXPECT_TRUE(ok(0));
  EXPECT_EQ(value(0), json::parse(R"({"version":"0.5.0","platform":"linux"})"));
  EXPECT_TRUE(ok(1));
  EXPECT_EQ(value(1), json::parse(R"({"kind":"signed_out","reason":null})"));
  // An unknown name and a wrong type: plain texts of the shell, never a {code} object.
  EXPECT_FALSE(ok(2));
  ASSERT_TRUE(value(2).is_string()) << value(2);
  EXPECT_NE(std::string(value(2).as_string()).find("no_such_command"), std::string::npos);
  EXPECT_FALSE(ok(3));
  ASSERT_TRUE(value(3).is_string()) << value(3);
  EXPECT_NE(std::string(value(3).as_string()).find("unread"), std::string::npos);
  // The same command with a boolean passes, so the refusal at index 3 was about the type alone.
  EXPECT_TRUE(ok(4));
  EXPECT_EQ(value(4), json::value(nullptr));
  EXPECT_TRUE(ok(5));
  EXPECT_EQ(value(5).as_object()["mode"], json::value("all"));
  EXPECT_TRUE(ok(6));
  EXPECT_EQ(value(6), json::parse(R"({"open_at_login":true,"start_hidden":false,"tray":true})"));
  EXPECT_TRUE(ok(7));
  EXPECT_EQ(value(7), json::value(nullptr));
  EXPECT_FALSE(ok(8));
  // A known command that isn't built yet is refused with a {code} object, unlike the plain texts
  // at 2 and 3.
  EXPECT_EQ(value(8), json::parse(R"({"code":"client.unsupported","request_id":null})"));

  // The setup hook's first start: defaults written, the login item enabled.
  EXPECT_EQ(slurp(home / "config" / "dod.oz.aridura" / "general.json"), R"({"start_hidden":false,"tray":true})");
  EXPECT_TRUE(fs::exists(home / "config" / "autostart" / "Velko.desktop"));
}

TEST(Program, CoreThatFailedToBuildAnswersItsCode) {
  if (!can_run()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  vy::testing::TempDir home;
  fs::create_directories(home / "config" / "dod.oz.aridura");
  // Has to be on disk before Program starts. The temporary stream closes at the end of the
  // statement, which flushes the content.
  std::ofstream(home / "config" / "dod.oz.aridura" / "server.json") << R"({"server_url":"http://chat.example/"})";
  Program program(home);
  ASSERT_FALSE(program.session().empty()) << program.failure();
  auto answers = program.invoke_all(json::parse(R"([["auth_state", {}], ["chat_nudge", {}], ["app_info", {}],
      ["auth_state", {}]])").as_array());
  ASSERT_EQ(answers.size(), 4u);
  auto failed = json::parse(R"({"ok":false,"value":{"code":"client.config","request_id":null}})");
  EXPECT_EQ(answers[0], failed);
  EXPECT_EQ(answers[1], failed);
  // app_info still answers between the failing calls, so it doesn't depend on the core, and the
  // repeated auth_state gets the same code as the first.
  EXPECT_EQ(answers[2].as_object()["ok"], json::value(true));
  EXPECT_EQ(answers[3], failed);
}

// A handler for web, mail and telephone addresses that writes each address it gets
// to a file, in place of the user's browser and mail program.
void install_recording_opener(const vy::testing::TempDir& home, const fs::path& record) {
  // The data and config folders under home are the ones Program sets as XDG_DATA_HOME and
  // XDG_CONFIG_HOME, so the desktop's lookup finds these files. Call this before Program is built.
  fs::create_directories(home / "data" / "applications");
  fs::path script = home / "opener.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  // The file name has to match the entries in mimeapps.list below. The launcher puts the address
  // in place of %u, and the script receives it as its first argument.
  std::ofstream(home / "data" / "applications" / "vy-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Opener\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;x-scheme-handler/tel;\n";
  fs::create_directories(home / "config");
  std::ofstream(home / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=vy-test-opener.desktop\n"
         "x-scheme-handler/http=vy-test-opener.desktop\nx-scheme-handler/mailto=vy-test-opener.desktop\n"
         "x-scheme-handler/tel=vy-test-opener.desktop\n";
}

// A missing file gives no lines, so the count can be polled before the handler has first run.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Program, IntegrationCommandsThroughTheBridge) {
  if (!can_run()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  vy::testing::TempDir home;
  fs::path record = home / "opened.txt";
  install_recording_opener(home, record);
  fs::create_directories(home / "config" / "dod.oz.aridura");
  // The tray has to be off from the start for the count of 0 images further down.
  std::ofstream(home / "config" / "dod.oz.aridura" / "general.json") << R"({"tray":false})";
  Program program(home);
  ASSERT_FALSE(program.session().empty()) << program.failure();
  auto answers = program.invoke_all(json::parse(R"([
      ["open_link", {"url": " https://Example.com "}],
      ["open_link", {"url": "file:///etc/passwd"}],
      ["open_contact", {"kind": "email", "value": "a.b@example.com"}],
      ["open_contact", {"kind": "phone", "value": "12 34"}],
      ["open_legal", {"page": "privacy", "lang": "ar"}],
      ["set_notify_prefs", {"prefs": {"mode": "All"}}],
      ["set_notify_prefs", {"prefs": {"sound": false}}],
      ["notify_prefs", {}],
      ["preview_sound", {"name": "glass"}],
      ["update_check", {"required": 5}]
    ])").as_array());
  ASSERT_EQ(answers.size(), 10u);
  auto ok = json::parse(R"({"ok":true,"value":null})");
  auto config = json::parse(R"({"ok":false,"value":{"code":"client.config","request_id":null}})");
  EXPECT_EQ(answers[0], ok);
  // Only the web address passes open_link; the file: one is refused with a code and, as the list
  // of opened addresses shows at the end, never reaches the handler.
  EXPECT_EQ(answers[1], config);
  EXPECT_EQ(answers[2], ok);
  EXPECT_EQ(answers[3], config);
  EXPECT_EQ(answers[4], ok);
  // A refused record argument is the shell's plain text, as for any argument.
  EXPECT_FALSE(answers[5].as_object()["ok"].as_bool());
  EXPECT_TRUE(answers[5].as_object()["value"].is_string()) << answers[5];
  EXPECT_EQ(answers[6], ok);
  // notify_prefs was sent in the same batch, right after the change, and must already see the
  // sound switched off.
  EXPECT_EQ(answers[7].as_object()["value"].as_object()["sound"], json::value(false));
  EXPECT_EQ(answers[8], ok);
  EXPECT_TRUE(answers[9].as_object()["value"].is_string()) << answers[9];
  // Only sound was given, yet the whole record is written, with the other fields filled in. The
  // refused "All" left mode at "all".
  EXPECT_EQ(slurp(home / "config" / "dod.oz.aridura" / "notifications.json"),
            R"({"desktop":true,"mode":"all","sound":false,"show":"nothing","paused_until":null,)"
            R"("quiet":false,"quiet_from":1320,"quiet_to":480})");

  // No tray at start with the preference off; switching it on shows the icon, whose
  // image the indicator reads from the runtime folder.
  auto tray_images = [&] {
    // Home doubles as XDG_RUNTIME_DIR, so the icon folders appear directly under it. Each
    // comparison adds 0 or 1 to the count.
    std::size_t n = 0;
    for (const auto& d : fs::directory_iterator(home.path()))
      if (d.is_directory() && d.path().filename().string().starts_with("dod.oz.aridura-"))
        for (const auto& f : fs::directory_iterator(d.path())) n += f.path().filename().string().starts_with("tray-vy-");
    return n;
  };
  EXPECT_EQ(tray_images(), 0u);
  auto switched = program.invoke_all(json::parse(R"([
      ["set_general_prefs", {"prefs": {"open_at_login": false, "start_hidden": false, "tray": true}}],
      ["general_prefs", {}]])").as_array());
  ASSERT_EQ(switched.size(), 2u);
  EXPECT_EQ(switched[0], ok);
  EXPECT_EQ(switched[1].as_object()["value"], json::parse(R"({"open_at_login":false,"start_hidden":false,"tray":true})"));
  // Counted without waiting: the image must exist by the time set_general_prefs has answered.
  EXPECT_EQ(tray_images(), 1u);

  // The handler runs detached: wait for its three lines.
  for (int i = 0; i < 200 && lines_of(record).size() < 3; ++i) std::this_thread::sleep_for(50ms);
  auto opened = lines_of(record);
  // The handlers run independently of each other and may write in any order, so the lines are
  // sorted before the comparison.
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://api.vy.example/privacy?lang=ar", "https://example.com/",
                                              "mailto:a.b@example.com"}));
}

// Whether the display shows a window titled "Velko" (the tray's fallback icon carries
// the title too, unmapped).
bool velko_window_viewable(const std::string& display) {
  // Lists the display's window tree, takes the id of each line that has the quoted title, and asks
  // for the map state of each id.
  std::string cmd = "DISPLAY=" + display + " xwininfo -root -tree 2>/dev/null | grep '\"Velko\"' | awk '{print $1}'"
                    " | while read id; do DISPLAY=" + display + " xwininfo -id $id; done | grep -q IsViewable";
  // The status is that of the last grep, so 0 means that at least one of those windows is
  // viewable.
  return std::system(cmd.c_str()) == 0;
}

// Checks every 50 ms until the limit, then once more, so a condition that comes true during the
// last sleep still counts.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// Without the driver, on a display of the test's own: the main window shows once the
// page is ready, except for a start at login with start_hidden on; then a second
// launch brings it forward.
TEST(Program, WindowShownUnlessStartedHiddenAtLogin) {
  if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no Xvfb or xwininfo";
  // Both passes have start_hidden on and differ only in the --at-login argument, so the argument
  // must decide whether the window shows.
  for (bool at_login : {true, false}) {
    SCOPED_TRACE(at_login ? "at login" : "not at login");
    vy::desktop::testing::OwnDisplay display;
    ASSERT_FALSE(display.name().empty());
    SessionBus bus;
    vy::testing::TempDir home;
    fs::create_directories(home / "config" / "dod.oz.aridura");
    // Having this file in place also makes the run a later start, not a first one.
    std::ofstream(home / "config" / "dod.oz.aridura" / "general.json") << R"({"start_hidden":true})";
    std::vector<std::string> argv = {VY_DESKTOP_PROGRAM};
    if (at_login) argv.push_back("--at-login");
    std::vector<std::string> env = {
        "DISPLAY=" + display.name(), "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "HOME=" + home.path().string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_RUNTIME_DIR=" + home.path().string(), "VY_LOG=info,vy_desktop::shell=debug", "NO_COLOR=1",
        "NO_AT_BRIDGE=1", "WEBKIT_DISABLE_COMPOSITING_MODE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1",
        "LIBGL_ALWAYS_SOFTWARE=1"};
    fs::path log = home / "program.log";
    // The qualified name selects the helper from processes.h, which also takes a log path, and not
    // the spawn defined above.
    pid_t pid = vy::desktop::testing::spawn(argv, env, log.string());
    ASSERT_GT(pid, 0);
    if (at_login) {
      // window_ready has run once the program says it keeps the window hidden.
      EXPECT_TRUE(wait_until([&] { return slurp(log).find("the main window stays hidden") != std::string::npos; },
                             60s))
          << slurp(log);
      // Leaves a window that was mapped by mistake some time to appear before the check that it's
      // absent.
      std::this_thread::sleep_for(300ms);
      EXPECT_FALSE(velko_window_viewable(display.name()));
      // Shares the first program's display, bus and home. It's expected to exit with 0 by itself,
      // while the window that becomes viewable belongs to the program still running.
      pid_t second = vy::desktop::testing::spawn({VY_DESKTOP_PROGRAM}, env);
      EXPECT_EQ(vy::desktop::testing::wait_exit(second, 30s), 0);
      EXPECT_TRUE(wait_until([&] { return velko_window_viewable(display.name()); }, 10s));
    } else {
      EXPECT_TRUE(wait_until([&] { return velko_window_viewable(display.name()); }, 60s)) << slurp(log);
    }
    // The program is ended while its display and bus still exist, and before its settings file is
    // read.
    stop(pid);
    // Not a first start: the preferences stay as they were.
    EXPECT_EQ(slurp(home / "config" / "dod.oz.aridura" / "general.json"), R"({"start_hidden":true})");
  }
}

}  // namespace
