#pragma once
// The fake messaging service without its sockets: the model, the route handlers,
// the realtime bookkeeping and the fault table. Every public member is thread-safe;
// the model is behind one lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fake_service/faults.h"
#include "fake_service/http.h"
#include "fake_service/state.h"

namespace vy::testing::fake {

// Where the service's realtime frames go: the server's open WebSocket connections,
// addressed by realtime session id. Calls may come from any thread, with the model
// lock held, so they must only queue work.
class RealtimeSink {
 public:
  virtual ~RealtimeSink() = default;
  virtual void send(const std::string& connection_id, std::string frame) = 0;
  virtual void close(const std::string& connection_id, std::uint16_t code, std::string reason) = 0;
  // Ends the TCP connection without a close handshake.
  virtual void drop(const std::string& connection_id) = 0;
  // Sends a text frame masked with a key, as only a client may (a faulty server).
  virtual void send_masked(const std::string& connection_id, std::string frame) = 0;
  // Sends nothing more, pings included, while the connection stays open.
  virtual void stall(const std::string& connection_id) = 0;
};

// One request as the service saw it, for tests to inspect.
struct RecordedRequest {
  std::string method;
  std::string path;
  std::string body;
  bool authorized = false;  // carried an Authorization header
  unsigned status = 0;
  std::string raw_query;  // as sent, still encoded
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
};

struct NewAccount {
  std::string username;
  std::string display_name;
  std::optional<std::string> email;
  std::string password;
  bool must_change_password = false;
  std::optional<std::string> totp_secret;
  std::string role = "member";
};

struct NewConversation {
  std::string kind = "group";  // dm, group, channel, saved
  std::optional<std::string> title;
  std::string created_by;
  std::vector<std::string> member_ids;  // besides the creator
  std::optional<ChannelInfo> channel;
};

class Service;

// What a handler gets: the model, the request, the matched path parameters and,
// for authorised routes, the caller.
struct Ctx {
  Service& service;
  World& w;
  const Request& req;
  std::vector<std::string> params;
  AuthSession* session = nullptr;
  Account* me = nullptr;

  Response problem(unsigned status, std::string_view code) const;
  void to_user(const std::string& user_id, const std::string& frame) const;
  void to_users(const std::set<std::string>& user_ids, const std::string& frame) const;
};

using Handler = std::function<Response(Ctx&)>;

struct Route {
  std::string method;
  std::string pattern;  // "v1/conversations/{}/messages"
  bool authorized = true;
  Handler handler;
};

class Service {
 public:
  Service();
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void set_sink(RealtimeSink* sink);

  // Answers one request.
  Response handle(Request req);
  // Records a request answered in front of the routes (a fault, an upgrade).
  void note_request(const Request& req, unsigned status);

  // Realtime connections. `realtime_open` checks and uses up a ticket; it answers the
  // new connection's id and its hello frame, or none for a ticket it does not know.
  struct Opened {
    std::string id;
    std::string hello;
    // Notices its session missed while it had no connection, sent right after hello.
    std::vector<std::string> missed;
  };
  std::optional<Opened> realtime_open(std::string_view ticket);
  void realtime_closed(const std::string& connection_id);
  void realtime_frame(const std::string& connection_id, std::string_view text);

  // Seeding.
  std::string add_account(const NewAccount& account);
  // Opens a session for the account as a sign-in would; answers its bearer token.
  std::string open_session(const std::string& user_id, std::string device_name = "Test device");
  std::string add_conversation(const NewConversation& conversation);
  // Posts a text message as `sender` (with realtime fan-out); answers its id.
  std::string post_text(const std::string& conversation_id, const std::string& sender, std::string body);
  // Posts a message of any kind with parts the service does not model itself (see
  // Message::parts), as a client of another kind or a later feature would have sent it.
  std::string post_message(const std::string& conversation_id, const std::string& sender, std::string kind,
                           std::optional<std::string> body, boost::json::object parts = {});

