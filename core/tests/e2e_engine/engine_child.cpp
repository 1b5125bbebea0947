// A computer that sends one encrypted text, or runs one pass of its e2e worker, and is
// killed by its test while the post is on its way. Arguments: service address, folder,
// user id, device id, token, local key byte, then either chat id, client message id
// and text, or "pass".

#include <cstdlib>
#include <string>

#include "chat/chat_list/refresh.h"
#include "computer.h"
#include "e2e_engine/port.h"
#include "e2e_engine/worker.h"
#include "chat/sending/send.h"

int main(int argc, char** argv) {
  using namespace murmelo::core;
  if (argc != 10 && !(argc == 8 && std::string(argv[7]) == "pass")) return 2;
  Runtime runtime{RuntimeOptions{.workers = 1, .blocking_threads = 1}};
  test::Computer c(runtime, argv[1], argv[2], *Uuid::parse(argv[3]), *Uuid::parse(argv[4]), argv[5],
                   static_cast<std::uint8_t>(std::atoi(argv[6])));
  use_engine(*c.chat);
  const int code = runtime.block_on([&]() -> Task<int> {
    ChatParts parts = c.chat->chat_parts();
    auto listed = co_await refresh_chat_list(parts);
    if (!listed) co_return 3;
    if (argc == 8) {
      auto pass = co_await e2e_worker_loop(c.chat);
      co_return pass ? 0 : 4;
    }
    const Uuid chat = *Uuid::parse(argv[7]);
    const Uuid client_msg_id = *Uuid::parse(argv[8]);
    std::string text = argv[9];
    SendOptions options;
    auto sent = co_await send_text(parts, chat, client_msg_id, std::move(text), std::move(options));
    co_return sent ? 0 : 4;
  }());
  runtime.shutdown();
  return code;
}
