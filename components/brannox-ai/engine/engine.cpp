#include "brannox-ai/engine/engine.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "kv-json/sink.hpp"
#include "kv-model/names.hpp"

extern char** environ;

namespace brannox_ai::engine {
namespace {

using agent::AgentClient;
using agent::AgentError;
using SteadyClock = std::chrono::steady_clock;

kv_json::Value optional_text(const std::optional<std::string>& text) {
  return text ? kv_json::Value(*text) : kv_json::Value();
}

// The time left before the deadline, none when there is no deadline.
std::optional<Millis> left_until(std::optional<Instant> deadline) {
  if (!deadline) return std::nullopt;
  const auto left = std::chrono::duration_cast<Millis>(*deadline - SteadyClock::now());
  return std::max(left, Millis{0});
}

std::optional<agent::CallResult> call_until(const AgentClient& client, std::string_view method,
                                            kv_json::Value params, std::optional<Instant> deadline) {
  if (auto left = left_until(deadline)) return client.call_within(method, std::move(params), *left);
  return client.call(method, std::move(params));
}

// Sleeps for the pause; false when the deadline comes first.
bool pause_within(Millis pause, std::optional<Instant> deadline) {
  const Instant wake = SteadyClock::now() + pause;
  if (deadline && *deadline < wake) {
    std::this_thread::sleep_until(*deadline);
    return false;
  }
  std::this_thread::sleep_until(wake);
  return true;
}

kv_json::Value empty_object() {
  return kv_json::Value(kv_json::Object{});
}

bool lowered_contains(const AgentError& error, std::initializer_list<std::string_view> phrases) {
  const std::string lowered = kv_model::lower_case(error.display());
  for (std::string_view p : phrases) {
    if (lowered.find(p) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::optional<std::filesystem::path> agent_program() {
  const char* named = std::getenv(std::string(AGENT_PROGRAM_VARIABLE).c_str());
  if (named == nullptr || *named == '\0') return std::nullopt;
  struct stat info {};
  if (::stat(named, &info) != 0 || !S_ISREG(info.st_mode) || ::access(named, X_OK) != 0) return std::nullopt;
  return std::filesystem::path(named);
}

std::vector<EnvEntry> agent_env(const EngineConfig& config) {
  std::vector<EnvEntry> out = config.agent_env;
  if (config.agent_home) out.emplace_back("COPILOT_HOME", config.agent_home->string());
  return out;
}

std::string mcp_check_message(const EngineConfig& config) {
  return config.product_name +
         " couldn't check which MCP servers your Copilot setup would start, so it didn't open the "
         "session: its sessions run without any. Try again.";
}

std::vector<std::pair<std::string, std::string>> apply_environment(const std::vector<EnvEntry>& entries) {
  std::vector<std::pair<std::string, std::string>> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  for (const auto& [name, value] : entries) {
    auto it = std::find_if(env.begin(), env.end(), [&](const auto& kv) { return kv.first == name; });
    if (!value) {
      if (it != env.end()) env.erase(it);
    } else if (it != env.end()) {
      it->second = *value;
    } else {
      env.emplace_back(name, *value);
    }
  }
  return env;
}

std::string write_auth_status(const AuthStatus& s) {
  kv_json::Object o;
  o.insert("signedIn", kv_json::Value(s.signed_in));
  o.insert("login", optional_text(s.login));
  o.insert("host", optional_text(s.host));
  o.insert("error", optional_text(s.error));
  o.insert("timedOut", kv_json::Value(s.timed_out));
  return kv_json::to_compact(kv_json::Value(std::move(o)));
}

bool is_session_not_found(const AgentError& error) {
  return error.kind == AgentError::Kind::SessionNotFound || lowered_contains(error, {"not found", "does not exist"});
}

bool is_no_longer_registered(const AgentError& error) {
  return lowered_contains(error, {"no longer registered"});
}

Engine::Engine(EngineConfig config, kv_process::ProcessLauncher& launcher, EngineLimits limits,
               MonotonicClock clock)
    : config_(std::move(config)), launcher_(launcher), limits_(limits), clock_(std::move(clock)) {}

Engine::~Engine() = default;

std::optional<Instant> Engine::started_at() const {
  std::lock_guard lock(started_lock_);
  return started_at_;
}

std::expected<AgentClient, std::string> Engine::start_locked() {
  const auto program = agent_program();
  if (!program) return std::unexpected(std::string(RUNTIME_UNAVAILABLE));
  agent::StartOptions options;
  options.program = *program;
  options.args = {"--stdio"};
  // Read at every start: a change counts from the next program on.
  if (config_.log_variable) {
    const char* level = std::getenv(config_.log_variable->c_str());
    if (level != nullptr && std::string_view(level) == "debug") {
      options.args.insert(options.args.end(), {"--log-level", "debug"});
    }
  }
  if (config_.agent_switch) options.args.push_back(*config_.agent_switch ? "--agent-switch=on" : "--agent-switch=off");
  std::vector<EnvEntry> entries = config_.agent_env;
  if (config_.agent_home) entries.emplace_back("COPILOT_HOME", config_.agent_home->string());
  options.env = apply_environment(entries);
  auto started = AgentClient::start(launcher_, options);
  if (!started) return std::unexpected("Could not start the Copilot runtime: " + started.error().display());
  {
    std::lock_guard lock(started_lock_);
    started_at_ = clock_();
  }
  runtime_ = *started;
  return std::move(*started);
}

std::optional<std::expected<AgentClient, std::string>> Engine::client_until(std::optional<Instant> deadline) {
  std::unique_lock lock(runtime_lock_, std::defer_lock);
  if (deadline) {
    if (!lock.try_lock_until(*deadline)) return std::nullopt;
  } else {
    lock.lock();
  }
  if (runtime_) return *runtime_;
  return start_locked();
}

std::expected<AgentClient, std::string> Engine::client() {
  return *client_until(std::nullopt);
}

void Engine::stop_runtime() {
  generation_.fetch_add(1);
  {
    std::lock_guard lock(started_lock_);
    started_at_.reset();
  }
  std::lock_guard lock(runtime_lock_);
  std::optional<AgentClient> running = std::exchange(runtime_, std::nullopt);
  if (running) running->stop(limits_.stop);
}

void Engine::drop_runtime_if_lost(const AgentError& error) {
  if (error.lost()) stop_runtime();
}

std::expected<std::vector<std::string>, std::string> Engine::disabled_mcp_servers(
    const std::filesystem::path& folder) {
  auto c = client();
  if (!c) return std::unexpected(std::move(c.error()));
  for (int attempt = 0; attempt < 2; ++attempt) {
    kv_json::Object params;
    params.insert("workingDirectory", kv_json::Value(folder.string()));
    auto answer = c->call_within("mcp.discover", kv_json::Value(std::move(params)), limits_.mcp_try);
    if (!answer || !*answer) continue;
    const kv_json::Value* servers = (*answer)->find("servers");
    if (!servers || !servers->is_array()) continue;
    std::vector<std::string> names;
    for (const kv_json::Value& s : servers->array()) {
      if (const kv_json::Value* name = s.find("name"); name && name->is_string()) names.push_back(name->string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  return std::unexpected(mcp_check_message(config_));
}

std::optional<AuthStatus> Engine::check_status(std::optional<Instant> deadline) {
  for (int count = 1;; ++count) {
    std::optional<std::string> login, host;
    bool timed_out = false;
    std::string failure;
    [&] {
      auto c = client_until(deadline);
      if (!c) {
        timed_out = true;
        return;
      }
      if (!*c) {
        failure = std::move(c->error());
        return;
      }
      auto status = call_until(**c, "auth.getStatus", empty_object(), deadline);
      if (!status) {
        timed_out = true;
        return;
      }
      if (!*status) {
        drop_runtime_if_lost(status->error());
        failure = "Could not check the Copilot sign-in: " + status->error().display();
        return;
      }
      const kv_json::Value& answer = **status;
      if (const kv_json::Value* l = answer.find("login"); l && l->is_string()) login = l->string();
      if (const kv_json::Value* h = answer.find("host"); h && h->is_string()) host = h->string();
      const kv_json::Value* signed_in = answer.find("isAuthenticated");
      if (!signed_in || !signed_in->is_bool() || !signed_in->as_bool()) {
        failure = std::string(NOT_SIGNED_IN);
        return;
      }
      auto listed = call_until(**c, "models.list", empty_object(), deadline);
      if (!listed) {
        timed_out = true;
        return;
      }
      if (!*listed) {
        drop_runtime_if_lost(listed->error());
        failure = "Copilot did not confirm access for " + login.value_or("this account") + ": " +
                  listed->error().display();
      }
    }();
    if (timed_out) return std::nullopt;
    if (failure.empty()) return AuthStatus{true, login, host, std::nullopt, false};
    bool again = false;
    if (failure == NOT_SIGNED_IN) {
      const auto started = started_at();
      again = started && clock_() - *started < limits_.sign_in_window;
    } else {
      again = count < 2;
    }
    if (!again) return AuthStatus{false, std::nullopt, std::nullopt, failure, false};
    if (!pause_within(limits_.check_pause, deadline)) return std::nullopt;
  }
}

AuthStatus Engine::status() {
  const Instant t0 = clock_();
  std::lock_guard lock(status_lock_);
  if (status_cache_ && status_cache_->generation == generation_.load() && status_cache_->ended_at >= t0) {
    return status_cache_->status;
  }
  for (int checks = 1;; ++checks) {
    const std::uint64_t snapshot = generation_.load();
    const Millis limit = started_at() ? limits_.status_after_start : limits_.status_before_start;
    auto checked = check_status(SteadyClock::now() + limit);
    AuthStatus answer = checked ? std::move(*checked)
                                : AuthStatus{false, std::nullopt, std::nullopt, std::string(STATUS_TIMED_OUT), true};
    if (generation_.load() == snapshot || checks >= limits_.status_checks) {
      status_cache_ = CachedStatus{answer, clock_(), snapshot};
      return answer;
    }
  }
}

std::expected<std::vector<models::ModelChoice>, std::string> Engine::list_models() {
  auto c = client();
  if (!c) return std::unexpected(std::move(c.error()));
  auto listed = c->list_models();
  if (!listed) {
    drop_runtime_if_lost(listed.error());
    return std::unexpected("Could not list Copilot models: " + listed.error().display());
  }
  return models::models_with_auto_first(*listed);
}

std::expected<std::vector<models::ModelChoice>, std::string> fetch_model_list(Engine& engine, ModelCache& cache,
                                                                              bool refresh) {
  std::lock_guard lock(cache.lock);
  if (cache.list && !refresh) return *cache.list;
  auto listed = engine.list_models();
  if (!listed) return std::unexpected(std::move(listed.error()));
  cache.list = *listed;
  return std::move(*listed);
}

}  // namespace brannox_ai::engine
