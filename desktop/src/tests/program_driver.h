/*
 * Starts a WebDriver server on a free local port, asks it over HTTP to launch the program, and
 * turns page actions into WebDriver requests. A test creates the SessionBus and a home folder
 * first, builds the environment from them, and passes it to DrivenProgram, which must be destroyed
 * before the bus. The driver gets that environment, and the program it launches runs under the
 * driver. After construction, a test should look at session(): it is empty when no session was
 * created, and failure() then holds the driver's answer.
 */
#pragma once
// The real program under the test display, started and driven by WebKitWebDriver: a
// private D-Bus session, a home of its own, scripts run in its page, the page's
// elements typed into and clicked, and screenshots.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "support/temp_dir.h"

extern char** environ;

namespace vy::desktop::test {

namespace json = boost::json;
using namespace std::chrono_literals;

// Starts a program found through PATH, with `env` laid over this process's environment. Returns
// the child's pid, or -1 when it could not be started; the caller has to stop and reap it.
inline pid_t spawn_with(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> all_env = env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Entries are compared by the name before '=', so HOME=/tmp/x in `env` drops the inherited
    // HOME and the child doesn't see the name twice.
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& mine : env)
      if (mine.substr(0, mine.find('=')) == name) replaced = true;
    if (!replaced) all_env.push_back(entry);
  }
  std::vector<char*> args, envp;
  // The pointers refer to the strings in `argv` and `all_env`, so `all_env` must be complete
  // before they are taken: a later push_back could move the strings.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : all_env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

