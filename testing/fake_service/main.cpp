// vy-fake-service: the fake messaging service on its own, for trying the program on
// one machine. Prints its address, its CA bundle and the demo accounts, and the codes
// it would e-mail as they happen; with --info FILE it also writes them as JSON, with
// --state DIR it keeps everything it holds across runs (persist.h says how). Runs until
// SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/json/serialize.hpp>

#include "fake_service/fake_service.h"
#include "fake_service/persist.h"

namespace {

using vy::testing::fake::DemoAccount;

void usage() {
  std::cerr << "usage: vy-fake-service [--info FILE] [--dir DIR] [--state DIR] [--e2e-mode MODE]\n"
               "  --info FILE      write api_url, realtime_url, ca_bundle and the demo accounts as JSON\n"
               "  --dir DIR        folder for the CA bundle (default: a temporary folder)\n"
               "  --state DIR      keep everything the service holds in DIR across runs (state.json,\n"
               "                   files' bytes in DIR/files); with --dir, the CA and the port too\n"
               "  --e2e-mode MODE  which chats are encrypted: off, dms (the default) or all; with all\n"
               "                   a group made in a program is encrypted from its creation, while the\n"
               "                   demo's group, made by the service, stays plain; none: no encryption\n"
               "                   configuration at all, so direct chats stay plain\n";
}

bool write_info(const std::filesystem::path& file, const vy::testing::fake::FakeService& fake,
                const std::vector<DemoAccount>& accounts) {
  boost::json::object o;
  o["api_url"] = fake.api_url();
  o["realtime_url"] = fake.realtime_url();
  o["ca_bundle"] = fake.ca_bundle().string();
  boost::json::array list;
  for (const auto& a : accounts) {
    boost::json::object entry;
    entry["username"] = a.username;
    entry["email"] = a.email;
    entry["password"] = a.password;
    list.emplace_back(std::move(entry));
  }
  o["accounts"] = std::move(list);
  const auto tmp = std::filesystem::path(file.string() + ".tmp");
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << boost::json::serialize(o) << "\n";
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> info;
  std::filesystem::path dir;
  std::filesystem::path state_dir;
  std::string e2e_mode = "dms";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--info" || arg == "--dir" || arg == "--state") && i + 1 < argc) {
      (arg == "--info" ? info.emplace() : arg == "--dir" ? dir : state_dir) = argv[++i];
    } else if (arg == "--e2e-mode" && i + 1 < argc) {
      e2e_mode = argv[++i];
      if (e2e_mode != "off" && e2e_mode != "dms" && e2e_mode != "all" && e2e_mode != "none") {
        usage();
        return 2;
      }
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      usage();
      return 2;
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  vy::testing::fake::FakeServiceOptions options;
  options.dir = dir;
  // A kept state keeps the address too: its CA (in --dir) and its port, so that the
  // programs of an earlier run find the service again.
  const auto port_file = state_dir.empty() ? std::filesystem::path() : state_dir / "port";
  if (!state_dir.empty() && !dir.empty()) {
    options.keep_ca = true;
    std::ifstream in(port_file);
    unsigned port = 0;
    if (in >> port && port < 65536) options.port = static_cast<std::uint16_t>(port);
  }
  static std::mutex out_mutex;
  std::optional<vy::testing::fake::StateFolder> kept_state;
  if (!state_dir.empty()) kept_state.emplace(state_dir);
  std::vector<DemoAccount> accounts;
  std::string start_error;
  // Everything the first request may meet is in place before the service listens: a
  // program that kept its session and retries meanwhile finds it.
  options.before_listen = [&](vy::testing::fake::Service& service) {
    service.with_world([&](auto& w) {
      w.e2e.mode = e2e_mode;
      w.notice = [](const std::string& text) {
        std::lock_guard lock(out_mutex);
        std::cout << text << std::endl;
      };
      return 0;
    });
    bool kept = false;
    if (kept_state && std::filesystem::exists(kept_state->state_file())) {
      switch (service.with_world([&](auto& w) { return kept_state->load(w); })) {
        case vy::testing::fake::StateLoad::loaded:
          kept = true;
          break;
        case vy::testing::fake::StateLoad::not_a_state:
        case vy::testing::fake::StateLoad::other_version: {
          // Written by another build of this service, or unreadable: kept aside, and
          // this run starts afresh (the user's way out must not be to delete what was
          // kept). The files it names stay where they are.
          const auto state_file = kept_state->state_file();
          auto aside = state_file;
          aside += ".old";
          std::error_code ec;
          std::filesystem::rename(state_file, aside, ec);
          if (ec) {
            start_error = "could not set aside " + state_file.string() + ": " + ec.message();
            return;
          }
          std::cerr << "vy-fake-service: " << state_file.string() << " is not a state of this build; kept as "
                    << aside.string() << ", starting afresh\n";
          break;
        }
      }
    }
    // A kept state holds the demo already; only the sign-in names are wanted from it.
    vy::testing::fake::Service scratch;
    accounts = vy::testing::fake::seed_demo(kept ? scratch : service);
  };
  vy::testing::fake::FakeService fake(options);
  if (!start_error.empty()) {
    std::cerr << "vy-fake-service: " << start_error << "\n";
    return 1;
  }
  if (!port_file.empty()) {
    std::filesystem::create_directories(state_dir);
    std::ofstream(port_file, std::ios::trunc) << fake.port() << "\n";
  }
  // The kept state is written when something changed, at most twice a second and at
  // the end: new files, then the model, then the sessions' last use, each only when
  // it changed.
  auto save = [&](bool at_end) {
    if (!kept_state) return;
    if (auto r = kept_state->save(fake.service(), at_end); !r) std::cerr << "vy-fake-service: " << r.error() << "\n";
  };
  save(false);

  {
    std::lock_guard lock(out_mutex);
    std::cout << "vy-fake-service listening at " << fake.api_url() << "\n"
              << "CA bundle: " << fake.ca_bundle().string() << " (use it as SSL_CERT_FILE)\n"
              << "demo accounts (sign-in name, password):\n";
    for (const auto& a : accounts) std::cout << "  " << a.username << " or " << a.email << "  " << a.password << "\n";
    std::cout << std::flush;
  }
  if (info && !write_info(*info, fake, accounts)) {
    std::cerr << "vy-fake-service: could not write " << info->string() << "\n";
    return 1;
  }

  const timespec half_second{0, 500'000'000};
  for (;;) {
    int sig = sigtimedwait(&signals, nullptr, &half_second);
    if (sig == SIGINT || sig == SIGTERM) break;
    save(false);
  }
  fake.stop();
  save(true);
  return 0;
}
