#pragma once

// Blocking work of a command handed to the runtime's pool and awaited, with its own
// sentence when the work throws or the runtime cancels it:
// "{what} stopped unexpectedly ({the runtime's description of the failed task})."

#include <expected>
#include <string_view>
#include <type_traits>
#include <utility>

#include "commands/frame.hpp"
#include "platform/blocking_pool.hpp"

namespace korvane {

// `Work` answers an std::expected with a sentence as its error (an Outcome, most often).
template <class Work>
Task<std::invoke_result_t<Work&>> on_pool_or_stopped(Call& call, std::string_view what,
                                                     Work work) {
  using Result = std::invoke_result_t<Work&>;
  auto handle = call.app()->runtime().spawn_blocking(std::move(work));
  // Awaitables are named locals: g++ destroys temporaries of a co_await operand twice.
  auto joining = handle.join();
  auto joined = co_await std::move(joining);
  if (!joined) co_return Result(std::unexpected(stopped_unexpectedly(what, joined.error())));
  co_return std::move(*joined);
}

}  // namespace korvane