// Asks the process to end and polls for up to 100 x 50 ms, about 5 seconds, before killing it.
// waitpid also reaps the child, so no zombie is left. The pid must be a child of this process.
inline void stop_process(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A private session bus for the program and its keyring.
class SessionBus {
 public:
  // Starts the daemon with its standard output tied to a pipe and blocks until it has printed its
  // address. If the pipe can't be made or the daemon doesn't start, the address stays empty.
  SessionBus() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      // --nofork keeps the daemon in this very process, so pid_ is the one the destructor has to
      // stop.
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
      // Reached when execlp fails. _exit leaves without running the exit handlers and buffers
      // copied from the test process.
      _exit(127);
    }
    // The parent's write end has to be closed, or read() would not see the end of the pipe when
    // the child dies without printing a line.
    close(fds[1]);
    char buffer[512];
    std::string line;
    ssize_t n;
    // One read may return part of the address, so pieces are collected until a newline or the end
    // of the pipe.
    while (line.find('\n') == std::string::npos && (n = read(fds[0], buffer, sizeof buffer)) > 0)
      line.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    address_ = line.substr(0, line.find('\n'));
  }
  ~SessionBus() {
    if (pid_ > 0) stop_process(pid_);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Sends one request and returns the body. A transfer error isn't reported separately: the result
// is whatever arrived, which is empty when the connection is refused.
inline std::string http(const std::string& method, const std::string& url, const std::string& body = "") {
  CURL* curl = curl_easy_init();
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // Setting the post fields makes curl send a body, so it is skipped for an empty one, as with GET
  // and DELETE here.
  if (!body.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  // The unary plus turns the lambda into a plain function pointer, which curl's variadic setter
  // needs. Returning a number other than n would make curl abort the transfer.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t, size_t n, void* s) {
    static_cast<std::string*>(s)->append(p, n);
    return n;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return answer;
}

// Binding to port 0 lets the kernel pick an unused loopback port, and getsockname reads which one
// it was. Returns 0 if either call fails. The socket is closed again so that the driver can bind
// the port itself.
inline int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// True when a display is set and the driver is on PATH; tests can use it to decide whether to run
// at all.
inline bool can_run_program() {
  return std::getenv("DISPLAY") && std::system("command -v WebKitWebDriver >/dev/null 2>&1") == 0;
}

// The environment the program runs in: its home folders and the bus.
inline std::vector<std::string> program_env(const SessionBus& bus, const vy::testing::TempDir& home) {
  return {
      "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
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
}

class DrivenProgram {
 public:
  DrivenProgram(const std::string& binary, std::vector<std::string> env) {
    port_ = std::to_string(free_port());
    wd_ = spawn_with({"WebKitWebDriver", "--port=" + port_}, env);
    base_ = "http://127.0.0.1:" + port_;
    std::string status;
    // Polls up to 100 times, 50 ms apart, because the driver needs a moment to listen. Until then
    // http() gives an empty string, which simply leads to the next try.
    for (int i = 0; i < 100 && status.find("ready") == std::string::npos; ++i) {
      std::this_thread::sleep_for(50ms);
      status = http("GET", base_ + "/status");
    }
    std::string caps = R"({"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":")" + binary +
                       R"(","args":[]}}}})";
    auto session = json::parse(http("POST", base_ + "/session", caps));
    // A created session carries a sessionId inside "value". Any other answer is kept as text in
    // failure_, and sid_ stays empty.
    if (auto* v = session.as_object()["value"].if_object(); v && v->contains("sessionId"))
      sid_ = std::string(v->at("sessionId").as_string());
    else
      failure_ = json::serialize(session);
  }
  ~DrivenProgram() {
    // The session is deleted while the driver still runs, since the driver is what closes the
    // program; stopping the driver comes second.
    if (!sid_.empty()) http("DELETE", base_ + "/session/" + sid_);
    if (wd_ > 0) stop_process(wd_);
  }
  // Copying is disabled because two owners would both delete the session and stop the driver.
  DrivenProgram(const DrivenProgram&) = delete;
  DrivenProgram& operator=(const DrivenProgram&) = delete;

  const std::string& session() const { return sid_; }
  const std::string& failure() const { return failure_; }

  // Sends a request below the current session and returns the "value" member of the answer. An
  // answer that is not a JSON object gives null. A driver error comes back as its "value" object,
  // so callers have to check the kind of what they get.
  json::value command(const std::string& method, const std::string& path, const json::value& body = nullptr) {
    auto text = http(method, base_ + "/session/" + sid_ + path, body.is_null() ? "" : json::serialize(body));
    boost::system::error_code ec;
    auto v = json::parse(text, ec);
    if (ec || !v.is_object()) return nullptr;
    return v.as_object()["value"];
  }

  // The value of a synchronous script run in the page.
  json::value run(const std::string& script) {
    json::object body;
    body["script"] = script;
    body["args"] = json::array{};
    return command("POST", "/execute/sync", body);
  }

  // Waits until the script answers true.
  bool wait_for(const std::string& script, std::chrono::seconds limit = 40s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      // Nothing but the JSON value true ends the wait: 1, "true", null and an error object all
      // lead to another try after 100 ms. Scripts may therefore fail while the page is still
      // loading.
      if (run(script) == json::value(true)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The element matching the selector, or empty.
  std::string element(const std::string& css) {
    auto v = command("POST", "/element", json::object{{"using", "css selector"}, {"value", css}});
    if (!v.is_object() || v.as_object().empty()) return {};
    const auto& first = *v.as_object().begin();
    return first.value().is_string() ? std::string(first.value().as_string()) : std::string();
  }
  void type(const std::string& element_id, const std::string& text) {
    command("POST", "/element/" + element_id + "/value", json::object{{"text", text}});
  }
  // The empty object is sent as {}, because a null body would send no body at all.
  void click(const std::string& element_id) { command("POST", "/element/" + element_id + "/click", json::object{}); }

  // Invokes each [name, args] through the page's bridge; each answer as
  // {"ok": bool, "value": the resolution or the rejection}.
  json::array invoke_all(const json::array& calls) {
    // The last argument is the driver's callback that ends an async script; arguments[0] is the
    // list of calls. The script first waits for the bridge to appear in the page, checking every
    // 50 ms. Each rejection is turned into an ordinary value, so one failing call doesn't discard
    // the others, and Promise.all keeps the answers in the order of the calls.
    std::string script =
        "const done = arguments[arguments.length - 1];"
        "const wait = () => window.__VY__ ? Promise.resolve() : new Promise(r => setTimeout(r, 50)).then(wait);"
        "wait().then(() => Promise.all(arguments[0].map(([n, a]) => window.__VY__.invoke(n, a)"
        "  .then(v => ({ok: true, value: v}), e => ({ok: false, value: e}))))).then(done);";
    json::object body;
    body["script"] = script;
    body["args"] = json::array{calls};
    auto v = command("POST", "/execute/async", body);
    // Anything but an array means that the script itself failed or timed out. The test is marked
    // as failed with the driver's answer, and an empty array is returned, so callers should check
    // the size before indexing.
    if (!v.is_array()) {
      ADD_FAILURE() << json::serialize(v);
      return {};
    }
    return v.as_array();
  }

  // The page as a PNG, base64 as the driver sends it.
  std::string screenshot() {
    auto v = command("GET", "/screenshot");
    return v.is_string() ? std::string(v.as_string()) : std::string();
  }

 private:
  pid_t wd_ = -1;
  std::string port_, base_, sid_, failure_;
};

}  // namespace vy::desktop::test
