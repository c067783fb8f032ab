// The resolved back end of a session: the model selector, the custom provider and
// model entries the agent program needs to reach a back end other than Copilot,
// the reasoning effort, the turns' extra headers and picture support.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brannox-ai/account/client.hpp"
#include "brannox-ai/failure/failure.hpp"
#include "brannox-ai/models/models.hpp"
#include "brannox-ai/providers/connections.hpp"
#include "kv-json/value.hpp"

namespace brannox_ai::providers {

using failure::ProviderKind;

// A current sign-in token of the hosted service, or the sentence of why there is none.
using TokenSource = std::function<std::expected<std::string, std::string>()>;

// One custom provider as the agent program receives it. It may hold a key: never
// put it, its JSON or a configuration holding it into a text, log or error.
struct ProviderEntry {
  std::string name;
  std::string type = "openai";
  std::optional<std::string> wire_api;
  std::optional<std::string> model_provider;
  std::string base_url;
  std::optional<std::string> api_key;
  std::optional<std::string> azure_api_version;
  std::optional<std::map<std::string, std::string>> headers;
  // The agent asks us for a bearer token ("provider.token") instead of holding a key.
  bool token_request = false;
  bool operator==(const ProviderEntry&) const = default;
};
kv_json::Value provider_entry_json(const ProviderEntry& entry);

// One model offered through a custom provider.
struct ModelEntry {
  std::string id;
  std::string provider;
  std::string wire_model;
  std::optional<std::string> model_id;
  std::optional<std::string> name;
  std::optional<std::uint64_t> max_prompt_tokens;
  std::optional<std::uint64_t> max_output_tokens;
  bool vision = true;
  bool operator==(const ModelEntry&) const = default;
};
kv_json::Value model_entry_json(const ModelEntry& entry);

struct ProviderSetup {
  std::string model;
  std::vector<ProviderEntry> providers;
  std::vector<ModelEntry> models;
  std::optional<std::string> effort;
  std::optional<std::string> web_address;
  std::map<std::string, std::string> headers;
  bool vision = true;
  ProviderKind kind = ProviderKind::Copilot;
  TokenSource token;  // the hosted service's, for "provider.token"
};

inline constexpr std::string_view TURN_HEADER = "X-Brannox-Turn";

ProviderSetup copilot_setup(const CopilotProvider& choice, std::span<const models::ModelChoice> models);
ProviderSetup brannox_setup(const account::AccountClient& client, const account::Tier& tier, TokenSource token);
ProviderSetup byok_setup(const ByokConnection& connection, const std::optional<std::string>& api_key);
ProviderSetup local_setup(const LocalConnection& connection);
ProviderSetup add_turn_header(ProviderSetup setup, std::string_view turn_id);

// The name of an own-key connection's provider: the trimmed name when it is 1 to 64
// ASCII letters, digits, "-" and "_", else "byok".
std::string byok_provider_name(std::string_view name);
// Each character that is no ASCII letter, digit, "-", "." or "_" becomes "-".
std::string slug_model_chars(std::string_view text);
// The trimmed, mapped name; "model" when only "-" or nothing is left.
std::string model_slug(std::string_view text);
bool is_auto_model(std::string_view text);
enum class ReasoningEffort : std::uint8_t { None, Low, Medium, High, XHigh, Max };
std::optional<ReasoningEffort> parse_effort(std::string_view text);
// "agent" "modelProvider" of a local server; none for custom.
std::optional<std::string> local_model_provider(LocalServer server);

}  // namespace brannox_ai::providers
