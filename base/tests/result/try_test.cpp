// VY_TRY and its kin: the error leaves at the first failing step, the value goes on,
// in plain functions and in coroutines on the runtime.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "result/try.h"
#include "runtime/runtime.h"

namespace murmelo {
namespace {

struct Err {
  std::string code;
};
template <class T>
using R = std::expected<T, Err>;

// A step that fails when asked and records that it ran.
R<int> step(std::vector<std::string>& ran, const std::string& name, bool fail, int value) {
  // Recorded before the check, so a failing step counts as run: when b fails, the list is a, b.
  ran.push_back(name);
  if (fail) return std::unexpected(Err{name + ".failed"});
  return value;
}
R<void> void_step(std::vector<std::string>& ran, const std::string& name, bool fail) {
  ran.push_back(name);
  if (fail) return std::unexpected(Err{name + ".failed"});
  return {};
}

struct Case {
  bool fail_a, fail_b, fail_c;
  std::vector<std::string> ran;
  std::string code;  // empty: the sum 1 + 2 is returned
};
const Case kCases[] = {
    {false, false, false, {"a", "b", "c"}, ""},
    {true, false, false, {"a"}, "a.failed"},
    {false, true, false, {"a", "b"}, "b.failed"},
    {false, false, true, {"a", "b", "c"}, "c.failed"},
};

R<int> plain(const Case& c, std::vector<std::string>& ran) {
  // The sum below uses a, so the macro has to leave the declaration in this scope and cannot wrap
  // it in a block.
  VY_TRY(const int a, step(ran, "a", c.fail_a, 1));
  int b = 0;
  VY_TRY(b, step(ran, "b", c.fail_b, 2));  // into an existing variable
  VY_TRY_VOID(void_step(ran, "c", c.fail_c));
  return a + b;
}

// The name is taken by value so that the coroutine frame owns it. The list stays a reference and
// must outlive the task, which holds here because block_on waits for the end.
core::Task<R<int>> async_step(std::vector<std::string>& ran, std::string name, bool fail, int value) {
  co_return step(ran, name, fail, value);
}
core::Task<R<void>> async_void_step(std::vector<std::string>& ran, std::string name, bool fail) {
  co_return void_step(ran, name, fail);
}

core::Task<R<int>> coroutine(const Case& c, std::vector<std::string>& ran) {
  // A coroutine may not contain a plain return, so these forms have to leave with co_return.
  VY_CO_TRY(const int a, co_await async_step(ran, "a", c.fail_a, 1));
  VY_CO_TRY(auto b, co_await async_step(ran, "b", c.fail_b, 2));
  VY_CO_TRY_VOID(co_await async_void_step(ran, "c", c.fail_c));
  co_return a + b;
}

// The ASSERT macros need a function that returns void, and they stop it before a missing value or
// error is read.
void expect_outcome(const Case& c, const R<int>& got, const std::vector<std::string>& ran) {
  EXPECT_EQ(ran, c.ran);
  if (c.code.empty()) {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, 3);
  } else {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().code, c.code);
  }
}

TEST(Try, PlainFunctionStopsAtTheFirstError) {
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    // The checks sit in a shared helper, so a failure would not tell which row it came from
    // without this index.
    SCOPED_TRACE(i);
    std::vector<std::string> ran;
    auto got = plain(kCases[i], ran);
    expect_outcome(kCases[i], got, ran);
  }
}

TEST(Try, CoroutineStopsAtTheFirstError) {
  core::Runtime runtime{core::RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::string> ran;
    auto got = runtime.block_on(coroutine(kCases[i], ran));
    expect_outcome(kCases[i], got, ran);
  }
}

// Move-only values and errors pass through; the error converts to the caller's type.
struct Wider {
  std::string code;
  // Left implicit so that an Err leaving through VY_TRY turns into a Wider by itself:
  // "make.failed" becomes "wider:make.failed".
  Wider(Err e) : code("wider:" + e.code) {}  // NOLINT: converts like a foreign error at a boundary
};

std::expected<std::unique_ptr<int>, Err> make(bool fail) {
  if (fail) return std::unexpected(Err{"make.failed"});
  return std::make_unique<int>(7);
}

std::expected<int, Wider> take(bool fail) {
  // A unique_ptr cannot be copied, so this compiles only if the macro moves the value out of the
  // result.
  VY_TRY(auto p, make(fail));
  return *p;
}

TEST(Try, MovesValuesAndConvertsErrors) {
  EXPECT_EQ(take(false).value(), 7);
  ASSERT_FALSE(take(true).has_value());
  EXPECT_EQ(take(true).error().code, "wider:make.failed");
}

// The _VOID forms are one statement, safe as the body of an unbraced if/else.
R<int> branch(bool first, std::vector<std::string>& ran) {
  // If the macro expanded to several statements, the else would be cut off from its if and the
  // function would not compile.
  if (first)
    VY_TRY_VOID(void_step(ran, "first", true));
  else
    VY_TRY_VOID(void_step(ran, "second", false));
  return 0;
}

TEST(Try, VoidFormIsOneStatement) {
  std::vector<std::string> ran;
  EXPECT_EQ(branch(true, ran).error().code, "first.failed");
  EXPECT_EQ(branch(false, ran).value(), 0);
  // Each call ran its own branch only, and the failing step is listed too.
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

// The _CONTEXT forms add what was being done to the error, and only to an error.
struct Told {
  std::string text;
  // Callable only on an rvalue, so the macros have to give up the old error to get the new one.
  // "disk full" becomes "while storing the row: disk full".
  Told with_context(std::string_view doing) && { return Told{std::string(doing) + ": " + text}; }
};
std::expected<int, Told> told(bool fail, int value) {
  if (fail) return std::unexpected(Told{"no such row"});
  return value;
}
std::expected<void, Told> told_void(bool fail) {
  if (fail) return std::unexpected(Told{"disk full"});
  return {};
}
std::expected<int, Told> read_then_store(bool fail_read, bool fail_store) {
  VY_TRY_CONTEXT("while reading the row", const int v, told(fail_read, 4));
  // Reached only after a good read; a failure here drops v and returns the error alone.
  VY_TRY_VOID_CONTEXT("while storing the row", told_void(fail_store));
  return v;
}
core::Task<std::expected<int, Told>> read_then_store_async(bool fail_read, bool fail_store) {
  // The expression need not contain a co_await: told() is a plain function, and its result is
  // unwrapped the same way.
  VY_CO_TRY_CONTEXT("while reading the inbox page", auto v, told(fail_read, 5));
  VY_CO_TRY_VOID_CONTEXT("while storing the page", told_void(fail_store));
  co_return v;
}

TEST(Try, ContextFormsSayWhatWasBeingDone) {
  EXPECT_EQ(read_then_store(false, false).value(), 4);
  EXPECT_EQ(read_then_store(true, false).error().text, "while reading the row: no such row");
  EXPECT_EQ(read_then_store(false, true).error().text, "while storing the row: disk full");
  core::Runtime runtime{core::RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  EXPECT_EQ(runtime.block_on(read_then_store_async(false, false)).value(), 5);
  EXPECT_EQ(runtime.block_on(read_then_store_async(true, false)).error().text,
            "while reading the inbox page: no such row");
  EXPECT_EQ(runtime.block_on(read_then_store_async(false, true)).error().text, "while storing the page: disk full");
}

}  // namespace
}  // namespace murmelo
