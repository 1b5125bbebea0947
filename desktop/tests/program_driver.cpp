/*
 * Drives the real program through WebKitWebDriver: it starts the driver, has it launch the
 * program, and sends WebDriver commands over local HTTP. A DrivenProgram holds one such session.
 * Its page scripts, clicks and typing go through command(), which wraps http(), and its calls into
 * the program's bridge go through invoke_all(). Starting is serialized between test processes by a
 * lock file, since ports are picked before they are bound. Helpers on top build the environment,
 * sign in, set up encryption and save screenshots; they mostly poll the page, because the program
 * works on its own time.
 */
#include "program_driver.h"

#include <zlib.h>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <curl/curl.h>

#include "json/base64.h"

namespace vy::desktop::testing {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

// Reports no transport error: a failed or timed-out request leaves the answer empty or cut short,
// which the callers notice when it does not parse as JSON. The limit of 200 seconds lies above the
// 180 seconds open_session grants a script, so the driver's own timeout answer arrives first.
std::string http(const std::string& method, const std::string& url, const std::string& body) {
  CURL* curl = curl_easy_init();
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // A command that runs the bridge's commands answers only when they have: slow under load.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 200L);
  // Setting the fields would give the request a body, so GET and DELETE without one leave them
  // unset. curl keeps only the pointer, which is fine as `body` outlives the transfer.
  if (!body.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  // curl may deliver the answer in several pieces, so each is appended. Returning any count other
  // than n would make curl abort the transfer.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t, size_t n, void* s) {
    static_cast<std::string*>(s)->append(p, n);
    return n;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return answer;
}

// Binding to port 0 lets the kernel choose a free port, and getsockname reads which one. The
// socket is closed before returning, so nothing reserves the port until the caller's process binds
// it. The result is 0 when either call fails.
int free_port() {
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

bool can_run_program() {
  return std::getenv("DISPLAY") && std::system("command -v WebKitWebDriver >/dev/null 2>&1") == 0;
}

// Builds a script that is both question and action: it returns false while the button is absent or
// disabled, and clicks it and returns true once it can. Polled with wait_for, which stops at the
// first true, it clicks once. `label` is pasted unescaped and must hold no quote or backslash.
std::string click_in_dialog(const std::string& label) {
  return "const b = [...document.querySelectorAll('[role=dialog] button')].find((x) => x.textContent.includes('" +
         label + "') && !x.disabled); if (!b) return false; b.click(); return true;";
}

bool type_into(DrivenProgram& program, const std::string& css, const std::string& text) {
  // A JSON string is also a valid JavaScript string literal, so quotes inside the selector or the
  // text cannot end it early.
  const std::string field = json::serialize(json::value(css));
  // The element is looked up again in each attempt, so a field the page has redrawn meanwhile is
  // not addressed by its old id.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string id;
    if (!vy::testing::wait_until([&] { return !(id = program.element(css)).empty(); })) return false;
    // A field may already hold text (the sign-in form keeps the last login): typing would
    // add to it, and a wrong value never turns right by waiting.
    program.command("POST", "/element/" + id + "/clear", json::object{});
    // Keys sent while the page is still settling can be lost, so the field's value is compared
    // with the whole text before this counts as done.
    program.type(id, text);
    if (program.wait_for("const el = document.querySelector(" + field + "); return !!el && el.value === " +
                             json::serialize(json::value(text)) + ";",
                         std::chrono::seconds(30)))
      return true;
  }
  return false;
}

// Walks through the dialog in its fixed order, each step waiting for what the one before brings
// up. `words`, when given, is filled as soon as the words are on screen, so it may hold them even
// when a later step fails and the result is false.
bool set_up_encryption(DrivenProgram& program, std::vector<std::string>* words) {
  // Making the keys (the account key, the recovery key, the first key packages) is
  // heavy work: on a busy machine the steps after "Continue" and "Finish" take long.
  constexpr auto kSlow = std::chrono::seconds(150);
  // Names the step that ran out of time on standard error, as the caller gets just a bool.
  const auto step = [&](const char* what, const std::string& script, std::chrono::milliseconds limit) {
    if (program.wait_for(script, limit)) return true;
    std::fprintf(stderr, "encryption set-up stopped at: %s\n", what);
    return false;
  };
  if (!step("the set-up dialog", "return !!document.querySelector('[role=dialog] .e2e-lead');", kSlow)) return false;
  if (!step("continue", click_in_dialog("Continue"), vy::testing::kPatience)) return false;
  if (!step("the words", "return document.querySelectorAll('[data-testid=recovery-words] .e2e-w').length === 12;",
            kSlow))
    return false;
  // The words must be read now: the check further on asks for three of them by position, after
  // this page has been left.
  const auto shown = program.run(
      "return [...document.querySelectorAll('[data-testid=recovery-words] .e2e-w')].map((w) => w.textContent);");
  if (!shown.is_array() || shown.as_array().size() != 12) return false;
  if (words) {
    words->clear();
    for (const auto& w : shown.as_array()) words->emplace_back(w.as_string());
  }
  if (!step("written down", click_in_dialog("written them down"), vy::testing::kPatience)) return false;
  if (!step("the check", "return document.querySelectorAll('#e2e-check input').length === 3;", vy::testing::kPatience))
    return false;
  // Each label contains the number of the word it asks for; the first run of digits in it is
  // taken.
  const auto labels = program.run(
      "return [...document.querySelectorAll('#e2e-check .field-label')].map((l) => Number(l.textContent.match(/\\d+/)[0]));");
  if (!labels.is_array() || labels.as_array().size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    // Positions count from 1 and the list from 0: a label asking for word 7 needs entry 6. The
    // range is checked first because the number comes from the page.
    const auto position = labels.as_array().at(i).to_number<int>();
    if (position < 1 || position > 12) return false;
    // CSS counts from 1 as well, so the first field (i = 0) is nth-of-type(1).
    const std::string field = "#e2e-check > div.field:nth-of-type(" + std::to_string(i + 1) + ") input";
    if (!type_into(program, field, std::string(shown.as_array().at(static_cast<std::size_t>(position - 1)).as_string()))) {
      std::fprintf(stderr, "encryption set-up stopped at: typing word %zu\n", i + 1);
      return false;
    }
  }
  if (!step("finish", click_in_dialog("Finish"), vy::testing::kPatience)) return false;
  // Finishing sets off slow work, so the wait for "Done" gets the long limit.
  if (!step("done", click_in_dialog("Done"), kSlow)) return false;
  if (step("the dialog closing", "return !document.querySelector('[role=dialog]');", vy::testing::kPatience))
    return true;
  // A dialog that stays open usually says why, so the start of its text goes to the log.
  std::fprintf(stderr, "open dialog: %s\n",
               json::serialize(program.run("return [...document.querySelectorAll('[role=dialog]')].map((d) => "
                                           "d.innerText.slice(0, 300));"))
                   .c_str());
  return false;
}

// A variable that is set but empty counts as not set, and the built program is used.
std::string program_binary(const std::string& built) {
  const char* installed = std::getenv("VY_INSTALLED_PROGRAM");
  return installed && *installed ? installed : built;
}

std::vector<std::string> program_env(const vy::testing::TempDir& home) {
  return {
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(),
      "VY_AUTOMATION=1",
      // No accessibility bus: on a private bus its registry can hold the main loop for
      // seconds, long enough for a driver command to time out.
      "NO_AT_BRIDGE=1",
      "WEBKIT_DISABLE_COMPOSITING_MODE=1",
      "WEBKIT_DISABLE_DMABUF_RENDERER=1",
      "LIBGL_ALWAYS_SOFTWARE=1",
  };
}

// Adds the private bus and points HOME and the runtime directory at the test's folder, so the
// program does not touch the user's own.
std::vector<std::string> program_env(const SessionBus& bus, const vy::testing::TempDir& home) {
  std::vector<std::string> env = {
      "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
      "HOME=" + home.path().string(),
      "XDG_RUNTIME_DIR=" + home.path().string(),
  };
  auto rest = program_env(home);
  env.insert(env.end(), rest.begin(), rest.end());
  return env;
}

std::vector<std::string> service_program_env(const SessionBus& bus, const vy::testing::TempDir& home,
                                             const std::string& api_url, const std::string& ca_bundle) {
  // The address is in place before the program starts. The stream is a temporary, closed at the
  // end of the statement, so the file is complete by then.
  std::filesystem::create_directories(home / "config" / "dod.oz.aridura");
  std::ofstream(home / "config" / "dod.oz.aridura" / "server.json")
      << json::serialize(json::object{{"server_url", api_url}});
  auto env = program_env(bus, home);
  // Takes out the rendering switches program_env added; values inherited from the test's own
  // environment are not affected.
  std::erase_if(env, [](const std::string& e) { return e.starts_with("WEBKIT_") || e.starts_with("LIBGL"); });
  env.push_back("SSL_CERT_FILE=" + ca_bundle);
  return env;
}

// Clicking reports nothing, so a refused sign-in shows as the main shell not appearing within the
// limit.
bool sign_in_on_screen(DrivenProgram& program, const std::string& login, const std::string& password) {
  if (!program.wait_for("return !!document.querySelector('input[name=login]');")) return false;
  if (!type_into(program, "input[name=login]", login)) return false;
  if (!type_into(program, "input[name=password]", password)) return false;
  program.click(program.element("form.auth-form button[type=submit]"));
  return program.wait_for("return !!document.querySelector('main.chat');");
}

json::value open_session(const std::string& base, const std::string& binary) {
  // The result of the wait is not used: if the driver never came up, the request below gets no
  // valid answer and ends in the error object. The binary's path goes into the JSON text as it is,
  // so it must need no escaping.
  vy::testing::wait_until([&] { return http("GET", base + "/status").find("ready") != std::string::npos; },
                          vy::testing::kPatience, 50ms);
  // A script may run as long as the commands it invokes: on a busy machine making an
  // encrypted group takes longer than the driver's usual 30 s.
  std::string caps = R"({"capabilities":{"alwaysMatch":{"timeouts":{"script":180000},)"
                     R"("webkitgtk:browserOptions":{"binary":")" + binary + R"(","args":[]}}}})";
  const std::string answer = http("POST", base + "/session", caps);
  boost::system::error_code ec;
  auto v = json::parse(answer, ec);
  // The result is an object in either case, which the DrivenProgram constructor relies on.
  if (ec || !v.is_object()) return json::object{{"error", answer}};
  return v;
}

namespace {

// An exclusive lock on one file in the temporary folder, which every test process of the
// machine shares; the kernel lets it go with the process.
class MachineLock {
 public:
  explicit MachineLock(const char* name) {
    const auto path = std::filesystem::temp_directory_path() / name;
    // Close-on-exec matters here: a flock belongs to the open file, so a driver that inherited the
    // descriptor would keep the lock after release(). When the file cannot be opened, the start
    // goes ahead without a lock.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0)
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~MachineLock() { release(); }
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;
  // May be called more than once: start_driver lets go early, and the destructor then finds -1 and
  // does nothing.
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Whether a process under the driver listens on the inspector port the driver gave it.
bool listens_on_its_inspector_port(pid_t driver) {
  for (pid_t pid : descendants_of(driver)) {
    // Its environment: entries each ended by a NUL.
    const std::string environ = '\0' + slurp("/proc/" + std::to_string(pid) + "/environ");
    // The leading NUL makes the match start at an entry, so a variable whose name merely ends the
    // same way is passed over. The NUL put before the text above lets the first entry match too.
    constexpr std::string_view kKey = "\0WEBKIT_INSPECTOR_SERVER="sv;
    const std::size_t at = environ.find(std::string(kKey));
    if (at == std::string::npos) continue;
    const std::size_t from = at + kKey.size();
    // Without a closing NUL the length becomes huge, and substr cuts it at the end of the text.
    const std::string value = environ.substr(from, environ.find('\0', from) - from);
    const auto colon = value.rfind(':');
    if (colon == std::string::npos) continue;
    char hex_port[8];
    // The kernel's table prints ports as four upper-case hex digits, so port 8080 becomes ":1F90".
    std::snprintf(hex_port, sizeof hex_port, ":%04X", std::atoi(value.c_str() + colon + 1));
    // The sockets the process holds.
    std::vector<std::string> inodes;
    std::error_code ec;
    // A process that ends meanwhile fails the next step: asked with `ec`, never thrown.
    std::filesystem::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", ec), end;
    for (; !ec && fd != end; fd.increment(ec)) {
      std::error_code link_ec;
      // A socket's link reads like "socket:[12345]": skipping 8 characters and dropping the final
      // bracket leaves the inode 12345.
      const auto target = std::filesystem::read_symlink(fd->path(), link_ec).string();
      if (!link_ec && target.starts_with("socket:[")) inodes.push_back(target.substr(8, target.size() - 9));
    }
    // /proc/net/tcp: "sl local rem st ... inode": a listening (0A) socket on the port.
    std::istringstream table(slurp("/proc/net/tcp"));
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
      fields >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
      // All three must hold: the port alone could belong to another process, and the inode ties
      // the socket to this one. A local address looks like "0100007F:1F90", and the colon in
      // hex_port anchors the comparison at the port.
      if (state == "0A" && local.ends_with(hex_port) &&
          std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
        return true;
    }
  }
  return false;
}

}  // namespace

// The lock is held from picking the port until the program listens on its inspector port, or until
// the session has answered. Without it, two test processes could be given the same port before
// either driver binds it.
DriverStart start_driver(const std::string& binary, const std::vector<std::string>& env, const std::string& log) {
  DriverStart out;
  MachineLock lock("vy-driven-program-start.lock");
  out.port = std::to_string(free_port());
  out.driver = spawn({"WebKitWebDriver", "--port=" + out.port}, env, log);
  out.base = "http://127.0.0.1:" + out.port;
  if (out.driver <= 0) {
    out.session = json::object{{"error", "the driver did not start"}};
    return out;
  }
  // The request blocks until the program is up, so it runs on its own thread while this one
  // watches for the port. The thread uses out.base by reference, which stays valid because get()
  // is called before the return.
  auto answer = std::async(std::launch::async, [&] { return open_session(out.base, binary); });
  // Each round pauses 50 ms inside wait_for, so the empty loop does not spin. A session that fails
  // early ends it as well, since the port may then never open.
  while (answer.wait_for(50ms) != std::future_status::ready && !listens_on_its_inspector_port(out.driver)) {
  }
  lock.release();
  out.session = answer.get();
  return out;
}

DrivenProgram::DrivenProgram(const std::string& binary, std::vector<std::string> env, const std::string& log) {
  const bool has_display =
      std::any_of(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("DISPLAY="); });
  // A caller that passes DISPLAY keeps its own screen. Otherwise the program gets a private one,
  // and if that did not start, it falls back to the inherited display.
  if (!has_display) {
    display_ = std::make_unique<OwnDisplay>();
    if (!display_->name().empty()) env.push_back("DISPLAY=" + display_->name());
  }
  auto start = start_driver(binary, env, log);
  wd_ = start.driver;
  port_ = start.port;
  base_ = start.base;
  auto& session = start.session;
  // Indexing adds a null "value" when there is none, and if_object then gives a null pointer. Any
  // answer without a session id is kept whole as the failure text, and sid_ stays empty.
  if (auto* v = session.as_object()["value"].if_object(); v && v->contains("sessionId"))
    sid_ = std::string(v->at("sessionId").as_string());
  else
    failure_ = json::serialize(session);
}

// The processes are listed while the driver still runs: once a parent has ended, its children get
// another parent and could not be found under the driver.
DrivenProgram::~DrivenProgram() {
  // The program is the driver's child. It may still be saving and quitting after the
  // session closes; a program started next on the same bus would then hand itself over
  // to it as a second instance, so it is waited for, with the web processes it started.
  const auto programs = wd_ > 0 ? descendants_of(wd_) : std::vector<pid_t>{};
  if (!sid_.empty()) http("DELETE", base_ + "/session/" + sid_);
  if (!wait_gone(programs, vy::testing::kPatience))
    for (pid_t pid : programs) kill(pid, SIGKILL);
  // The driver goes after its programs. The display is a member, destroyed after this body, so the
  // X server outlives them all.
  if (wd_ > 0) stop(wd_);
}

// Gives the "value" of the driver's answer, or null when the answer is not a JSON object. A
// command the driver refuses also has a value, an object describing the error, so callers check
// the type they expect.
json::value DrivenProgram::command(const std::string& method, const std::string& path, const json::value& body) {
  auto text = http(method, base_ + "/session/" + sid_ + path, body.is_null() ? "" : json::serialize(body));
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  if (ec || !v.is_object()) return nullptr;
  return v.as_object()["value"];
}

json::value DrivenProgram::run(const std::string& script) {
  json::object body;
  body["script"] = script;
  body["args"] = json::array{};
  return command("POST", "/execute/sync", body);
}

// The script must return exactly true; 1 or a non-empty string does not count. A null from a
// failed command also reads as "not yet", so polling goes on through short failures.
bool DrivenProgram::wait_for(const std::string& script, std::chrono::milliseconds limit) {
  return vy::testing::wait_until([&] { return run(script) == json::value(true); }, limit, 100ms);
}

std::string DrivenProgram::element(const std::string& css) {
  auto v = command("POST", "/element", json::object{{"using", "css selector"}, {"value", css}});
  if (!v.is_object() || v.as_object().empty()) return {};
  // WebDriver wraps an element id in an object under a fixed long key, so the first member's value
  // is taken without naming the key.
  const auto& first = *v.as_object().begin();
  return first.value().is_string() ? std::string(first.value().as_string()) : std::string();
}

void DrivenProgram::type(const std::string& element_id, const std::string& text) {
  command("POST", "/element/" + element_id + "/value", json::object{{"text", text}});
}

void DrivenProgram::click(const std::string& element_id) {
  command("POST", "/element/" + element_id + "/click", json::object{});
}

// The script first waits, in steps of 50 ms, for the page to have its bridge. A rejected call
// becomes an entry with ok false, so one failure does not stop the calls after it, and the answers
// keep the order of the calls.
json::array DrivenProgram::invoke_all(const json::array& calls) {
  // One call after the other: commands run as concurrent tasks, so calls sent together
  // could take the session in any order.
  std::string script =
      "const calls = arguments[0];"
      "const done = arguments[arguments.length - 1];"
      "const wait = () => window.__VY__ ? Promise.resolve() : new Promise(r => setTimeout(r, 50)).then(wait);"
      "wait().then(async () => {"
      "  const out = [];"
      "  for (const [n, a] of calls)"
      "    out.push(await window.__VY__.invoke(n, a).then(v => ({ok: true, value: v}), e => ({ok: false, value: e})));"
      "  return out;"
      "}).then(done);";
  json::object body;
  body["script"] = script;
  // One argument, the list of calls. (Braces around one array copy it under clang
  // rather than nest it.)
  json::array args;
  args.push_back(calls);
  body["args"] = std::move(args);
  auto v = command("POST", "/execute/async", body);
  // A timeout or script error gives something other than one entry per call. The test is marked
  // failed, and placeholders of the right number keep callers that index the result within range.
  if (!v.is_array() || v.as_array().size() != calls.size()) {
    ADD_FAILURE() << json::serialize(v);
    return json::array(calls.size(), json::object{{"ok", false}, {"value", "no answer"}});
  }
  return v.as_array();
}

json::value DrivenProgram::invoke(const std::string& name, json::object args) {
  json::array calls;
  calls.push_back(json::array{json::value(name), args});
  return invoke_all(calls).at(0);
}

std::string DrivenProgram::screenshot() {
  auto v = command("GET", "/screenshot");
  return v.is_string() ? std::string(v.as_string()) : std::string();
}

namespace {
// Writes the highest byte first, as PNG wants: 13 becomes 00 00 00 0D.
void put32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}
// The length counts the data alone, while the checksum covers the type and the data. `type` must
// have at least four characters.
void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}
}  // namespace

// `raw` must already be in PNG row form, with a filter byte before each row's pixels; nothing here
// adds it or checks the size against w and h.
std::string png_of_rows(int w, int h, bool alpha, const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  // `size` goes in as the room available and comes out as the bytes written, hence the resize
  // after it.
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  std::string ihdr;
  put32(ihdr, static_cast<std::uint32_t>(w));
  put32(ihdr, static_cast<std::uint32_t>(h));
  // The explicit length keeps the NUL bytes, at which a plain C string would end.
  ihdr += std::string(alpha ? "\x08\x06\x00\x00\x00" : "\x08\x02\x00\x00\x00", 5);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

// A file of the same name from an earlier run is replaced.
void save_artifact(const std::string& name, const std::vector<std::uint8_t>& png) {
  std::filesystem::create_directories(VY_ARTIFACTS_DIR);
  std::ofstream(std::filesystem::path(VY_ARTIFACTS_DIR) / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

void wait_for_paint(DrivenProgram& program) {
  // Two animation frames: the first renders what the last change did, the second
  // starts only once that frame has been painted. Under load a snapshot taken at
  // once still shows the screen before the change.
  program.run("window.__vyPainted = false; requestAnimationFrame(() => requestAnimationFrame(() => { window.__vyPainted = true; })); return 1;");
  // The flag was set to false before the frames were requested, so a true left by an earlier call
  // is not mistaken for this one. If the limit passes, the snapshot is taken anyway.
  program.wait_for("return window.__vyPainted === true;");
}

void save_screenshot(DrivenProgram& program, const std::string& name) {
  wait_for_paint(program);
  auto png = murmelo::json::base64_decode(program.screenshot());
  // A failed ASSERT returns from this function alone: the test is marked failed, nothing is saved,
  // and the caller goes on.
  ASSERT_TRUE(png && png->size() > 1000) << "no screenshot";
  save_artifact(name, *png);
}

std::string keyring_program_unavailable() {
  if (!can_run_program()) return "no X display or no WebKitWebDriver";
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) return "no gnome-keyring";
  return "";
}

// The keyring is started before the program, on the same bus. False means that either the keyring
// or the session failed; in the second case `program` is set and its failure() tells more.
bool ServiceProgram::start(const std::string& binary, const std::string& api_url, const std::string& ca_bundle,
                           const std::vector<std::string>& extra_env) {
  if (!start_keyring(bus, home)) return false;
  auto env = service_program_env(bus, home, api_url, ca_bundle);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  program = std::make_unique<DrivenProgram>(binary, env);
  return !program->session().empty();
}

}  // namespace vy::desktop::testing
