#include "brannox-ai/session/session.hpp"

#include <cmath>

#include "brannox-ai/engine/engine.hpp"

namespace brannox_ai::session {
namespace {

using agent::AgentError;
using SteadyClock = std::chrono::steady_clock;

kv_json::Value text_list(const std::vector<std::string>& texts) {
  kv_json::Array out;
  for (const std::string& t : texts) out.emplace_back(t);
  return kv_json::Value(std::move(out));
}

kv_json::Object object_of(std::initializer_list<std::pair<std::string_view, kv_json::Value>> members) {
  kv_json::Object o;
  for (const auto& [k, v] : members) o.insert(k, v);
  return o;
}

// The members both configurations share, in the order they are written.
kv_json::Object common_config(const SessionRequest& request, const providers::ProviderSetup& setup) {
  const bool copilot = setup.kind == providers::ProviderKind::Copilot;
  kv_json::Object o;
  o.insert("sessionId", kv_json::Value(request.session_id));
  o.insert("clientName", kv_json::Value(request.client_name));
  o.insert("workingDirectory", kv_json::Value(request.working_folder.string()));
  o.insert("systemMessage", system_message_config(request.instructions));
  // The user's own instruction files stay out of the assistant's sessions.
  o.insert("loadRepositoryInstructions", kv_json::Value(false));
  o.insert("loadUserInstructions", kv_json::Value(false));
  o.insert("events", kv_json::Value(object_of({{"streaming", kv_json::Value(request.streaming)}})));
  o.insert("tools", kv_json::Value(object_of({{"definitions", kv_json::Value(request.tool_definitions)},
                                              {"availableTools", text_list(qualify_custom_names(request.tool_names))},
                                              // Only the offered tools run: none of the agent's own.
                                              {"builtInTools", kv_json::Value(false)}})));
  o.insert("mcp", kv_json::Value(object_of({{"servers", kv_json::Value(kv_json::Object{})},
                                            {"disabledServers", text_list(request.disabled_mcp_servers)},
                                            {"oauthTokenStorage", kv_json::Value("in-memory")}})));
  o.insert("state", kv_json::Value(object_of({{"embeddingCacheStorage", kv_json::Value("in-memory")},
                                              {"skipEmbeddingRetrieval", kv_json::Value(true)},
                                              {"enableCrossSessionStore", kv_json::Value(false)},
                                              {"memory", kv_json::Value(object_of({{"enabled", kv_json::Value(false)}}))}})));
  o.insert("permissions", kv_json::Value(object_of({{"request", kv_json::Value(true)}})));
  kv_json::Object github;
  github.insert("capi", kv_json::Value(object_of({{"enabled", kv_json::Value(copilot)}})));
  // Another back end must not reach GitHub with the signed-in user's token.
  if (!copilot) github.insert("useLoggedInUser", kv_json::Value(false));
  o.insert("github", kv_json::Value(std::move(github)));
  return o;
}

}  // namespace

kv_json::Value session_id_params(std::string_view id) {
  return kv_json::Value(object_of({{"sessionId", kv_json::Value(id)}}));
}

void RetryAfterSlot::on_switch_request(std::optional<double> retry_after_seconds) {
  {
    std::lock_guard lock(value_lock_);
    seconds_ = retry_after_seconds;
  }
  {
    std::lock_guard lock(wake_lock_);
    permit_ = true;
  }
  wake_.notify_one();
}

std::optional<double> RetryAfterSlot::seconds() const {
  std::lock_guard lock(value_lock_);
  return seconds_;
}

std::optional<std::uint64_t> RetryAfterSlot::wait(Millis limit) {
  {
    std::unique_lock lock(wake_lock_);
    // A deadline past the clock's range waits for the wake-up alone.
    const auto now = SteadyClock::now();
    if (limit >= std::chrono::duration_cast<Millis>(SteadyClock::time_point::max() - now)) {
      wake_.wait(lock, [&] { return permit_; });
    } else {
      wake_.wait_until(lock, now + limit, [&] { return permit_; });
    }
    permit_ = false;  // a permit that came with the deadline counts as the wake-up
  }
  const std::optional<double> value = seconds();
  if (!value) return std::nullopt;
  return failure::whole_seconds(*value);
}

std::optional<std::uint64_t> wait_retry_after(Millis limit, RetryAfterSlot& slot) {
  return slot.wait(limit);
}

kv_json::Value system_message_config(const std::optional<std::string>& instructions) {
  kv_json::Object o;
  o.insert("mode", kv_json::Value("customize"));
  o.insert("sections", kv_json::Value(object_of(
                           {{"environment_context", kv_json::Value(object_of({{"action", kv_json::Value("remove")}}))}})));
  if (instructions) o.insert("content", kv_json::Value(*instructions));
  return kv_json::Value(std::move(o));
}

kv_json::Object apply_inference(const providers::ProviderSetup& setup, kv_json::Object inference, bool clear_default) {
  if (setup.effort) inference.insert("reasoningEffort", kv_json::Value(*setup.effort));
  if (setup.providers.empty()) {
    if (clear_default) inference.shift_remove("defaultProvider");
    return inference;
  }
  kv_json::Array providers, models;
  for (const auto& p : setup.providers) providers.push_back(providers::provider_entry_json(p));
  for (const auto& m : setup.models) models.push_back(providers::model_entry_json(m));
  inference.insert("providers", kv_json::Value(std::move(providers)));
  inference.insert("models", kv_json::Value(std::move(models)));
  inference.insert("defaultProvider", kv_json::Value(setup.providers.front().name));
  return inference;
}

std::vector<std::string> qualify_custom_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.push_back(n.find(':') == std::string::npos ? "custom:" + n : n);
  return out;
}

