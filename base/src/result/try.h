#pragma once
// The one way to pass a std::expected error up: evaluate, return the error when there
// is one, otherwise go on with the value.
//
//   VY_TRY(auto row, read_row(db, id));          // plain function: `return`
//   VY_TRY_VOID(db.execute(sql));                // the value, if any, is dropped
//   VY_CO_TRY(auto page, co_await fetch(api));   // coroutine: `co_return`
//   VY_CO_TRY_VOID(co_await store(page));
//   VY_CO_TRY_IN("while reading the inbox page", auto page, co_await fetch(api));
//   VY_CO_TRY_VOID_IN("while acknowledging the inbox page", co_await ack(api));
//
// The _IN forms say what was being done: the error goes up as error.with_context(what)
// (an error type that can say it, like the core's ClientError, adds it to its message).
//
// Each is a whole statement (plain C++, no statement expression, so clang and g++
// take it under -Wpedantic): it cannot stand in an expression, and VY_TRY and
// VY_CO_TRY, which declare, cannot be the unbraced body of an if (the _VOID forms can). The first argument is a declaration (`auto x`, `const Row& r`) or an
// existing variable to assign; a structured binding needs a name first. The error is
// moved into std::unexpected, so it converts to the enclosing function's error type
// as a hand-written `return std::unexpected(r.error())` would. One VY_TRY a line: the
// hidden temporary is named after the line.

#include <expected>
#include <utility>

#define VY_TRY_CAT_(a, b) a##b
#define VY_TRY_CAT(a, b) VY_TRY_CAT_(a, b)
#define VY_TRY_TMP VY_TRY_CAT(vy_try_, __LINE__)

#define VY_TRY_IMPL_(ret, tmp, target, ...)                         \
  auto tmp = (__VA_ARGS__);                                         \
  if (!tmp.has_value()) ret std::unexpected(std::move(tmp).error()); \
  target = std::move(tmp).value()

#define VY_TRY_VOID_IMPL_(ret, tmp, ...)                                          \
  do {                                                                            \
    if (auto tmp = (__VA_ARGS__); !tmp.has_value()) ret std::unexpected(std::move(tmp).error()); \
  } while (false)

#define VY_TRY_IN_IMPL_(ret, tmp, what, target, ...)                                   \
  auto tmp = (__VA_ARGS__);                                                              \
  if (!tmp.has_value()) ret std::unexpected(std::move(tmp).error().with_context(what)); \
  target = std::move(tmp).value()

#define VY_TRY_VOID_IN_IMPL_(ret, tmp, what, ...)                                           \
  do {                                                                                      \
    if (auto tmp = (__VA_ARGS__); !tmp.has_value())                                         \
      ret std::unexpected(std::move(tmp).error().with_context(what));                       \
  } while (false)

#define VY_TRY(target, ...) VY_TRY_IMPL_(return, VY_TRY_TMP, target, __VA_ARGS__)
#define VY_TRY_VOID(...) VY_TRY_VOID_IMPL_(return, VY_TRY_TMP, __VA_ARGS__)
#define VY_CO_TRY(target, ...) VY_TRY_IMPL_(co_return, VY_TRY_TMP, target, __VA_ARGS__)
#define VY_CO_TRY_VOID(...) VY_TRY_VOID_IMPL_(co_return, VY_TRY_TMP, __VA_ARGS__)
#define VY_CO_TRY_IN(what, target, ...) VY_TRY_IN_IMPL_(co_return, VY_TRY_TMP, what, target, __VA_ARGS__)
#define VY_CO_TRY_VOID_IN(what, ...) VY_TRY_VOID_IN_IMPL_(co_return, VY_TRY_TMP, what, __VA_ARGS__)
