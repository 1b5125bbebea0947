// Requests per second for 10,000 small GETs over TLS on loopback: our libcurl multi
// client on the runtime against the Beast test server (HTTP/1.1 keep-alive) and
// against nghttpd (one HTTP/2 connection), and curl's command-line tool doing the
// same work. The h2 rows are left out when nghttpd is not installed.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api/http_client.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"
#include "tls/tls_server.h"

// Both posix_spawnp calls pass this on, so nghttpd and curl inherit the environment as it stands
// by then, SSL_CERT_FILE included.
extern char** environ;

namespace {
using namespace murmelo::core;
namespace t = vy::testing;
using namespace std::chrono_literals;

constexpr int kRequests = 10'000;

struct World {
  // The order matters: nghttpd needs the key, the certificate and the root folder, so they are
  // written before it is started. Each ofstream is a temporary that closes, and so flushes, at the
  // end of its statement.
  World() {
    std::ofstream(dir / "ca.pem") << ca.ca_pem();
    auto identity = ca.issue_server();
    std::ofstream(dir / "cert.pem") << identity.cert_chain_pem;
    std::ofstream(dir / "key.pem") << identity.key_pem;
    std::filesystem::create_directory(dir / "root");
    std::ofstream(dir / "root" / "hello") << "hello";
    server = std::make_unique<t::TlsServer>(identity, t::Handler([](const t::HttpRequest&) {
      return t::Reply::text(200, "hello");
    }), t::TlsServerOptions{.threads = 2, .body_limit = 1024, .idle_timeout = std::chrono::seconds(30)});
    ::setenv("SSL_CERT_FILE", (dir / "ca.pem").c_str(), 1);
    start_nghttpd();
  }
  ~World() {
    // h2_pid stays -1 when nghttpd was not started, and kill with -1 would signal every process
    // the user may signal. waitpid then reaps the child before the members are destroyed.
    if (h2_pid > 0) {
      ::kill(h2_pid, SIGTERM);
      ::waitpid(h2_pid, nullptr, 0);
    }
  }

  // Looks in three fixed folders and not along PATH, so a program installed elsewhere counts as
  // absent and its rows are skipped.
  static bool have(const char* program) {
    for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/"}) {
      if (::access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
    }
    return false;
  }

