// Opening a session at the agent program: the request that names it, its
// configuration for a new or a resumed session, the create-or-resume step with its
// fallbacks, and the retry-after slot that the program's model-switch requests fill.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brannox-ai/agent/client.hpp"
#include "brannox-ai/failure/failure.hpp"
#include "brannox-ai/providers/setup.hpp"
#include "kv-json/value.hpp"

namespace brannox_ai::session {

using Millis = std::chrono::milliseconds;

// The latest retry time the program reported for a session, and a wake-up with one
// stored permit: a report while nobody waits ends the next wait at once.
class RetryAfterSlot {
 public:
  // The program's model-switch request: the value replaces the last one (none
  // included) and one waiter wakes. Answered "no" by the client.
  void on_switch_request(std::optional<double> retry_after_seconds);
  // Waits for a report or the limit, whichever is first (a report wins a tie), then
  // answers the stored value rounded up; none when absent, not finite or not above zero.
  std::optional<std::uint64_t> wait(Millis limit);
  std::optional<double> seconds() const;

 private:
  mutable std::mutex value_lock_;
  std::optional<double> seconds_;
  std::mutex wake_lock_;
  std::condition_variable wake_;
  bool permit_ = false;
};
std::optional<std::uint64_t> wait_retry_after(Millis limit, RetryAfterSlot& slot);

struct SessionRequest {
  std::string session_id;
  std::string client_name;  // the engine's when empty
  std::filesystem::path working_folder;
  kv_json::Array tool_definitions;  // {"name","description","parameters"} each
  std::map<std::string, std::shared_ptr<agent::ToolHandler>, std::less<>> tool_handlers;
  std::vector<std::string> tool_names;
  std::vector<std::string> disabled_mcp_servers;
  std::optional<std::string> instructions;
  std::shared_ptr<RetryAfterSlot> retry_after = std::make_shared<RetryAfterSlot>();
  bool streaming = true;
};

// The agent client's handle of one open session.
struct AgentSession {
  agent::AgentClient client;
  std::string id;
};

kv_json::Value system_message_config(const std::optional<std::string>& instructions);
kv_json::Object apply_inference(const providers::ProviderSetup& setup, kv_json::Object inference, bool clear_default);
// The parameters of "session.create" and "session.resume". They may hold a key: never
// put them into a text, a log line or an error.
kv_json::Value create_session_config(const SessionRequest& request, const providers::ProviderSetup& setup);
kv_json::Value resume_session_config(const SessionRequest& request, const providers::ProviderSetup& setup,
                                     bool name_model);
// {"sessionId": id}
kv_json::Value session_id_params(std::string_view id);
// "custom:" before each name without ":".
std::vector<std::string> qualify_custom_names(const std::vector<std::string>& names);

// The handlers the client runs for the session: its tools, its slot, the hosted token.
agent::SessionHandlers session_handlers(const SessionRequest& request, const providers::ProviderSetup& setup);

struct Opened {
  AgentSession session;
  bool created = false;
  bool reapply = false;
};
// Creates or resumes the session, with at most two requests; none when the deadline
// passes first.
std::optional<std::expected<Opened, agent::AgentError>> open_session(
    bool resume, const SessionRequest& request, const providers::ProviderSetup& setup,
    const agent::AgentClient& client, std::chrono::steady_clock::time_point deadline);

struct ReadySession {
  AgentSession session;
  std::shared_ptr<RetryAfterSlot> retry_after;
  bool created = false;
};

}  // namespace brannox_ai::session
