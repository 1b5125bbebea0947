// A computer that sends one encrypted text, or runs one pass of its e2e worker, and is
// killed by its test while the post is on its way. Arguments: service address, folder,
// user id, device id, token, local key byte, then either chat id, client message id
// and text (and "behind-the-engine": the text is sent while this process holds the
// engine for an inbox read, as a pass does; "shown-while-a-pass-reads": the text is
// sent while this process holds the engine and reads its database as a pass does, and
// the process kills itself the moment the text shows as pending), or "pass".

#include <signal.h>

#include <cstdlib>
#include <string>

#include "chat/chat_list/refresh.h"
#include "computer.h"
#include "client/start.h"
#include "e2e_engine/worker/inbox_pass.h"
#include "e2e_engine/port.h"
#include "e2e_engine/worker/worker.h"
#include "chat/sending/send.h"
#include "e2e_engine/groups/stored_messages.h"
#include "groups/group_store.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace {

// Ends the process, as a kill would, once the pending list shows the text.
class KillWhenShown final : public murmelo::core::EventSink {
 public:
  explicit KillWhenShown(std::string client_msg_id) : id_(std::move(client_msg_id)) {}
  void handle_chat_event(murmelo::core::ChatEvent event) override {
    const auto* pending = std::get_if<murmelo::core::events::Pending>(&event);
    if (!pending) return;
    for (const auto& item : pending->items)
      if (item.json.find(id_) != std::string::npos) ::raise(SIGKILL);
  }

 private:
  std::string id_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace murmelo::core;
  const bool behind = argc == 11 && std::string(argv[10]) == "behind-the-engine";
  const bool reading = argc == 11 && std::string(argv[10]) == "shown-while-a-pass-reads";
  if (argc != 10 && !behind && !reading && !(argc == 8 && std::string(argv[7]) == "pass")) return 2;
  // A pass's reads and the send's own work on threads of their own, as in the program.
  Runtime runtime{RuntimeOptions{.workers = reading ? 2u : 1u, .blocking_threads = reading ? 2u : 1u}};
  std::shared_ptr<EventSink> sink;
  if (reading) sink = std::make_shared<KillWhenShown>(std::string(argv[8]));
  test::Computer c(runtime, argv[1], argv[2], *Uuid::parse(argv[3]), *Uuid::parse(argv[4]), argv[5],
                   static_cast<std::uint8_t>(std::atoi(argv[6])), sink);
  use_engine(*c.chat);
  const int code = runtime.block_on([&]() -> Task<int> {
    ChatParts parts = c.chat->chat_parts();
    auto listed = co_await refresh_chat_list(parts);
    if (!listed) co_return 3;
    if (argc == 8) {
      auto pass = co_await e2e_worker_loop(test::engine_of(*c.chat).worker(), c.chat->chat_parts());
      co_return pass ? 0 : 4;
    }
    const Uuid chat = *Uuid::parse(argv[7]);
    const Uuid client_msg_id = *Uuid::parse(argv[8]);
    std::string text = argv[9];
    SendOptions options;
    if (reading) {
      auto slot = co_await open_engine(*c.client);
      if (!slot) co_return 5;
      auto guard = co_await lock_engine(*slot);
      OpenEngine* engine = guard.engine();
      if (!engine) co_return 6;
      const auto group = murmelo::e2e::groups::group_for_chat(engine->store, chat.to_string());
      if (!group || !*group) co_return 6;
      spawn(co_await boost::asio::this_coro::executor,
            [](ChatParts p, Uuid id, Uuid msg, std::string t) -> Task<void> {
              (void)co_await send_text(p, ChatId::of(id), MessageId::of(msg), std::move(t), SendOptions{});
            }(parts, chat, client_msg_id, std::move(text)),
            "send while a pass reads");
      // The pass's reads go on until the process is gone.
      for (int round = 0; round < 20000; ++round)
        co_await run_blocking(runtime.blocking_pool(), [&] {
          (void)murmelo::e2e::groups::read_inbox_rows(engine->store, 1000);
          (void)murmelo::e2e::identity::load_group(engine->store, **group);
        });
      co_return 7;  // never shown
    }
    if (behind) {
      auto slot = co_await open_engine(*c.client);
      if (!slot) co_return 5;
      auto guard = co_await lock_engine(*slot);
      spawn(co_await boost::asio::this_coro::executor,
            [](ChatParts p, Uuid id, Uuid msg, std::string t) -> Task<void> {
              (void)co_await send_text(p, ChatId::of(id), MessageId::of(msg), std::move(t), SendOptions{});
            }(parts, chat, client_msg_id, std::move(text)),
            "send behind the engine");
      // The text is kept before its send waits for the engine; then the inbox read that
      // holds the engine goes out, and the test kills this process while it is held.
      for (;;) {
        OpenEngine* engine = guard.engine();
        if (!engine) co_return 6;
        auto kept = murmelo::e2e::groups::outbox_plaintext(engine->store, client_msg_id.to_string());
        if (kept && *kept) break;
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(10));
        co_await timer.async_wait(boost::asio::use_awaitable);
      }
      auto pass = co_await run_inbox_pass(c.client->session, guard, c.token);
      co_return pass.error ? 4 : 0;
    }
    auto sent =
        co_await send_text(parts, ChatId::of(chat), MessageId::of(client_msg_id), std::move(text), std::move(options));
    co_return sent ? 0 : 4;
  }());
  runtime.shutdown();
  return code;
}
