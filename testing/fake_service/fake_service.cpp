/*
 * Puts the model on the network: the constructor makes the CA, the realtime hub and the TLS
 * server, and joins them with one request handler. A request passes the fault table first, then
 * goes either to the WebSocket upgrade or to Service::handle, and its result becomes a Reply with
 * any delay or gate attached. The handler holds references to the model and the hub, so both must
 * outlive the server, and stop() takes things down in that order.
 */
#include "fake_service/fake_service.h"

#include <boost/beast/websocket/rfc6455.hpp>

#include <system_error>

#include "fake_service/realtime_hub.h"
#include "text/ascii.h"
#include "tls/test_ca.h"
#include "tls/tls_server.h"

namespace vy::testing::fake {

namespace net = boost::asio;

namespace {

// Headers from the response are set last, so one named like those above replaces it. With
// cut_after set, the reply is cut off after that many bytes and the connection is closed.
Reply to_reply(const Response& res, const std::string& request_id) {
  HttpResponse out{static_cast<http::status>(res.status), 11};
  if (!res.content_type.empty()) out.set(http::field::content_type, res.content_type);
  out.set("X-Request-Id", request_id);
  for (const auto& [name, value] : res.headers) out.set(name, value);
  out.body() = res.body;
  if (res.cut_after) {
    Reply r = Reply::cut_off(std::move(out), *res.cut_after);
    r.close_after_partial = true;
    return r;
  }
  return Reply::with(std::move(out));
}

}  // namespace

// Members are destroyed in reverse order, so the server goes before the hub its handler refers to.
// owned_dir is set only for a temporary folder made here, which is what allows stop() to delete
// it.
struct FakeService::Impl {
  std::optional<std::filesystem::path> owned_dir;
  std::unique_ptr<TestCa> ca;
  std::unique_ptr<RealtimeHub> hub;
  std::unique_ptr<TlsServer> server;
};

FakeService::FakeService(FakeServiceOptions options)
    : service_(std::make_unique<Service>()), impl_(std::make_unique<Impl>()) {
  std::filesystem::path dir = options.dir;
  if (dir.empty()) {
    // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a mutable
    // string; the result is then read back from it.
    std::string pattern = (std::filesystem::temp_directory_path() / "vy-fake-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    dir = pattern;
    impl_->owned_dir = dir;
  } else {
    std::filesystem::create_directories(dir);
  }
  // The CA is kept only in a folder the caller named: keep_ca has no effect with a temporary
  // folder, which is removed at stop().
  impl_->ca = options.keep_ca && !impl_->owned_dir ? std::make_unique<TestCa>("Vy Test CA", dir) : std::make_unique<TestCa>();
  ca_bundle_ = impl_->ca->write_bundle(dir);
  impl_->hub = std::make_unique<RealtimeHub>(*service_, options.ping_interval);
  service_->set_sink(impl_->hub.get());

  Service& service = *service_;
  RealtimeHub& hub = *impl_->hub;
  // Plain (not a coroutine): everything here is quick, and delays are the server's.
  vy::testing::Handler handler = [&service, &hub](const HttpRequest& http_req) -> Reply {
    Request req;
    req.method = std::string(http_req.method_string());
    req.request_id = new_uuid();
    if (!parse_target(http_req.target(), req)) {
      return to_reply(Response::problem(400, "request.invalid", req.request_id), req.request_id);
    }
    req.body = http_req.body();
    if (auto it = http_req.find(http::field::authorization); it != http_req.end()) {
      req.authorization = std::string(it->value());
    }
    if (auto it = http_req.find(http::field::if_match); it != http_req.end()) req.if_match = std::string(it->value());
    if (auto it = http_req.find(http::field::range); it != http_req.end()) req.range = std::string(it->value());
    for (const auto& field : http_req) {
      std::string name = murmelo::text::ascii_lower(field.name_string());
      req.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    std::chrono::milliseconds delay{0};
    std::shared_ptr<ReplyGate> gate;
    // Taking a rule uses it up once, even when all it brings is a delay or a gate; such a rule
    // falls through to the normal handling below, carrying both along.
    if (auto fault = service.faults().take(req.method, req.path)) {
      delay = fault->delay;
      gate = fault->gate;
      // Drop wins over a status or body in the same rule. The request is still recorded, with
      // status 0 as nothing was answered.
      if (fault->drop) {
        service.note_request(req, 0);
        return Reply::closed().after(delay);
      }
      // A replaced answer never reaches the model, so a faulted POST changes nothing there. A raw
      // body alone goes out as 200; a status alone gets a problem record built from the rule's
      // code.
      if (fault->status || fault->raw_body) {
        Response res;
        res.status = fault->status.value_or(200);
        res.body = fault->raw_body ? *fault->raw_body
                                   : Response::problem(res.status, fault->code, req.request_id).body;
        service.note_request(req, res.status);
        return to_reply(res, req.request_id).after(delay).held_by(std::move(gate));
      }
    }
    if (req.path == "v1/realtime" && req.method == "GET") {
      if (!boost::beast::websocket::is_upgrade(http_req)) {
        return to_reply(Response::problem(400, "realtime.upgrade_required", req.request_id), req.request_id);
      }
      const std::string* ticket = req.query_value("ticket");
      // A missing ticket and one the model does not accept end alike, in a 401.
      auto opened = ticket ? service.realtime_open(*ticket) : std::nullopt;
      service.note_request(req, opened ? 101 : 401);
      if (!opened) {
        return to_reply(Response::problem(401, "realtime.ticket_invalid", req.request_id), req.request_id).after(delay);
      }
      return Reply::upgrade(hub.handler(std::move(*opened))).after(delay);
    }
    // Copied first, because the request is moved into handle() and its id is still needed for the
    // reply.
    const std::string id = req.request_id;
    Response res = service.handle(std::move(req));
    if (res.drop) return Reply::closed().after(delay).held_by(std::move(gate));
    return to_reply(res, id).after(delay).held_by(std::move(gate));
  };
  if (options.before_listen) options.before_listen(*service_);
  TlsServerOptions server_options;
  server_options.threads = options.threads;
  server_options.port = options.port;
  impl_->server = std::make_unique<TlsServer>(impl_->ca->issue_server(), std::move(handler), server_options);
}

FakeService::~FakeService() { stop(); }

// Needs a running server: stop() resets the pointer, so read the URLs and the port before that.
std::string FakeService::api_url() const { return impl_->server->https_url(); }

std::string FakeService::realtime_url() const { return impl_->server->wss_url("v1/realtime"); }

std::uint16_t FakeService::port() const { return impl_->server->port(); }

void FakeService::close_connections() {
  impl_->hub->drop_all(std::chrono::seconds(2));
  impl_->server->close_connections();
}

void FakeService::stop() {
  // The server pointer marks whether there is anything left to stop; a second call, such as the
  // destructor's after an explicit stop(), returns here.
  if (!impl_ || !impl_->server) return;
  // No frames may be queued on connections whose executor is going away.
  service_->set_sink(nullptr);
  // WebSockets end first, on their own tasks, so that the model records them gone.
  impl_->hub->drop_all(std::chrono::seconds(2));
  impl_->server->stop();
  impl_->server.reset();
  impl_->hub.reset();
  if (impl_->owned_dir) {
    // The error_code form does not throw on a failed removal, which matters because the destructor
    // comes through here.
    std::error_code ignored;
    std::filesystem::remove_all(*impl_->owned_dir, ignored);
  }
}

}  // namespace vy::testing::fake
