#pragma once

// The one handler of every command call: matches the name and either runs an immediate
// body on the calling (main) thread or moves the call into a task of the runtime.

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "commands/frame.hpp"
#include "commands/invocation.hpp"
#include "commands/table.hpp"

namespace korvane {

class Runtime;

class Dispatcher {
 public:
  explicit Dispatcher(Runtime& runtime) : runtime_(runtime) {}

  // Registers the body of a table name of the matching mode; anything else is a
  // programming error that stops the program.
  void register_task(std::string_view name, TaskBody body);
  void register_immediate(std::string_view name, ImmediateBody body);

  // True when the name was handled: an immediate body has answered, or the call has
  // been moved into a started task. False for an unknown name (or one whose body is not
  // registered): the call is left with the caller, unanswered.
  bool dispatch(Invocation& invocation);

  // The next call number, for failure texts.
  std::uint64_t next_call_id() { return calls_.fetch_add(1, std::memory_order_relaxed) + 1; }

 private:
  struct Body {
    ImmediateBody immediate = nullptr;
    TaskBody task = nullptr;
  };
  Runtime& runtime_;
  std::array<Body, COMMAND_COUNT> bodies_{};
  std::atomic<std::uint64_t> calls_{0};
};

// The immediate commands that exist so far: "ai_presets" and "cancel_catalog".
void register_immediate_commands(Dispatcher& dispatcher);

// The "ai_presets" reply: {"byok": [...], "local": [...]}.
const std::string& ai_presets_json();

}  // namespace korvane
