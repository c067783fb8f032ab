// The agent client: starts the agent program as a child, speaks JSON-RPC with it
// over its standard streams (see protocol.hpp), hands each session's events to its
// subscribers and answers the program's requests through the session's handlers.
//
// Threads: one reads the program's output, one drains its error stream, one writes
// to it; requests from the program that may wait (tools, tokens) run on threads of
// their own. Callers block in `call` and in a subscription's `next`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brannox-ai/agent/error.hpp"
#include "kv-json/value.hpp"

namespace kv_process {
class ProcessLauncher;
}

namespace brannox_ai::agent {

using Millis = std::chrono::milliseconds;
using CallResult = std::expected<kv_json::Value, AgentError>;

struct StartOptions {
  std::filesystem::path program;
  std::vector<std::string> args;
  // The child's whole environment, exactly.
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::filesystem::path> working_dir;
};

// What a session's subscriber receives.
struct SessionEvent {
  std::string session_id;
  std::optional<std::string> agent_id;
  std::string type;
  kv_json::Value data;
};
struct SubscriptionItem {
  enum class Kind : std::uint8_t { Event, Lost, Closed, TimedOut };
  Kind kind = Kind::Event;
  SessionEvent event;  // Event
};
inline constexpr std::string_view EVENTS_LOST = "events lost";
inline constexpr std::string_view SUBSCRIPTION_CLOSED = "subscription closed";

class Subscription {
 public:
  virtual ~Subscription() = default;
  // The next item; TimedOut when the deadline passes first.
  virtual SubscriptionItem next(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;
};

// A tool call from the program and its answer.
struct ToolCall {
  std::string session_id;
  std::string call_id;
  std::string name;
  kv_json::Value arguments;
};
struct ToolPicture {
  std::string data;  // base64
  std::string mime_type;
  std::string type;
  std::string description;
};
struct ToolResult {
  std::string text_result_for_llm;
  std::string result_type = "success";
  std::optional<std::string> error;
  std::vector<ToolPicture> pictures;
};
class ToolHandler {
 public:
  virtual ~ToolHandler() = default;
  virtual ToolResult call(const ToolCall& call) = 0;
};

// The program's report that the model cannot go on and it could switch it.
struct SwitchRequest {
  std::string error_code;
  std::optional<double> retry_after_seconds;
  bool auto_mode_recovery = false;
};

struct SessionHandlers {
  std::map<std::string, std::shared_ptr<ToolHandler>, std::less<>> tools;
  std::function<void(const SwitchRequest&)> on_switch_request;
  // A provider's token, or the sentence of why there is none.
  std::function<std::expected<std::string, std::string>(std::string_view provider)> token;
};

class AgentClient {
 public:
  // Starts the program; a Start failure with the system's reason when it cannot.
  static std::expected<AgentClient, AgentError> start(kv_process::ProcessLauncher& launcher,
                                                      const StartOptions& options);

  // One request, waiting for its answer as long as the program runs.
  CallResult call(std::string_view method, kv_json::Value params) const;
  // The same within a limit; none when the limit passes first (a late answer is dropped).
  std::optional<CallResult> call_within(std::string_view method, kv_json::Value params,
                                        Millis limit) const;

  // The program's model list: asked once per program, kept once it succeeds.
  std::expected<std::vector<kv_json::Value>, AgentError> list_models() const;

  std::shared_ptr<Subscription> subscribe(std::string_view session_id) const;
  void set_handlers(std::string_view session_id, SessionHandlers handlers) const;
  void drop_handlers(std::string_view session_id) const;

  // Closes the program's input and waits for its exit up to the limit, then kills it.
  // Whether it ended by itself in time.
  bool stop(Millis limit) const;
  bool running() const;
  // The last of what the program wrote to its error stream.
  std::string error_output() const;
  std::int64_t pid() const;

  bool same_program(const AgentClient& other) const { return state_ == other.state_; }

  struct State;

 private:
  explicit AgentClient(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The most of the error stream that is kept.
inline constexpr std::size_t ERROR_OUTPUT_LIMIT = std::size_t{64} << 10;
// The most events a subscriber may fall behind before it is told some were lost;
// "session.idle" and "session.error" are kept past it.
inline constexpr std::size_t SUBSCRIBER_QUEUE = 4096;

}  // namespace brannox_ai::agent