kv_json::Value create_session_config(const SessionRequest& request, const providers::ProviderSetup& setup) {
  kv_json::Object o = common_config(request, setup);
  o.insert("inference", kv_json::Value(apply_inference(setup, {}, false)));
  o.insert("model", kv_json::Value(setup.model));
  return kv_json::Value(std::move(o));
}

kv_json::Value resume_session_config(const SessionRequest& request, const providers::ProviderSetup& setup,
                                     bool name_model) {
  kv_json::Object o = common_config(request, setup);
  o.insert("inference", kv_json::Value(apply_inference(setup, {}, true)));
  if (name_model || setup.kind != providers::ProviderKind::Copilot) o.insert("model", kv_json::Value(setup.model));
  return kv_json::Value(std::move(o));
}

agent::SessionHandlers session_handlers(const SessionRequest& request, const providers::ProviderSetup& setup) {
  agent::SessionHandlers h;
  for (const auto& [name, handler] : request.tool_handlers) h.tools.emplace(name, handler);
  std::shared_ptr<RetryAfterSlot> slot = request.retry_after;
  h.on_switch_request = [slot](const agent::SwitchRequest& r) {
    if (slot) slot->on_switch_request(r.retry_after_seconds);
  };
  if (setup.token) {
    providers::TokenSource token = setup.token;
    h.token = [token](std::string_view) { return token(); };
  }
  return h;
}

std::optional<std::expected<Opened, AgentError>> open_session(bool resume, const SessionRequest& request,
                                                              const providers::ProviderSetup& setup,
                                                              const agent::AgentClient& client,
                                                              SteadyClock::time_point deadline) {
  auto left = [&] { return std::max(std::chrono::duration_cast<Millis>(deadline - SteadyClock::now()), Millis{0}); };
  auto opened = [&](bool created, bool reapply) -> std::expected<Opened, AgentError> {
    return Opened{AgentSession{client, request.session_id}, created, reapply};
  };
  auto create = [&]() -> std::optional<std::expected<Opened, AgentError>> {
    auto answer = client.call_within("session.create", create_session_config(request, setup), left());
    if (!answer) return std::nullopt;
    if (!*answer) return std::unexpected(std::move(answer->error()));
    return opened(true, true);
  };
  if (!resume) return create();
  auto first = client.call_within("session.resume", resume_session_config(request, setup, false), left());
  if (!first) return std::nullopt;
  if (*first) return opened(false, setup.kind != providers::ProviderKind::Copilot);
  const AgentError& failed = first->error();
  if (engine::is_session_not_found(failed)) return create();
  if (engine::is_no_longer_registered(failed)) {
    auto again = client.call_within("session.resume", resume_session_config(request, setup, true), left());
    if (!again) return std::nullopt;
    if (!*again) return std::unexpected(std::move(again->error()));
    return opened(false, true);
  }
  return std::unexpected(failed);
}

}  // namespace brannox_ai::session

