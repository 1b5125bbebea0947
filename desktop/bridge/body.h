#pragma once
// What the generated command code is made of: a body's answer type, the argument
// reader and the two runners that stand between the dispatcher and a typed body.
//
//   Answer<T> body(CommandCall& call, args::Name args);                  // at once
//   murmelo::core::Task<Answer<T>> body(CommandCall call, args::Name args);  // a task
//
// The runner reads the argument object into the command's record (a refusal is the
// shell's plain text naming the key), answers the core's construction error for a
// command that takes "core", then runs the body and writes its value.

#include <concepts>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "bridge/command_error.h"
#include "bridge/dispatcher.h"
#include "json/json.h"
#include "auth/login.h"  // the secret arguments' reader
#include "result/try.h"

namespace murmelo::core {
struct AuthState;
}  // namespace murmelo::core

namespace vy::desktop {

struct NotifyPrefs;

template <class T>
using Answer = std::expected<T, CommandError>;

// A result whose record has no C++ type yet: the JSON text its owner wrote.
struct Json {
  std::string text;
};

// An argument record that has no C++ type yet: any JSON object.
struct RecordValue {
  boost::json::object value;
};

inline std::unexpected<CommandError> unsupported() { return std::unexpected(CommandError{kUnsupported, std::nullopt}); }

template <class T>
murmelo::core::Task<Answer<T>> unsupported_task() {
  co_return unsupported();
}

// Why the argument object does not read as the command's record: the argument's key
// and the reason, in the words of the shell's argument errors.
struct ArgumentFailure {
  std::string key;
  std::string why;
};
ArgumentFailure argument_failure(const CommandEntry& entry, const boost::json::value& args,
                                 const murmelo::json::Error& error);

// Overwrites every text of the argument object (once the secrets are read from it).
void wipe_argument_texts(boost::json::value& args);

// The JSON text of a body's value.
template <class T>
  requires(!std::is_same_v<T, Json>)
std::string reply_text(const T& value) {
  return murmelo::json::write_text(value);
}
inline std::string reply_text(const Json& value) { return value.text; }
std::string reply_text(const murmelo::core::AuthState& value);
std::string reply_text(const NotifyPrefs& value);
// A record of a layer above writes its own reply_text beside it (found by its type).

namespace detail {

struct NoArgs {};

template <class F>
struct BodyOf;
template <class R>
struct BodyOf<Answer<R> (*)(CommandCall&)> {
  using args = NoArgs;
};
template <class R, class A>
struct BodyOf<Answer<R> (*)(CommandCall&, A)> {
  using args = A;
};
template <class R>
struct BodyOf<murmelo::core::Task<Answer<R>> (*)(CommandCall)> {
  using args = NoArgs;
};
template <class R, class A>
struct BodyOf<murmelo::core::Task<Answer<R>> (*)(CommandCall, A)> {
  using args = A;
};

// Reads the arguments; false when the refusal has been given.
template <class A>
bool read_arguments(CommandCall& call, shell::Responder& responder, A& out) {
  if constexpr (std::is_same_v<A, NoArgs>) {
    return true;
  } else {
    auto read = murmelo::json::read_value<A>(call.args, murmelo::json::Rules::stored);
    if constexpr (requires { A::has_secret; }) wipe_argument_texts(call.args);
    if (!read) {
      auto failure = argument_failure(*call.entry, call.args, read.error());
      responder.reject_text(shell::invalid_argument_text(failure.key, call.entry->name, failure.why));
      return false;
    }
    out = std::move(*read);
    return true;
  }
}

// A command that takes "core" first answers the error that stopped the core's construction.
bool core_ready(const CommandCall& call, shell::Responder& responder);

// A secret answer as a JSON string in a reply that wipes its text when it goes.
shell::Reply secret_reply(const murmelo::core::SecretText& value);

template <class R>
void answer(shell::Responder& responder, Answer<R> result) {
  if (!result) responder.reject(command_error_to_json(result.error()));
  else if constexpr (std::is_void_v<R>) responder.resolve("null");
  else if constexpr (std::is_same_v<R, murmelo::core::SecretText>) responder.answer(secret_reply(*result));
  else responder.resolve(reply_text(*result));
}

}  // namespace detail

template <auto Body>
void run_sync(CommandCall& call, shell::Responder& responder) {
  using A = typename detail::BodyOf<decltype(Body)>::args;
  A args{};
  if (!detail::read_arguments(call, responder, args) || !detail::core_ready(call, responder)) return;
  if constexpr (std::is_same_v<A, detail::NoArgs>) detail::answer(responder, Body(call));
  else detail::answer(responder, Body(call, std::move(args)));
}

template <auto Body>
murmelo::core::Task<void> run_task(CommandCall call, shell::Responder responder) {
  using A = typename detail::BodyOf<decltype(Body)>::args;
  A args{};
  if (!detail::read_arguments(call, responder, args) || !detail::core_ready(call, responder)) co_return;
  if constexpr (std::is_same_v<A, detail::NoArgs>) detail::answer(responder, co_await Body(std::move(call)));
  else detail::answer(responder, co_await Body(std::move(call), std::move(args)));
}

}  // namespace vy::desktop

namespace murmelo::json {

template <>
struct Codec<vy::desktop::RecordValue> {
  static constexpr std::string_view expected = "an object";
  template <class Src>
  static Result<void> read(Src& src, vy::desktop::RecordValue& out) {
    if (auto k = expect_kind(src, Kind::object, expected); !k) return k;
    VY_TRY(auto v, src.read_any());
    out.value = std::move(v.as_object());
    return {};
  }
};

}  // namespace murmelo::json
