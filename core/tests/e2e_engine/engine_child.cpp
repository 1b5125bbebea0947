// A computer that sends one encrypted text, or runs one pass of its e2e worker, and is
// killed by its test while the post is on its way. Arguments: service address, folder,
// user id, device id, token, local key byte, then either chat id, client message id
// and text (and "behind-the-engine": the text is sent while this process holds the
// engine for an inbox read, as a pass does), or "pass".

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

int main(int argc, char** argv) {
  using namespace murmelo::core;
  const bool behind = argc == 11 && std::string(argv[10]) == "behind-the-engine";
  if (argc != 10 && !behind && !(argc == 8 && std::string(argv[7]) == "pass")) return 2;
  Runtime runtime{RuntimeOptions{.workers = 1, .blocking_threads = 1}};
  test::Computer c(runtime, argv[1], argv[2], *Uuid::parse(argv[3]), *Uuid::parse(argv[4]), argv[5],
                   static_cast<std::uint8_t>(std::atoi(argv[6])));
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