namespace brannox_ai::engine {

std::expected<session::ReadySession, failure::Failure> Engine::session(session::SessionRequest request,
                                                                       const providers::ProviderSetup& setup,
                                                                       bool resume) {
  using failure::Failure;
  using failure::FailureReason;
  const failure::ProviderKind kind = setup.kind;
  auto other = [](std::string text) { return std::unexpected(failure::other_failure(std::move(text))); };
  if (kind == failure::ProviderKind::Copilot) {
    const AuthStatus s = status();
    if (!s.signed_in) {
      const std::string text = s.error.value_or(std::string(NOT_SIGNED_IN));
      if (text == NOT_SIGNED_IN) {
        Failure f = failure::other_failure(text);
        f.reason = FailureReason::SignIn;
        return std::unexpected(std::move(f));
      }
      if (s.timed_out) return other(text);
      return std::unexpected(failure::classify_failure(kind, text));
    }
  }
  auto c = client();
  if (!c) return other(std::move(c.error()));
  if (request.client_name.empty()) request.client_name = config_.client_name;
  auto servers = disabled_mcp_servers(request.working_folder);
  if (!servers) return other(std::move(servers.error()));
  request.disabled_mcp_servers = std::move(*servers);

  c->set_handlers(request.session_id, session::session_handlers(request, setup));
  auto opened = session::open_session(resume, request, setup, *c,
                                      std::chrono::steady_clock::now() + limits_.open_session);
  if (!opened) {
    Failure f = failure::other_failure("Opening the " + std::string(failure::inner_name(kind)) + " session timed out.");
    f.reason = FailureReason::Network;
    return std::unexpected(std::move(f));
  }
  if (!*opened) {
    c->drop_handlers(request.session_id);
    drop_runtime_if_lost(opened->error());
    return std::unexpected(failure::failure_with_context(kind, "Could not open the session", opened->error()));
  }
  session::Opened o = std::move(**opened);
  const std::string& id = o.session.id;
  auto fail_configured = [&](Failure f) -> std::expected<session::ReadySession, Failure> {
    (void)c->call_within("session.detach", session::session_id_params(id), limits_.detach_failed);
    c->drop_handlers(id);
    return std::unexpected(std::move(f));
  };
  kv_json::Object update;
  update.insert("plugins", kv_json::Value(kv_json::Array{}));
  update.insert("sessionId", kv_json::Value(id));
  if (auto r = c->call("session.options.update", kv_json::Value(std::move(update))); !r) {
    return fail_configured(failure::failure_with_context(kind, "Could not prepare the session", r.error()));
  }
  if (!o.reapply) {
    bool switch_needed = true;
    if (auto current = c->call("session.model.getCurrent", session::session_id_params(id)); current) {
      std::optional<std::string> model, effort;
      if (const kv_json::Value* m = current->find("modelId"); m && m->is_string()) model = m->string();
      if (const kv_json::Value* e = current->find("reasoningEffort"); e && e->is_string()) effort = e->string();
      switch_needed = !(model == setup.model && (providers::is_auto_model(setup.model) || effort == setup.effort));
    }
    if (switch_needed) {
      kv_json::Object params;
      params.insert("sessionId", kv_json::Value(id));
      params.insert("modelId", kv_json::Value(setup.model));
      if (!providers::is_auto_model(setup.model)) {
        params.insert("reasoningEffort", setup.effort ? kv_json::Value(*setup.effort) : kv_json::Value());
      }
      if (auto r = c->call("session.model.switchTo", kv_json::Value(std::move(params))); !r) {
        if (r.error().lost()) {
          return fail_configured(failure::failure_with_context(kind, "Could not switch the model", r.error()));
        }
        Failure f = Failure::make(FailureReason::Model,
                                  "Could not use the model `" + setup.model + "`. Choose another model.",
                                  r.error().display());
        return fail_configured(std::move(f));
      }
    }
  }
  return session::ReadySession{std::move(o.session), request.retry_after, o.created};
}

}  // namespace brannox_ai::engine
