// A computer that sends one encrypted text and is killed by its test while the post
// is on its way. Arguments: service address, folder, user id, device id, token, local
// key byte, chat id, client message id, text.

#include <cstdlib>
#include <string>

#include "chat/chat_list/refresh.h"
#include "computer.h"
#include "e2e_engine/install.h"
#include "sending/send.h"

int main(int argc, char** argv) {
  using namespace murmelo::core;
  if (argc != 10) return 2;
  install_e2e_engine();
  Runtime runtime{RuntimeOptions{.workers = 1, .blocking_threads = 1}};
  test::Computer c(runtime, argv[1], argv[2], *Uuid::parse(argv[3]), *Uuid::parse(argv[4]), argv[5],
                   static_cast<std::uint8_t>(std::atoi(argv[6])));
  const Uuid chat = *Uuid::parse(argv[7]);
  const Uuid client_msg_id = *Uuid::parse(argv[8]);
  const int code = runtime.block_on([&]() -> Task<int> {
    ChatParts parts = c.chat->chat_parts();
    auto listed = co_await refresh_chat_list(parts);
    if (!listed) co_return 3;
    std::string text = argv[9];
    SendOptions options;
    auto sent = co_await send_text(parts, chat, client_msg_id, std::move(text), std::move(options));
    co_return sent ? 0 : 4;
  }());
  runtime.shutdown();
  return code;
}
