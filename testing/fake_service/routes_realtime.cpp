// Realtime routes: the client policy and the one-time tickets of the WebSocket.
// The upgrade itself (GET v1/realtime?ticket=...) is the server's.

#include "fake_service/records.h"
#include "fake_service/service.h"

namespace vy::testing::fake {
namespace {

namespace json = boost::json;

constexpr auto kTicketLifetime = std::chrono::seconds(60);

Response client_policy(Ctx& ctx) { return Response::json(200, policy_json(ctx.w.policy)); }

Response realtime_ticket(Ctx& ctx) {
  const std::string ticket = new_token();
  ctx.w.tickets[ticket] = Ticket{ctx.session->id, ctx.w.now() + kTicketLifetime};
  json::object o;
  o["ticket"] = ticket;
  return Response::json(200, o);
}

}  // namespace

void add_realtime_routes(std::vector<Route>& r) {
  r.push_back({"GET", "v1/client/policy", true, client_policy});
  r.push_back({"POST", "v1/realtime/ticket", true, realtime_ticket});
}

}  // namespace vy::testing::fake
