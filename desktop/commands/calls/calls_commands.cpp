// The call commands of the core: starting, joining, leaving and declining calls, the
// live call of a chat, the host's mute and remove, the joined call's keys and the
// other person of a chat for the call window.

#include "bridge/contract.gen.h"
#include "chat/calls/calls.h"
#include "commands/auth/session_commands.h"
#include "commands/calls/call_window.h"
#include "json/json.h"
#include "shell/main_thread.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {
mc::ChatCore& core_of(const CommandCall& call) { return *call.running().chat_core; }
mc::ChatParts call_parts_of(const CommandCall& call) { return core_of(call).chat_parts(); }
mc::CallState& calls_of(const CommandCall& call) { return core_of(call).calls; }

// The join result holds the media keys: its text is zeroed once parsed.
Answer<boost::json::value> joined(mc::Result<mc::JoinResult> r) {
  if (!r) return std::unexpected(command_error_from(std::move(r.error())));
  std::string text = mc::write_join_result_json(*r);
  auto value = boost::json::parse(text);
  std::fill(text.begin(), text.end(), '\0');
  return value;
}

// Asked of the main thread without holding a runtime thread while it answers.
Task<bool> call_window_open(shell::App* app) {
  auto initiate = [app](auto handler) {
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    shell::post_to_main([app, held] {
      const bool open = app->window(kCallLabel) != nullptr;
      auto ex = boost::asio::get_associated_executor(*held);
      boost::asio::post(ex, [held, open]() mutable { std::move (*held)(open); });
    });
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(bool)>(
      initiate, boost::asio::use_awaitable);
}

mc::MuteSource mute_source(contract::MediaSource s) {
  switch (s) {
    case contract::MediaSource::microphone: return mc::MuteSource::microphone;
    case contract::MediaSource::camera: return mc::MuteSource::camera;
    case contract::MediaSource::screen_share: return mc::MuteSource::screen_share;
  }
  return mc::MuteSource::microphone;
}
}  // namespace

Task<Answer<boost::json::value>> call_start(CommandCall call, args::CallStart args) {
  co_return joined(co_await mc::call_start(call_parts_of(call), calls_of(call), args.conversation_id, args.video));
}

Task<Answer<boost::json::value>> call_start_group(CommandCall call, args::CallStartGroup args) {
  co_return joined(co_await mc::call_start_group(call_parts_of(call), calls_of(call), args.conversation_id, args.video));
}

Task<Answer<boost::json::value>> call_join(CommandCall call, args::CallJoin args) {
  co_return joined(co_await mc::call_join(call_parts_of(call), calls_of(call), args.call_id));
}

Task<Answer<void>> call_leave(CommandCall call, args::CallLeave args) {
  auto r = co_await mc::leave_call(call_parts_of(call), calls_of(call), args.call_id);
  if (!r) co_return std::unexpected(command_error_from(std::move(r.error())));
  co_return Answer<void>{};
}

Task<Answer<void>> call_decline(CommandCall call, args::CallDecline args) {
  co_return reply(co_await mc::call_decline(call_parts_of(call), calls_of(call), args.call_id));
}

// The main window calls this at its start; a call window still open holds the call,
// which goes on (a reloaded main window must not hang up a running call).
Task<Answer<void>> call_abandon(CommandCall call) {
  if (call.app && co_await call_window_open(call.app)) co_return Answer<void>{};
  co_return reply(co_await mc::call_abandon(call_parts_of(call), calls_of(call)));
}

Task<Answer<Json>> call_live(CommandCall call, args::CallLive args) {
  auto r = co_await mc::call_live(call_parts_of(call), calls_of(call), args.conversation_id);
  if (!r) co_return std::unexpected(command_error_from(std::move(r.error())));
  co_return Json{*r ? murmelo::json::write_text(**r) : std::string("null")};
}

Task<Answer<void>> call_mute(CommandCall call, args::CallMute args) {
  std::vector<mc::MuteSource> sources;
  for (auto s : args.sources) sources.push_back(mute_source(s));
  co_return reply(co_await mc::call_mute(call_parts_of(call), calls_of(call), args.call_id, args.user_id, sources));
}

Task<Answer<void>> call_remove(CommandCall call, args::CallRemove args) {
  co_return reply(co_await mc::call_remove(call_parts_of(call), calls_of(call), args.call_id, args.user_id));
}

Task<Answer<Json>> call_keys(CommandCall call, args::CallKeys args) {
  auto r = co_await mc::call_keys_for_joined(call_parts_of(call), calls_of(call), args.call_id);
  if (!r) co_return std::unexpected(command_error_from(std::move(r.error())));
  co_return Json{std::move(*r)};
}

Task<Answer<Json>> call_peer(CommandCall call, args::CallPeer args) {
  auto chat = core_of(call).chat_parts();
  std::optional<mc::User> other;
  {
    auto state = co_await chat.state.lock();
    if (auto it = state->summaries.find(args.conversation_id); it != state->summaries.end())
      other = it->second.other_user;
  }
  co_return Json{other ? murmelo::json::write_text(*other) : std::string("null")};
}

}  // namespace vy::desktop::commands