  void start_nghttpd() {
    if (!have("nghttpd")) return;
    h2_port = t::closed_port();
    std::string port = std::to_string(h2_port), root = "--htdocs=" + (dir / "root").string();
    std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
    std::vector<std::string> args = {"nghttpd", "--address=127.0.0.1", root, port, key, cert};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnp(&h2_pid, "nghttpd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Wait until it accepts.
    for (int i = 0; i < 200; ++i) {
      // A fresh socket for each try, as a failed connect may leave the old one unusable. 200 tries
      // with 10 ms between them give nghttpd about two seconds; a plain TCP connect is enough,
      // with no TLS handshake.
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket s(io);
      boost::system::error_code ec;
      s.connect({boost::asio::ip::make_address("127.0.0.1"), h2_port}, ec);
      if (!ec) return;
      std::this_thread::sleep_for(10ms);
    }
    // No try got through: port 0 makes the h2 benchmarks skip, while h2_pid is kept so the
    // destructor still ends the child.
    h2_port = 0;
  }

  std::string h1_url() const { return server->https_url("hello"); }
  std::string h2_url() const { return "https://127.0.0.1:" + std::to_string(h2_port) + "/hello"; }

  t::TestCa ca;
  t::TempDir temp;
  // Initialised from temp, so it has to be declared after it.
  std::filesystem::path dir = temp.path();
  std::unique_ptr<t::TlsServer> server;
  pid_t h2_pid = -1;
  std::uint16_t h2_port = 0;
};

World& world() {
  // Built on first use and shared by the benchmarks; destroyed at normal exit, which is what stops
  // nghttpd.
  static World w;
  return w;
}

// Sends kRequests GETs with at most `in_flight` at once; returns how many succeeded.
int run_client(Runtime& runtime, const std::string& url, int in_flight, int& version) {
  HttpClientOptions options;
  options.user_agent = "Vy-Desktop/0.5.0";
  auto client = HttpClient::create(runtime.executor(), options);
  // The workers hold these by reference, which is valid only because run_client waits for every
  // task before it returns.
  std::atomic<int> next{0}, ok{0}, seen_version{0};
  auto worker = [](std::shared_ptr<HttpClient> c, std::string u, std::atomic<int>& n, std::atomic<int>& good,
                   std::atomic<int>& ver) -> Task<void> {
    // fetch_add hands out each number once, so 0 to 9,999 give exactly 10,000 requests whatever
    // the number of workers. Each worker takes one number too many to learn it is done: with 100
    // workers, next ends at 10,100.
    while (n.fetch_add(1) < kRequests) {
      auto r = co_await c->send(HttpRequest(c, "GET", u));
      if (r && r->status == 200) {
        ++good;
        ver = r->http_version;
      }
    }
  };
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < in_flight; ++i) tasks.push_back(runtime.spawn(worker(client, url, next, ok, seen_version)));
  for (auto& task : tasks) runtime.block_on(task.wait());
  version = seen_version.load();
  return ok.load();
}

void client_bench(benchmark::State& state, bool h2, int in_flight) {
  auto& w = world();
  if (h2 && !w.h2_port) {
    state.SkipWithError("nghttpd (Debian package nghttp2-server) is not installed");
    return;
  }
  // Made before the loop, so starting its threads is not timed; the HttpClient is made inside
  // run_client and is.
  Runtime runtime(RuntimeOptions{.workers = 2, .blocking_threads = 1});
  int ok = 0, version = 0;
  for (auto _ : state) ok = run_client(runtime, h2 ? w.h2_url() : w.h1_url(), in_flight, version);
  // kIsRate divides by the elapsed time: 10,000 successes in 2 s show as 5,000. ok holds the last
  // pass only, so the product is exact because the rows run one iteration.
  state.counters["req/s"] = benchmark::Counter(double(ok) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ok"] = ok;
  state.counters["http"] = version;
}

// curl's command-line tool fetching the same URL kRequests times in one run.
void curl_cli_bench(benchmark::State& state, bool h2) {
  auto& w = world();
  if (!World::have("curl")) {
    state.SkipWithError("curl (Debian package curl) is not installed");
    return;
  }
  if (h2 && !w.h2_port) {
    state.SkipWithError("nghttpd (Debian package nghttp2-server) is not installed");
    return;
  }
  auto config = w.dir / (h2 ? "urls-h2.txt" : "urls-h1.txt");
  {
    std::ofstream out(config);
    for (int i = 0; i < kRequests; ++i) out << "url = \"" << (h2 ? w.h2_url() : w.h1_url()) << "\"\noutput = \"/dev/null\"\n";
  }
  std::vector<std::string> args = {"curl", "--silent", "--show-error", "--cacert", (w.dir / "ca.pem").string(),
                                   "--config", config.string()};
  if (h2) {
    // At most 100 transfers at once, the same as http2_100_in_flight. Without --parallel curl
    // fetches the list one by one, as http1_keepalive does.
    args.insert(args.end(), {"--http2", "--parallel", "--parallel-max", "100", "--no-progress-meter"});
  } else {
    args.push_back("--http1.1");
  }
  // Built only after the last option is added, since growing args can move its strings and leave
  // these pointers dangling.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status = 0;
  for (auto _ : state) {
    pid_t pid = -1;
    posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ);
    ::waitpid(pid, &status, 0);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
  state.counters["req/s"] = benchmark::Counter(double(kRequests) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// One iteration is already 10,000 requests. Real time is used because the work runs on other
// threads or in a child process, which the benchmark thread's CPU time would miss.
BENCHMARK_CAPTURE(client_bench, http1_keepalive, false, 1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(client_bench, http2_one_at_a_time, true, 1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(client_bench, http2_100_in_flight, true, 100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(curl_cli_bench, http1_keepalive, false)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(curl_cli_bench, http2_100_parallel, true)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
