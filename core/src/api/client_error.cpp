/*
 * Gives the client's errors their texts: a stable code, an optional message and a line that joins
 * both. An error holds one alternative at a time, and three of them carry a message. The check for
 * a lost session looks at the service's answers alone.
 */
#include "api/client_error.h"

namespace murmelo::core {

// The view points into the error, so it must not outlive it; kinds without a message give an empty
// one.
std::string_view ClientError::message() const {
  if (auto* p = get<Protocol>()) return p->message;
  if (auto* s = get<Storage>()) return s->message;
  if (auto* c = get<Config>()) return c->message;
  return {};
}

ClientError ClientError::with_context(std::string_view doing) && {
  // "disk full" with the context "save" becomes "save: disk full"; kinds without a message pass
  // through unchanged.
  auto prefix = [&](std::string& message) { message = std::string(doing) + ": " + message; };
  if (auto* p = std::get_if<Protocol>(&value_)) prefix(p->message);
  if (auto* s = std::get_if<Storage>(&value_)) prefix(s->message);
  if (auto* c = std::get_if<Config>(&value_)) prefix(c->message);
  return std::move(*this);
}

std::string client_error_code(const ClientError& error) {
  struct Visitor {
    std::string operator()(const ClientError::Offline&) const { return std::string(codes::network_offline); }
    std::string operator()(const ClientError::Timeout&) const { return std::string(codes::network_timeout); }
    std::string operator()(const ClientError::Tls&) const { return std::string(codes::network_tls); }
    std::string operator()(const ClientError::Protocol&) const { return std::string(codes::client_protocol); }
    std::string operator()(const ClientError::Storage&) const { return std::string(codes::client_storage); }
    std::string operator()(const ClientError::Config&) const { return std::string(codes::client_config); }
    std::string operator()(const ClientError::WrongState&) const { return std::string(codes::client_wrong_state); }
    std::string operator()(const ClientError::Code& c) const { return c.code; }
    std::string operator()(const ClientError::Server& s) const { return s.code; }
  };
  // The visitor has no catch-all, so a new alternative does not compile until it is given a code.
  return std::visit(Visitor{}, error.value());
}

std::string describe(const ClientError& error) {
  std::string out = client_error_code(error);
  if (auto m = error.message(); !m.empty()) out += ": " + std::string(m);
  if (auto* s = error.get<ClientError::Server>()) {
    // A service error with code "a.b", status 404 and request id "r1" reads "a.b (status 404,
    // request r1)".
    out += " (status " + std::to_string(s->status);
    if (s->request_id) out += ", request " + *s->request_id;
    out += ")";
  }
  return out;
}

bool is_session_gone_error(const ClientError& error) {
  auto* s = error.get<ClientError::Server>();
  // Status and code must both match: a 401 with another code does not count as a lost session.
  return s && s->status == 401 && (s->code == codes::auth_session_revoked || s->code == codes::auth_unauthenticated);
}

ClientError err_e2e_not_allowed() { return ClientError::code(std::string(codes::e2e_not_allowed)); }

}  // namespace murmelo::core
