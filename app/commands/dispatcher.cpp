#include "commands/dispatcher.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/runtime.hpp"

namespace korvane {

namespace {
[[noreturn]] void bad_registration(std::string_view name) {
  std::fprintf(stderr, "Korvane: no %.*s command of that mode to register\n",
               static_cast<int>(name.size()), name.data());
  std::abort();
}
}  // namespace

void Dispatcher::register_task(std::string_view name, TaskBody body) {
  auto at = find_command(name);
  if (!at || COMMANDS[*at].mode != RunMode::task || body == nullptr) bad_registration(name);
  bodies_[*at].task = body;
}

void Dispatcher::register_immediate(std::string_view name, ImmediateBody body) {
  auto at = find_command(name);
  if (!at || COMMANDS[*at].mode != RunMode::immediate || body == nullptr) bad_registration(name);
  bodies_[*at].immediate = body;
}

bool Dispatcher::dispatch(Invocation& invocation) {
  auto at = find_command(invocation.command);
  if (!at) return false;
  const Body& body = bodies_[*at];
  if (COMMANDS[*at].mode == RunMode::immediate) {
    if (body.immediate == nullptr) return false;
    run_immediate(invocation, body.immediate);
    return true;
  }
  if (body.task == nullptr) return false;
  runtime_.spawn(run_task(std::move(invocation), body.task));
  return true;
}

}  // namespace korvane
