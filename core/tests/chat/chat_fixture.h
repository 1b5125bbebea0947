#pragma once
// The chat features against the fake service: ann signed in with a real token over
// TLS, bob beside her, the chat state with its lock, and a sink that records every
// event. Messages built here carry the numbers a test gives them.

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <boost/json.hpp>

#include <mutex>

#include "api/address.h"
#include "chat/files/memory_cache.h"
#include "chat/sending/no_encryption.h"
#include "chat/state/chat_parts.h"
#include "chat_records.h"
#include "fake_service/fake_service.h"
#include "logging/log.h"
#include "runtime/runtime.h"
#include "session/session_end.h"
#include "tls/test_ca.h"

namespace murmelo::core::test {

namespace fake = vy::testing::fake;

// The seqs of the messages an event carries, in its order.
inline std::vector<std::int64_t> seqs_of(const std::vector<events::RecordJson>& items) {
  std::vector<std::int64_t> out;
  for (const auto& i : items) out.push_back(boost::json::parse(i.json).at("seq").as_int64());
  return out;
}
inline boost::json::object object_of(const events::RecordJson& record) {
  return boost::json::parse(record.json).as_object();
}

// Records what the chat features log under "murmelo_core::chat".
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    logging::logger("murmelo_core::chat")->sinks().push_back(sink_);
  }
  ~LogCapture() { logging::logger("murmelo_core::chat")->sinks().pop_back(); }
  std::vector<std::string> lines() { return sink_->last_formatted(); }
  bool has(std::string_view text) {
    for (const auto& l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

class ChatFixture : public ::testing::Test {
 protected:
  ChatFixture() {
    cell.deliver_through(&outlet_parts.queue);
    session.api = make_api_context(runtime.executor(), *parse_server_address(service.api_url()),
                                   ApiClientSettings{"Vy-Desktop/0.5.0"});
    session.blocking = &runtime.blocking_pool();
    session.credentials = std::make_shared<MemoryCredentialStore>();
    session.credential_entry = {"test.vy", "session"};
    ann = account("ann", "Ann");
    bob = account("bob", "Bob");
    ann_id = *Uuid::parse(ann);
    bob_id = *Uuid::parse(bob);
    token = service->open_session(ann);
    session.session.token = SecretText(token);
    session.session.account = SessionAccount{ann_id, KeyBytes{}};
    Me me;
    me.id = ann_id;
    me.username = "ann";
    me.display_name = "Ann";
    session.session.state = AuthState::signed_in(me);
  }
  ~ChatFixture() override { runtime.shutdown(); }

  ChatParts parts() {
    outlet_parts.local_history = local_history;
    return ChatParts{.session = session, .state = cell, .out = outlet_parts.outlet(), .e2e = *e2e, .media_memory = &media_memory};
  }
  ChatOutlet outlet() { return parts().out; }

  template <class T>
  T run(Task<T> task) {
    return runtime.block_on(std::move(task));
  }
  // Runs f on the chat state under its lock.
  template <class F>
  auto with_state(F f) {
    return run([&]() -> Task<decltype(f(std::declval<ChatState&>()))> {
      auto state = co_await cell.lock();
      co_return f(*state);
    }());
  }

  std::string account(const std::string& name, const std::string& display) {
    return service->add_account({.username = name,
                                 .display_name = display,
                                 .email = name + "@example.com",
                                 .password = "secret-password-1",
                                 .must_change_password = false,
                                 .totp_secret = std::nullopt,
                                 .role = "member"});
  }
  std::string conversation(std::string kind = "group", std::vector<std::string> members = {}) {
    fake::NewConversation c;
    c.kind = std::move(kind);
    if (c.kind != "dm") c.title = "Team";
    c.created_by = ann;
    c.member_ids = members.empty() ? std::vector<std::string>{bob} : std::move(members);
    return service->add_conversation(c);
  }
  // Posts `n` texts from `from` into the service's copy of the chat.
  void post(const std::string& chat, int n, const std::string& from) {
    for (int i = 0; i < n; ++i) service->post_text(chat, from, "text " + std::to_string(i));
  }
  // The recorded requests whose path ends with `suffix`, as "METHOD path?query".
  std::vector<std::string> requests_to(std::string_view suffix) {
    std::vector<std::string> out;
    for (const auto& r : service->requests())
      if (std::string_view(r.path).ends_with(suffix))
        out.push_back(r.method + " " + r.path + (r.raw_query.empty() ? "" : "?" + r.raw_query));
    return out;
  }

  // A fault answering the next request to `path` with a problem record or a raw body.
  static fake::HttpFault answer(std::string method, std::string path, unsigned status, std::string code = {},
                                std::optional<std::string> raw_body = std::nullopt) {
    fake::HttpFault f;
    f.method = std::move(method);
    f.path = std::move(path);
    f.status = status;
    f.code = std::move(code);
    f.raw_body = std::move(raw_body);
    return f;
  }
  // A history page as the service writes it, from local records.
  static std::string page_json(const std::vector<Message>& items, bool has_more, std::string extra = {}) {
    json::Writer w;
    write_message_list_json(items, w);
    return "{\"items\":" + w.take() + ",\"has_more\":" + (has_more ? "true" : "false") + extra + "}";
  }
  bool signed_in() {
    return run([&]() -> Task<bool> { co_return (co_await current_token(session)).has_value(); }());
  }

  // A message of `chat` at `seq` from `sender`, as the service would number it.
  static Message message(const Uuid& chat, std::int64_t seq, const Uuid& sender) {
    Message m;
    m.id = id_of(0xe0, static_cast<std::uint32_t>(seq) + (static_cast<std::uint32_t>(chat.bytes()[15]) << 16));
    m.conversation_id = chat;
    m.seq = seq;
    m.sender_id = sender;
    m.client_msg_id = id_of(0xf0, static_cast<std::uint32_t>(seq));
    m.body = "m" + std::to_string(seq);
    m.created_at = "2024-05-01T10:00:00Z";
    return m;
  }
  static ConversationSummary summary(const Uuid& chat, ConversationKind kind = ConversationKind::group) {
    ConversationSummary s;
    s.id = chat;
    s.kind = kind;
    s.title = "Team";
    return s;
  }
  // `chat` in the list, read up to `newest`, with a window of bob's 1..newest at its
  // newest end; the list entry carries the last message when asked.
  void put_read_window(const Uuid& chat, std::int64_t newest, bool with_last_message) {
    with_state([&](ChatState& s) {
      s.own_user_id = ann_id;
      ConversationSummary sum = summary(chat);
      sum.last_seq = newest;
      sum.last_read_seq = newest;
      if (with_last_message) sum.last_message = message(chat, newest, bob_id);
      s.summaries[chat] = sum;
      HistoryWindow w;
      for (std::int64_t seq = 1; seq <= newest; ++seq) w.messages[seq] = message(chat, seq, bob_id);
      w.newest_seq = newest;
      s.windows[chat] = w;
      return 0;
    });
  }

  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  SessionCore session;
  ChatStateCell cell;
  OutletParts outlet_parts;
  RecordingSink& sink = outlet_parts.sink;
  DirtyFlag& dirty = outlet_parts.dirty;
  LocalHistory* local_history = nullptr;
  // The parts' media memory cache (stickers).
  LockedMemoryCache media_memory;
  void clear_media_memory() {
    std::lock_guard lock(media_memory.mutex);
    media_memory.cache.memory_cache_clear();
  }
  // The encryption port the parts carry: by default a client's without an engine.
  NoEncryption no_encryption;
  EncryptionPort* e2e = &no_encryption;
  std::string ann, bob, token;
  Uuid ann_id, bob_id;
};

}  // namespace murmelo::core::test
