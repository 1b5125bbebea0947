#pragma once
// The fake messaging service on HTTPS + WSS at 127.0.0.1: a test CA made at start
// (its bundle written for SSL_CERT_FILE), the model and routes of `Service`, the
// realtime WebSocket at v1/realtime?ticket=... and the fault table applied in front
// of every route. Use it in-process (start, seed, inspect, inject faults, stop) or
// through the vy-fake-service program.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fake_service/service.h"

namespace vy::testing::fake {

struct FakeServiceOptions {
  // Where the CA bundle is written; a fresh temporary folder when empty (removed at stop).
  std::filesystem::path dir;
  // The CA kept in `dir` across runs (with its key), and the port asked for (0: any; a
  // taken one gives way to any): a service that comes back where its clients left it.
  bool keep_ca = false;
  std::uint16_t port = 0;
  // The service pings every open WebSocket this often.
  std::chrono::milliseconds ping_interval{20000};
  int threads = 2;
  // Runs once the model is made and before the service listens: a kept state loaded
  // here is what the first request finds (a program retrying meanwhile is not told
  // its session is unknown).
  std::function<void(Service&)> before_listen;
};

class FakeService {
 public:
  explicit FakeService(FakeServiceOptions options = {});
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  Service& service() { return *service_; }
  Service* operator->() { return service_.get(); }

  // "https://127.0.0.1:PORT/", the API base; paths are joined as "v1/...".
  std::string api_url() const;
  // "wss://127.0.0.1:PORT/v1/realtime" without a ticket.
  std::string realtime_url() const;
  std::uint16_t port() const;
  const std::filesystem::path& ca_bundle() const { return ca_bundle_; }

  // Closes every open connection (HTTP and WebSocket); the service keeps listening.
  void close_connections();
  // Stops listening and closes everything. Idempotent; the destructor calls it.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Service> service_;
  std::unique_ptr<Impl> impl_;
  std::filesystem::path ca_bundle_;
};

// Sample accounts and chats for trying the program by hand.
struct DemoAccount {
  std::string username;
  std::string email;
  std::string password;
  std::string display_name;
};
// Adds the demo accounts, a direct chat, a group and a few messages; answers the
// accounts with their sign-in names and passwords.
std::vector<DemoAccount> seed_demo(Service& service);

}  // namespace vy::testing::fake
