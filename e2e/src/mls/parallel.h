// Independent pieces of one computation spread over a few threads of our own
// (e2e has no executor of its own to borrow): the checks of a large tree a
// joiner is given, the path secret seals of a commit.
#pragma once

#include <cstddef>
#include <functional>

namespace murmelo::e2e::mls {

// Runs work(i) for every i below count and returns when all are done: on the
// calling thread and up to seven more (no more threads than the processors
// this thread may run on, and only as many as have `min_share` items each);
// fewer items run inline. Each thread takes short runs of items as it frees
// up, so one slowed by other work on its processor holds the rest up little.
// The items must not depend on each other. An exception from work stops the
// handing out and reaches the caller after every thread has stopped.
void parallel_for(std::size_t count, std::size_t min_share, const std::function<void(std::size_t)>& work);

}  // namespace murmelo::e2e::mls
