// The assistant engine: the one agent runtime (the agent program with its
// connection), started on first need and stopped when its connection is lost, the
// shared and time-limited sign-in check, and the model list.
//
// Every operation blocks its calling thread; callers on the async runtime run them
// on the blocking pool. Locks are always taken in the order model cache, status
// cache, runtime; the plain ones (`started_at`, the sign-in slot) are held for one
// read or write only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brannox-ai/account/status.hpp"
#include "brannox-ai/agent/client.hpp"
#include "brannox-ai/engine/model_cache.hpp"
#include "brannox-ai/models/models.hpp"

namespace kv_process {
class ProcessLauncher;
}

namespace brannox_ai::session {
struct SessionRequest;
struct ReadySession;
}  // namespace brannox_ai::session
namespace brannox_ai::providers {
struct ProviderSetup;
}
namespace brannox_ai::failure {
struct Failure;
}

namespace brannox_ai::engine {

using Millis = std::chrono::milliseconds;
using Instant = std::chrono::steady_clock::time_point;
using MonotonicClock = std::function<Instant()>;

// Every wait of the engine, in one place so that tests can shorten them.
struct EngineLimits {
  Millis status_before_start{180'000};
  Millis status_after_start{40'000};
  int status_checks = 3;
  Millis sign_in_window{1'200};  // a fresh runtime may not know its sign-in yet
  Millis check_pause{300};
  Millis mcp_try{20'000};
  Millis open_session{60'000};
  Millis detach_failed{3'000};
  Millis warm_up_create{60'000};
  Millis warm_up_detach{5'000};
  Millis warm_up_delete{5'000};
  Millis stop{5'000};
  Millis retry_after{3'000};
  Millis chat_turn{3'600'000};
  Millis part_turn{600'000};
  Millis progress_throttle{350};
  Millis sign_in_code{960'000};   // how long the agent's sign-in child may wait for the user
  Millis sign_in_recheck{2'000};  // between the checks that confirm a finished sign-in
};

// The variable that names the agent program, the stand-in for one the client carries.
inline constexpr std::string_view AGENT_PROGRAM_VARIABLE = "KORVANE_AGENT";
inline constexpr std::string_view RUNTIME_UNAVAILABLE =
    "The bundled Copilot runtime is unavailable on this computer.";
inline constexpr std::string_view NOT_SIGNED_IN = "Sign in to GitHub Copilot to design with chat.";
inline constexpr std::string_view STATUS_TIMED_OUT =
    "Copilot is taking a while to start on this computer. Checking the sign-in again\u2026";

using EnvEntry = std::pair<std::string, std::optional<std::string>>;

struct EngineConfig {
  std::string client_name = "korvane";
  std::string product_name = "Korvane";
  // An entry with a value sets the variable; one without removes it.
  std::vector<EnvEntry> agent_env;
  std::optional<std::string> log_variable = "KORVANE_COPILOT_LOG";
  std::optional<std::filesystem::path> agent_home;
  std::optional<bool> agent_switch;
};

// The agent program named by KORVANE_AGENT when it is an executable file; none otherwise.
std::optional<std::filesystem::path> agent_program();

// The sign-in child's environment: `agent_env`, then COPILOT_HOME when a home is set.
std::vector<EnvEntry> agent_env(const EngineConfig& config);
// `product_name` and the sentence of a failed MCP server check.
std::string mcp_check_message(const EngineConfig& config);

// This process's environment with the entries applied, as a child's whole one.
std::vector<std::pair<std::string, std::string>> apply_environment(const std::vector<EnvEntry>& entries);

struct AuthStatus {
  bool signed_in = false;
  std::optional<std::string> login;
  std::optional<std::string> host;
  std::optional<std::string> error;
  bool timed_out = false;
  bool operator==(const AuthStatus&) const = default;
};
// {"signedIn","login","host","error","timedOut"}, absent texts null.
std::string write_auth_status(const AuthStatus& status);

// Whether a failure of the agent client means the session is gone, or the program
// no longer knows the session's registration.
bool is_session_not_found(const agent::AgentError& error);
bool is_no_longer_registered(const agent::AgentError& error);

class Engine {
 public:
  Engine(EngineConfig config, kv_process::ProcessLauncher& launcher, EngineLimits limits = {},
         MonotonicClock clock = [] { return std::chrono::steady_clock::now(); });
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  const EngineConfig& config() const { return config_; }
  const EngineLimits& limits() const { return limits_; }
  Instant now() const { return clock_(); }

  // The running runtime, started when none runs; the user's sentence on failure.
  std::expected<agent::AgentClient, std::string> client();
  // The same, waiting for the runtime lock only until the deadline (none when it passes).
  std::optional<std::expected<agent::AgentClient, std::string>> client_until(std::optional<Instant> deadline);
  // Ends the current incarnation: the generation moves on, then the program stops.
  void stop_runtime();
  // Stops the runtime when the failure means its connection is gone.
  void drop_runtime_if_lost(const agent::AgentError& error);
  // The MCP servers the user's own agent setup would start for the folder, sorted by bytes.
  std::expected<std::vector<std::string>, std::string> disabled_mcp_servers(const std::filesystem::path& folder);

  // The shared sign-in status: one check at a time, waiters share its answer.
  AuthStatus status();
  // One check (with its retries) within the deadline; none when it passes first.
  std::optional<AuthStatus> check_status(std::optional<Instant> deadline);

  std::expected<std::vector<models::ModelChoice>, std::string> list_models();

  // A session ready for a turn: the sign-in gate for Copilot, the runtime, the MCP
  // servers switched off, the open (60 s in all, fallbacks included), the options
  // update and, for a Copilot session resumed as it was, the model brought in line.
  std::expected<session::ReadySession, failure::Failure> session(session::SessionRequest request,
                                                                 const providers::ProviderSetup& setup, bool resume);

  // Starts the runtime and has it create and delete one throw-away session.
  void warm_up(const std::filesystem::path& folder);

  std::uint64_t generation() const { return generation_.load(); }
  std::optional<Instant> started_at() const;

  // The sign-in in progress, GitHub's or the hosted service's.
  account::SignInSlot sign_in;
  // Cancels the running sign-in's token, which stays stored; nothing when none runs.
  void cancel_sign_in() { sign_in.cancel(); }

 private:
  struct CachedStatus {
    AuthStatus status;
    Instant ended_at;
    std::uint64_t generation = 0;
  };
  std::expected<agent::AgentClient, std::string> start_locked();
  std::expected<void, std::string> check_once(std::optional<Instant> deadline, bool& timed_out);

  EngineConfig config_;
  kv_process::ProcessLauncher& launcher_;
  EngineLimits limits_;
  MonotonicClock clock_;

  std::timed_mutex runtime_lock_;
  std::optional<agent::AgentClient> runtime_;
  mutable std::mutex started_lock_;
  std::optional<Instant> started_at_;
  std::atomic<std::uint64_t> generation_{0};
  std::mutex status_lock_;
  std::optional<CachedStatus> status_cache_;
};

std::expected<std::vector<models::ModelChoice>, std::string> fetch_model_list(Engine& engine, ModelCache& cache,
                                                                              bool refresh);

}  // namespace brannox_ai::engine