  // Inspection and control. `with_world` runs f under the model lock.
  template <class F>
  auto with_world(F&& f) {
    std::lock_guard lock(mutex_);
    return f(world_);
  }
  // How many times the model lock was taken so far: while it stays the same, nothing
  // can have changed the model (what keeps the state reads nothing then).
  std::uint64_t model_locks() const { return mutex_.times(); }
  FaultTable& faults() { return faults_; }
  std::vector<RecordedRequest> requests() const;
  void clear_requests();
  std::size_t realtime_connections(const std::optional<std::string>& user_id = std::nullopt) const;
  std::optional<std::string> signup_code(const std::string& email) const;
  std::optional<std::string> reset_code(const std::string& email) const;
  // Replaces the client policy and tells every connection ("policy.updated").
  void set_policy(const Policy& policy);
  // Replaces the upload limits and tells every connection ("limits.updated").
  void set_limits(const UploadLimits& limits);
  // Sends every pending scheduled message whose time has come (by the model's clock,
  // `World::now`) as its message, and holds those within `World::scheduled_hold_lead`
  // of it (each told once with "scheduled.updated"); answers how many went.
  std::size_t deliver_due_scheduled();
  // Sends a frame as it stands to every connection of the user (or all).
  void send_raw_frame(const std::optional<std::string>& user_id, std::string text);
  // Closes connections with a close frame of this code and text.
  void close_realtime(const std::optional<std::string>& user_id, std::uint16_t code, std::string reason);
  // Ends connections without a close handshake.
  void drop_realtime(const std::optional<std::string>& user_id);
  // Sends a masked text frame to every connection of the user (or all).
  void send_masked_frame(const std::optional<std::string>& user_id, std::string text);
  // Stops writing to the user's connections (or all) without closing them.
  void stall_realtime(const std::optional<std::string>& user_id);
  // The next hellos name this user id instead of the connection's account; none: the
  // account's own.
  void set_hello_user(std::optional<std::string> user_id);

  // Used by the handlers (model lock held).
  void publish(const std::string& user_id, const std::string& frame);
  // The same, and kept for each of the user's sessions without a connection now: it
  // gets the frame after the hello of its next one (a chat deleted meanwhile, say).
  void publish_kept(const std::string& user_id, const std::string& frame);
  void close_auth_session(const std::string& auth_session_id, std::uint16_t code, const std::string& reason);
  // Revokes a session: its token answers "auth.session_revoked" from now on.
  void revoke_session(const std::string& auth_session_id, const std::string& reason);
  // The id of the newest realtime connection opened with the session's ticket, or empty.
  std::string realtime_id_for(const std::string& auth_session_id) const;

 private:
  Response route(Request& req);

  // The model's lock, counting how often it was taken.
  class ModelMutex {
   public:
    void lock() {
      mutex_.lock();
      times_.fetch_add(1, std::memory_order_relaxed);
    }
    bool try_lock() {
      if (!mutex_.try_lock()) return false;
      times_.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
    void unlock() { mutex_.unlock(); }
    std::uint64_t times() const { return times_.load(std::memory_order_relaxed); }

   private:
    std::mutex mutex_;
    std::atomic<std::uint64_t> times_{0};
  };
  mutable ModelMutex mutex_;
  World world_;
  FaultTable faults_;
  std::vector<Route> routes_;
  std::vector<RecordedRequest> requests_;
  RealtimeSink* sink_ = nullptr;
};

// Route tables of the areas, added by the service at construction.
void add_auth_routes(std::vector<Route>& routes);
void add_chat_routes(std::vector<Route>& routes);
void add_chat_view_routes(std::vector<Route>& routes);
void add_conversation_routes(std::vector<Route>& routes);
void add_realtime_routes(std::vector<Route>& routes);
void add_membership_routes(std::vector<Route>& routes);
void add_sending_routes(std::vector<Route>& routes);
void add_space_routes(std::vector<Route>& routes);
void add_e2e_routes(std::vector<Route>& routes);
void add_e2e_group_routes(std::vector<Route>& routes);
void add_device_link_routes(std::vector<Route>& routes);
void add_people_routes(std::vector<Route>& routes);
void add_search_routes(std::vector<Route>& routes);
void add_call_routes(std::vector<Route>& routes);
void add_download_routes(std::vector<Route>& routes);
void add_sticker_routes(std::vector<Route>& routes);
void add_upload_routes(std::vector<Route>& routes);
void add_profile_routes(std::vector<Route>& routes);

// Body helpers for the handlers.
std::optional<boost::json::object> body_object(const Request& req);
std::optional<std::string> get_string(const boost::json::object& o, std::string_view key);
std::optional<bool> get_bool(const boost::json::object& o, std::string_view key);
std::optional<std::int64_t> get_int(const boost::json::object& o, std::string_view key);

// Whether the caller, a member of `c`, may use a permission whose policy is "everyone"
// or "admins": none, or the refusal (a restricted member may use none).
std::optional<Response> check_chat_permission(const Ctx& ctx, const Conversation& c, const std::string& policy);

// Stores a new message (ids, numbers and times set here) and tells every member's
// sessions (model lock held).
Message& deliver_message(Service& service, World& w, Conversation& c, Message m);

// Creates a session for an account (model lock held).
AuthSession& create_session(World& w, const std::string& user_id, Device device, std::string auth_method);

}  // namespace vy::testing::fake
